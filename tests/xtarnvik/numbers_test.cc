#include "xtarnvik/numbers.h"

#include <gtest/gtest.h>

#include "xbase/format/value.h"
#include "xmerlo/picture.h"

namespace xtarnvik {
namespace {

core::Decimal D(const char* text) { return *core::Decimal::parse(text); }

struct RoundCase {
  const char* value;
  int places;
  const char* expected;
};

TEST(ERound, HalvesGoAwayFromZeroAndNothingElseMoves) {
  const RoundCase cases[] = {
      {"2.345", 2, "2.35"},    {"-2.345", 2, "-2.35"},  {"2.5", 0, "3"},
      {"-2.5", 0, "-3"},       {"3.5", 0, "4"},         {"2.4999", 0, "2"},
      {"-2.4999", 0, "-2"},    {"1.25", 1, "1.3"},      {"-1.25", 1, "-1.3"},
      {"0.049", 1, "0.0"},     {"1234.5", -1, "1230"},  {"1235", -1, "1240"},
      {"1.005", 2, "1.01"},    {"0.125", 2, "0.13"},    {"7", 2, "7.00"},
      {"123456789.995", 2, "123456790.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(E_ROUND(D(c.value), c.places), D(c.expected)) << c.value << " to " << c.places;
    EXPECT_EQ(E_ROUND(D(c.value), c.places).to_string(), c.expected) << c.value << " to " << c.places;
  }
}

TEST(EInt, TakesTheIntegerPartTowardZero) {
  EXPECT_EQ(E_INT(D("2.99")), D("2"));
  EXPECT_EQ(E_INT(D("-2.99")), D("-2"));
  EXPECT_EQ(E_INT(D("0.5")), D("0"));
  EXPECT_EQ(E_INT(D("1234")), D("1234"));
}

// The cases of the pictures themselves are in xmerlo's picture table; here
// the overloads, and that a printed value is the field's text.
TEST(ETransfor, PrintsWhatTheFieldShows) {
  for (const char* v : {"0", "8.5", "-123456.78", "12345678", "-0.5"})
    for (const char* pic : {"9 999 999 999.99", "9 999 999.99 ", "99.9 %", "999.99 %", "99", "@Z 9 999.99"})
      EXPECT_EQ(E_TRANSFOR(D(v), pic), xmerlo::transform(xbase::Value(D(v)), pic)) << v << " by \"" << pic << '"';
  EXPECT_EQ(E_TRANSFOR(D("-123456.78"), "9 999 999.99 "), " -123 456.78 ");
  EXPECT_EQ(E_TRANSFOR(D("8.5"), "99.9 %"), " 8.5 %");
}

TEST(ETransfor, IntegersDatesAndTexts) {
  EXPECT_EQ(E_TRANSFOR(int64_t{7}, "99999"), "    7");
  EXPECT_EQ(E_TRANSFOR(int64_t{-7}, "99"), "-7");
  EXPECT_EQ(E_TRANSFOR(int64_t{123}, "99"), "**");
  EXPECT_EQ(E_TRANSFOR(core::Date::from_ymd(2024, 3, 5), "@D"), "05.03.2024");
  EXPECT_EQ(E_TRANSFOR(core::Date(), "@D"), "  .  .    ");
  const std::string long_text(70, 'u');
  EXPECT_EQ(E_TRANSFOR(long_text, "@S60"), std::string(60, 'u'));
  EXPECT_EQ(E_TRANSFOR(std::string_view("krotka"), "@S60"), "krotka");
  EXPECT_EQ(E_TRANSFOR(std::string_view("abc"), "XXXXXX"), "abc   ");
  EXPECT_EQ(E_TRANSFOR(std::string_view("abcdefgh"), "XXXX"), "abcd");
  EXPECT_EQ(E_TRANSFOR(std::string_view("ab12"), "!!-99"), "AB-12");
  EXPECT_EQ(E_TRANSFOR(std::string_view("abc"), "@!"), "ABC");
}

TEST(NumToken, CountsThePartsBetweenDelimiters) {
  struct Case {
    const char* text;
    const char* delimiters;
    int parts;
  };
  const std::vector<Case> cases = {
      {"9 999 999.99 ", " ", 3},
      {"9 999 999 999.99", " ", 4},
      {"  99.9   % ", " ", 2},
      {"99999", " ", 1},
      {"", " ", 0},
      {"    ", " ", 0},
      {"a,,b;c", ",;", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(NUMTOKEN(c.text, c.delimiters), c.parts) << '"' << c.text << '"';
  EXPECT_EQ(NUMTOKEN("9 999 999.99 "), 3);
}

TEST(AscanExact, MatchesWholeTextsOnly) {
  const std::vector<std::string> ids = {"      ", "ABC123", "ABC", "ABC123"};
  EXPECT_EQ(ASCAN_EXACT(ids, "ABC123"), 2);
  EXPECT_EQ(ASCAN_EXACT(ids, "ABC"), 3);
  EXPECT_EQ(ASCAN_EXACT(ids, "      "), 1);
  EXPECT_EQ(ASCAN_EXACT(ids, "AB"), 0);
  EXPECT_EQ(ASCAN_EXACT(ids, "ABC1234"), 0);
  EXPECT_EQ(ASCAN_EXACT({}, "x"), 0);
}

TEST(DatesFromText, StodAndEom) {
  EXPECT_EQ(STOD("20160701"), core::Date::from_ymd(2016, 7, 1));
  EXPECT_TRUE(STOD("").is_empty());
  EXPECT_TRUE(STOD("        ").is_empty());
  EXPECT_TRUE(STOD("20230229").is_empty());
  EXPECT_TRUE(STOD("20231301").is_empty());
  EXPECT_EQ(STOD("20240229"), core::Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(EOM(core::Date::from_ymd(2024, 2, 10)), core::Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(EOM(core::Date::from_ymd(2023, 2, 1)), core::Date::from_ymd(2023, 2, 28));
  EXPECT_EQ(EOM(core::Date::from_ymd(2023, 12, 31)), core::Date::from_ymd(2023, 12, 31));
  EXPECT_TRUE(EOM(core::Date()).is_empty());
  EXPECT_TRUE(EOM(STOD("20231332")).is_empty());
}

TEST(ZDuzej, CapitalisesTheFirstLetterOnly) {
  EXPECT_EQ(Z_DUZEJ("styczen", core::CodePage::kCp852), "Styczen");
  EXPECT_EQ(Z_DUZEJ("", core::CodePage::kCp852), "");
  // Polish letter first: s-acute in Windows-1250 is 0x9C, its capital 0x8C.
  EXPECT_EQ(Z_DUZEJ("\x9cwi", core::CodePage::kWin1250), "\x8cwi");
}

}  // namespace
}  // namespace xtarnvik
