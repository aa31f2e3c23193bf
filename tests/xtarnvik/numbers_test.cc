#include "xtarnvik/numbers.h"

#include <gtest/gtest.h>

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

struct PictureCase {
  const char* value;
  const char* picture;
  const char* expected;
};

TEST(ETransfor, NumbersThroughThePicturesOfTheProgram) {
  const PictureCase cases[] = {
      // Amount pictures.
      {"1234.5", "9 999 999 999.99", "        1 234.50"},
      {"0", "9 999 999 999.99", "            0.00"},
      {"1234567890.12", "9 999 999 999.99", "1 234 567 890.12"},
      {"-1234.5", "9 999 999 999.99", "       -1 234.50"},
      {"1234.5", "9 999 999.99 ", "    1 234.50 "},
      {"-123456.78", "9 999 999.99 ", " -123 456.78 "},
      {"-0.5", "9 999 999.99 ", "       -0.50 "},
      {"0.005", "9 999 999.99 ", "        0.01 "},
      {"-0.004", "9 999 999.99 ", "        0.00 "},
      {"9999999.994", "9 999 999.99 ", "9 999 999.99 "},
      {"9999999.995", "9 999 999.99 ", "* *** ***.** "},
      {"-1234567", "9 999 999.99 ", "* *** ***.** "},
      {"1234.5", "9 999 999.99", "    1 234.50"},
      // Rate pictures.
      {"8.5", "99.9 %", " 8.5 %"},
      {"17", "99.9 %", "17.0 %"},
      {"3", "99.9 %", " 3.0 %"},
      {"0.25", "99.9 %", " 0.3 %"},
      {"12.5", "99.99 %", "12.50 %"},
      {"5.5", "99.99 %", " 5.50 %"},
      {"8.5", "999.99 %", "  8.50 %"},
      {"100", "999.99 %", "100.00 %"},
      {"100", "99.9 %", "**.* %"},
      // Whole numbers.
      {"5", "99", " 5"},
      {"31", "99", "31"},
      {"123", "99", "**"},
      {"42", "99999", "   42"},
      {"0", "99999", "    0"},
      {"12345", "99999", "12345"},
      // Functions.
      {"0", "@Z 9 999.99", "        "},
      {"12.5", "@Z 9 999.99", "   12.50"},
      {"12.5", "@B 9 999.99", "12.50   "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(E_TRANSFOR(D(c.value), c.picture), c.expected) << c.value << " by \"" << c.picture << '"';
}

TEST(ETransfor, KeepsThePictureWidthForAnyValue) {
  for (const char* v : {"0", "1", "-1", "99999999.99", "-99999999.99", "0.01", "-0.01"})
    for (const char* pic : {"9 999 999 999.99", "9 999 999.99 ", "99.9 %", "99.99 %", "999.99 %"})
      EXPECT_EQ(E_TRANSFOR(D(v), pic).size(), std::string_view(pic).size()) << v << " " << pic;
}

TEST(ETransfor, IntegersDatesAndTexts) {
  EXPECT_EQ(E_TRANSFOR(int64_t{7}, "99999"), "    7");
  EXPECT_EQ(E_TRANSFOR(core::Date::from_ymd(2024, 3, 5), "@D"), "05.03.2024");
  EXPECT_EQ(E_TRANSFOR(core::Date(), "@D"), "  .  .    ");
  const std::string long_text(70, 'u');
  EXPECT_EQ(E_TRANSFOR(long_text, "@S60"), std::string(60, 'u'));
  EXPECT_EQ(E_TRANSFOR(std::string_view("krotka"), "@S60"), "krotka");
  EXPECT_EQ(E_TRANSFOR(std::string_view("abc"), "XXXXXX"), "abc   ");
  EXPECT_EQ(E_TRANSFOR(std::string_view("abcdefgh"), "XXXX"), "abcd");
  EXPECT_EQ(E_TRANSFOR(std::string_view("ab12"), "!!-99"), "AB-12");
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
