// The table of pictures: the one rendering behind the screen's fields
// (GET, browse columns) and the printouts (E_TRANSFOR).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "xmerlo/picture.h"

namespace xmerlo {
namespace {

using core::Date;
using core::Decimal;

Decimal dec(const char* s) { return *Decimal::parse(s); }

TEST(Picture, TransformTable) {
  struct Case {
    xbase::Value value;
    const char* picture;
    std::string shown;
  };
  const std::vector<Case> cases = {
      // Amounts.
      {dec("1234567.89"), "9 999 999.99 ", "1 234 567.89 "},
      {dec("1234.5"), "9 999 999.99 ", "    1 234.50 "},
      {dec("1234.5"), "9 999 999.99", "    1 234.50"},
      {dec("5"), "9 999 999.99 ", "        5.00 "},
      {dec("0"), "9 999 999.99 ", "        0.00 "},
      {dec("0.005"), "9 999 999.99 ", "        0.01 "},  // half away from zero
      {dec("9999999.994"), "9 999 999.99 ", "9 999 999.99 "},
      {dec("1234.5"), "9 999 999 999.99", "        1 234.50"},
      {dec("0"), "9 999 999 999.99", "            0.00"},
      {dec("1234567890.12"), "9 999 999 999.99", "1 234 567 890.12"},
      // Negatives: the minus sign directly before the first digit, the
      // group blanks left of it stay blank.
      {dec("-12.5"), "9 999 999.99 ", "      -12.50 "},
      {dec("-123456.78"), "9 999 999.99 ", " -123 456.78 "},
      {dec("-0.5"), "9 999 999.99 ", "       -0.50 "},
      {dec("-0.004"), "9 999 999.99 ", "        0.00 "},  // rounds to a zero without sign
      {dec("-1234.5"), "9 999 999 999.99", "       -1 234.50"},
      {dec("-9999.5"), "9 999 999.99 ", "   -9 999.50 "},
      {dec("-5.5"), "99.9 %", "-5.5 %"},
      // Too large, the sign included: asterisks in the digit positions,
      // literals kept, the width kept.
      {dec("12345678.00"), "9 999 999.99 ", "* *** ***.** "},
      {dec("9999999.995"), "9 999 999.99 ", "* *** ***.** "},
      {dec("-1234567"), "9 999 999.99 ", "* *** ***.** "},
      {dec("100"), "99.9 %", "**.* %"},
      {dec("-12.5"), "99.9 %", "**.* %"},
      {dec("123"), "99", "**"},
      {dec("-12"), "99", "**"},
      // Rates.
      {dec("8.5"), "99.9 %", " 8.5 %"},
      {dec("17"), "99.9 %", "17.0 %"},
      {dec("3"), "99.9 %", " 3.0 %"},
      {dec("0.25"), "99.9 %", " 0.3 %"},
      {dec("12.5"), "99.99 %", "12.50 %"},
      {dec("5.5"), "99.99 %", " 5.50 %"},
      {dec("8.5"), "999.99 %", "  8.50 %"},
      {dec("100"), "999.99 %", "100.00 %"},
      {dec("1.005"), "99.99", " 1.01"},
      // Whole numbers.
      {dec("7"), "99", " 7"},
      {dec("31"), "99", "31"},
      {dec("-7"), "99", "-7"},
      {dec("42"), "99999", "   42"},
      {dec("0"), "99999", "    0"},
      {dec("12345"), "99999", "12345"},
      // Commas and literals ahead of the number.
      {dec("1234.5"), "9,999.99", "1,234.50"},
      {dec("34.5"), "9,999.99", "   34.50"},
      {dec("-34.5"), "9,999.99", "  -34.50"},
      {dec("5"), "$999", "$  5"},
      {dec("-12"), "$999", "$-12"},
      {dec("-123"), "$999", "$***"},
      // Functions.
      {dec("0"), "@Z 9 999.99", "        "},
      {dec("0.004"), "@Z 9 999.99", "        "},  // shows as zero: blank
      {dec("12.5"), "@Z 9 999.99", "   12.50"},
      {dec("12.5"), "@B 9 999.99", "12.50   "},
      {dec("-12.5"), "@B 9 999.99", "-12.50  "},
      {dec("2.5"), "", "2.5"},  // no template: its own decimals
      // Dates, logicals, texts.
      {Date::from_ymd(2024, 3, 7), "@D", "07.03.2024"},
      {Date(), "@D", "  .  .    "},
      {xbase::Value(true), "", "T"},
      {xbase::Value(false), "", "N"},
      {xbase::Value("abc"), "@!", "ABC"},
      {xbase::Value("abc"), "XX", "ab"},
      {xbase::Value("ab"), "XXXX", "ab  "},
      {xbase::Value("ab12"), "!!-99", "AB-12"},
      {xbase::Value(std::string(70, 'u')), "@S60", std::string(60, 'u')},
      {xbase::Value("krotka"), "@S60", "krotka"},
  };
  for (const Case& c : cases) EXPECT_EQ(transform(c.value, c.picture), c.shown) << '"' << c.picture << '"';
}

TEST(Picture, NumbersKeepThePictureWidth) {
  for (const char* v : {"0", "1", "-1", "99999999.99", "-99999999.99", "0.01", "-0.01", "-123456.78"})
    for (const char* pic : {"9 999 999 999.99", "9 999 999.99 ", "99.9 %", "99.99 %", "999.99 %", "99", "99999"})
      EXPECT_EQ(transform(dec(v), pic).size(), std::string_view(pic).size()) << v << " by \"" << pic << '"';
}

TEST(Picture, CapitalsFollowTheCodePage) {
  // CP852: ą 0xA5 -> Ą 0xA4.
  EXPECT_EQ(transform(xbase::Value("\xA5z"), "@!", core::CodePage::kCp852), "\xA4Z");
  EXPECT_EQ(transform(xbase::Value("\xA5z"), "!!", core::CodePage::kCp852), "\xA4Z");
}

TEST(Picture, DigitsOfTheTemplate) {
  const Picture amount = Picture::parse("9 999 999.99 ");
  EXPECT_EQ(amount.integer_digits(), 7);
  EXPECT_EQ(amount.decimals(), 2);
  const Picture rate = Picture::parse("99.9 %");
  EXPECT_EQ(rate.integer_digits(), 2);
  EXPECT_EQ(rate.decimals(), 1);
  const Picture remarks = Picture::parse("@S60");
  EXPECT_EQ(remarks.scroll, 60);
  EXPECT_FALSE(remarks.numeric_mask());
}

}  // namespace
}  // namespace xmerlo
