/*
 * Checks core::Decimal as an exact base-ten number. The tests cover parsing text, rounding half
 * away from zero and truncating toward zero at any number of places, exact arithmetic that stops
 * at the largest value instead of wrapping, division to a chosen scale, comparison by value,
 * fixed-width field text, and conversion to and from integers and doubles. Most tests run a table
 * of cases through one loop and name the failing input in the message. The D helper turns literal
 * text into a Decimal for the other tests.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

// Marks the test failed when the text does not parse, then returns a default Decimal instead of
// calling value(), so the remaining checks of the test still run.
Decimal D(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

TEST(DecimalParse, AcceptsFieldAndPlainText) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Leading blanks and a plus sign are accepted, leading zeros are dropped, and the scale written
  // in the text is kept: "12.50" shows two places and "5." shows none. Empty or all-blank text
  // reads as 0. The last case has 20 integer digits and 18 fraction digits, which is the widest
  // text accepted here.
  const std::vector<Case> cases = {
      {"0", "0"},           {"12.50", "12.50"},    {"  -12.5", "-12.5"},
      {"+7", "7"},          {"   1234.56", "1234.56"}, {".5", "0.5"},
      {"5.", "5"},          {"-0.05", "-0.05"},    {"", "0"},
      {"          ", "0"},  {"0007.100", "7.100"},
      {"99999999999999999999.999999999999999999", "99999999999999999999.999999999999999999"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->to_string(), c.shown) << c.text;
  }
}

TEST(DecimalParse, RejectsJunk) {
  // Each text here is refused: a sign with no digits, a blank inside the number, an exponent, a
  // comma, 19 fraction digits, or 39 digits in all.
  for (const char* t : {"abc", "1.2.3", "1,50", "**********", "12a", "-", ".", "+-1", "1 2",
                        "- 5", "1e5", "0.1234567890123456789",
                        "123456789012345678901234567890123456789"}) {
    EXPECT_FALSE(Decimal::parse(t).has_value()) << t;
  }
}

TEST(Decimal, RoundsHalfAwayFromZero) {
  struct Case {
    const char* value;
    int places;
    const char* expected;
  };
  // A negative count of places rounds to tens or hundreds: 125 at -1 gives 130. A result that
  // rounds to zero loses its sign ("-0.004" gives "0.00"). Extra places are padded ("1.5" at 3
  // gives "1.500"). "1.005" gives "1.01" because the value is held exactly, not as a binary
  // fraction.
  const std::vector<Case> cases = {
      {"2.345", 2, "2.35"},   {"-2.345", 2, "-2.35"}, {"2.344", 2, "2.34"},
      {"-2.344", 2, "-2.34"}, {"0.5", 0, "1"},        {"-0.5", 0, "-1"},
      {"1.5", 0, "2"},        {"2.5", 0, "3"},        {"0.49999", 0, "0"},
      {"-0.004", 2, "0.00"},  {"125", -1, "130"},     {"-125", -1, "-130"},
      {"1249.99", -2, "1200"}, {"1250", -2, "1300"},  {"1.5", 3, "1.500"},
      {"0.045", 2, "0.05"},   {"1.005", 2, "1.01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.value).round(c.places).to_string(), c.expected)
        << c.value << " to " << c.places;
  }
}

TEST(Decimal, TruncatesTowardZero) {
  EXPECT_EQ(D("2.349").trunc(2).to_string(), "2.34");
  EXPECT_EQ(D("-2.349").trunc(2).to_string(), "-2.34");
  // At -2 places the tens and units are dropped toward zero: -199 becomes -100, not -200.
  EXPECT_EQ(D("-199").trunc(-2).to_string(), "-100");
  EXPECT_EQ(D("7.1").trunc(0).to_string(), "7");
}

TEST(Decimal, ArithmeticIsExact) {
  EXPECT_EQ((D("0.1") + D("0.2")).to_string(), "0.3");
  EXPECT_EQ(D("0.1") + D("0.2"), D("0.3"));
  EXPECT_EQ((D("10.00") - D("0.005")).to_string(), "9.995");
  EXPECT_EQ((D("-1.5") - D("-1.5")).to_string(), "0.0");
  // The scale of a product is the sum of the scales: 2 places times 3 places gives 104.93760, with
  // five places.
  EXPECT_EQ((D("1234.56") * D("0.085")).to_string(), "104.93760");
  EXPECT_EQ((D("-3") * D("0.5")).to_string(), "-1.5");
  // Scale of a product is capped at 18 by rounding.
  EXPECT_EQ((D("0.000000001") * D("0.0000000005")).to_string(), "0.000000000000000001");
  EXPECT_EQ((D("-0.000000001") * D("0.0000000005")).to_string(), "-0.000000000000000001");
  // A product whose 36-place form exceeds 128 bits still comes out right.
  EXPECT_EQ((D("12345678.123456789012345678") * D("100.000000000000000001")).to_string(),
            "1234567812.345678901246913478");
  // A default Decimal acts as zero here. Adding 0.01 a thousand times keeps two places and ends
  // exactly at "10.00".
  Decimal sum;
  for (int i = 0; i < 1000; ++i) sum += D("0.01");
  EXPECT_EQ(sum.to_string(), "10.00");
  EXPECT_EQ((-D("2.50")).to_string(), "-2.50");
  EXPECT_EQ(D("-2.50").abs().to_string(), "2.50");
}

// Sums and differences beyond 128 bits stop at the largest value, of the
// sign the exact result has, instead of wrapping round to the other sign.
TEST(Decimal, SumsBeyond128BitsStopAtTheLargestValue) {
  // This is 38 nines. The checks test only the order of the results, because a saturated sum is
  // not equal to the exact one.
  const Decimal big = D("99999999999999999999999999999999999999");
  EXPECT_GT(big + big, big);
  EXPECT_GT(big - -big, big);
  EXPECT_LT(-big - big, -big);
  EXPECT_LT(-big + -big, -big);
  // Aligned to 18 places first, both sides near the limit.
  const Decimal wide = D("99999999999999999999.5");
  EXPECT_GT(wide + D("99999999999999999999.000000000000000001"), wide);
  // Far from the limit, a sum with big is still exact.
  EXPECT_EQ((big + D("-1")).to_string(), "99999999999999999999999999999999999998");
}

TEST(Decimal, DividesWithExplicitScale) {
  struct Case {
    const char* a;
    const char* b;
    int scale;
    const char* expected;
  };
  // Quotients are rounded half away from zero to the given scale: 20/3 is 6.666… and gives 6.67,
  // 1/8 at 2 places is 0.125 and gives 0.13, and 5/2 at scale 0 is 2.5 and gives 3. Dividing by
  // 10^-18 gives a 36-digit integer.
  const std::vector<Case> cases = {
      {"10", "3", 2, "3.33"},       {"20", "3", 2, "6.67"},     {"-20", "3", 2, "-6.67"},
      {"20", "-3", 2, "-6.67"},     {"-20", "-3", 2, "6.67"},   {"1", "8", 2, "0.13"},
      {"-1", "8", 2, "-0.13"},      {"1", "8", 3, "0.125"},     {"100.00", "0.25", 0, "400"},
      {"0.01", "1000000", 2, "0.00"}, {"1", "3", 18, "0.333333333333333333"},
      {"123456789012345678", "0.000000000000000001", 0, "123456789012345678000000000000000000"},
      {"5", "2", 0, "3"},           {"-5", "2", 0, "-3"},
  };
  for (const auto& c : cases) {
    auto q = D(c.a).divide(D(c.b), c.scale);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->to_string(), c.expected) << c.a << " / " << c.b;
  }
  // A zero divisor gives no value, whatever scale it is written with.
  EXPECT_FALSE(D("1").divide(D("0.00"), 2).has_value());
}

TEST(Decimal, ComparesByValueNotScale) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_LT(D("-1.01"), D("-1.001"));
  EXPECT_GT(D("0.001"), D("0"));
  // Aligning the scales would overflow 128 bits here.
  EXPECT_GT(D("99999999999999999999999"), D("0.000000000000000001"));
  EXPECT_LT(D("-99999999999999999999999"), D("-0.000000000000000001"));
  EXPECT_LT(D("0.000000000000000001"), D("99999999999999999999999"));
  EXPECT_EQ(Decimal::max(D("2"), D("10")), D("10"));
  EXPECT_EQ(Decimal::min(D("2"), D("-10")), D("-10"));
  // Negative zero counts as zero and not as negative.
  EXPECT_TRUE(D("-0.00").is_zero());
  EXPECT_FALSE(D("-0.00").is_negative());
}

TEST(Decimal, FieldTextAndOverflow) {
  struct Case {
    const char* value;
    int width;
    int decimals;
    const char* expected;
  };
  // The value is rounded to `decimals`, right-aligned in `width`, and becomes all stars when it
  // does not fit. For example -100 at 2 places needs "-100.00", which is 7 characters against a
  // width of 6. 99.995 rounds to 100.00, which is 6 characters against 5. -0.001 rounds to 0.00
  // and shows no sign. Width 0 gives empty text.
  const std::vector<Case> cases = {
      {"12.5", 10, 2, "     12.50"}, {"-12.345", 10, 2, "    -12.35"},
      {"0", 5, 2, " 0.00"},          {"0.5", 3, 0, "  1"},
      {"123.45", 6, 2, "123.45"},    {"123.45", 5, 2, "*****"},
      {"-99.99", 6, 2, "-99.99"},    {"-100", 6, 2, "******"},
      {"99.995", 5, 2, "*****"},     {"99999", 5, 0, "99999"},
      {"100000", 5, 0, "*****"},     {"-0.001", 6, 2, "  0.00"},
      {"7", 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.value).to_field(c.width, c.decimals), c.expected)
        << c.value << " " << c.width << "," << c.decimals;
  }
}

TEST(Decimal, TextAndIntegerForms) {
  // from_units(u, s) is u times 10 to the power -s, so (12, -3) is 12000. to_string(2) and rescale
  // round, while to_int64 truncates toward zero: -7.99 gives -7.
  EXPECT_EQ(Decimal::from_units(-5, 2).to_string(), "-0.05");
  EXPECT_EQ(Decimal::from_units(1234, 0).to_string(), "1234");
  EXPECT_EQ(Decimal::from_units(12, -3).to_string(), "12000");
  EXPECT_EQ(D("2.5").to_string(2), "2.50");
  EXPECT_EQ(D("2.345").to_string(2), "2.35");
  EXPECT_EQ(D("-2.345").rescale(1).to_string(), "-2.3");
  EXPECT_EQ(D("-7.99").to_int64(), -7);
  EXPECT_EQ(D("123456789012.34").to_int64(), 123456789012);
  EXPECT_DOUBLE_EQ(D("-0.25").to_double(), -0.25);
}

}  // namespace
}  // namespace core
