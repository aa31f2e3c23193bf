/*
 * Checks the text helpers. str and strzero write numbers right-aligned in a width, rounding half
 * away from zero and filling the width with stars when the number does not fit. The pad functions
 * fill or cut to a width. The trim functions remove blanks only. substr, left and right take parts
 * of a string using positions that start at 1. replicate and space treat a negative count as zero.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace core {
namespace {

// value() throws on text that does not parse, which ends the test with an error.
Decimal D(const char* text) { return Decimal::parse(text).value(); }

TEST(Text, StrAndStrzero) {
  // 1234.565 rounds to 1234.57. -0.5 with no decimals rounds away from zero to -1.
  EXPECT_EQ(str(D("1234.565"), 10, 2), "   1234.57");
  EXPECT_EQ(str(D("-0.5"), 4), "  -1");
  EXPECT_EQ(str(D("123456"), 5), "*****");
  EXPECT_EQ(str(int64_t{2024}, 4), "2024");
  EXPECT_EQ(str(int64_t{7}, 3), "  7");
  EXPECT_EQ(str(int64_t{-12345}, 5), "*****");
  EXPECT_EQ(strzero(int64_t{7}, 2), "07");
  EXPECT_EQ(strzero(int64_t{12}, 2), "12");
  // The minus sign goes before the zeros and counts toward the width: -5 in width 4 gives "-005".
  EXPECT_EQ(strzero(int64_t{-5}, 4), "-005");
  EXPECT_EQ(strzero(int64_t{123}, 2), "**");
  EXPECT_EQ(strzero(D("3.5"), 6, 2), "003.50");
  EXPECT_EQ(strzero(D("-3.5"), 6, 2), "-03.50");
}

TEST(Text, PadsAndCuts) {
  EXPECT_EQ(padr("ab", 4), "ab  ");
  EXPECT_EQ(padr("abcdef", 3), "abc");
  EXPECT_EQ(padl("ab", 4, '0'), "00ab");
  EXPECT_EQ(padl("7", 3, '0'), "007");
  EXPECT_EQ(padr("ab", 4, 'x'), "abxx");
  // Cutting is done from the right even for padl, so the first bytes are kept.
  EXPECT_EQ(padl("1000", 3), "100");  // the cut keeps the first bytes
  // Five minus two leaves three fill characters: one goes on the left and two on the right.
  EXPECT_EQ(padc("ab", 5, '*'), "*ab**");
  EXPECT_EQ(padc("ab", 6), "  ab  ");
  EXPECT_EQ(padc("abcdef", 4), "abcd");
  EXPECT_EQ(padr("x", 0), "");
  EXPECT_EQ(padl("x", -2), "");
}

TEST(Text, Trims) {
  EXPECT_EQ(rtrim("  a b  "), "  a b");
  EXPECT_EQ(ltrim("  a b  "), "a b  ");
  EXPECT_EQ(alltrim("  a b  "), "a b");
  EXPECT_EQ(alltrim("     "), "");
  EXPECT_EQ(rtrim(""), "");
  EXPECT_EQ(rtrim("a\t "), "a\t");  // only blanks
}

TEST(Text, SubstrLeftRight) {
  struct Case {
    int start, count;
    const char* expected;
  };
  // Start 0 counts as 1. A negative start counts from the end, so -2 gives "ef", and -10 is
  // clamped to the first byte. A count of -1 means up to the end, and a start past the end gives
  // empty text.
  const std::vector<Case> cases = {
      {1, 3, "abc"}, {2, 2, "bc"},  {4, -1, "def"}, {6, 5, "f"}, {7, 1, ""},
      {0, 2, "ab"},  {-2, -1, "ef"}, {-10, 2, "ab"}, {3, 0, ""},
      {3, 2, "cd"},  {5, 9, "ef"},  {3, -1, "cdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substr("abcdef", c.start, c.count), c.expected) << c.start << "," << c.count;
  }
  EXPECT_EQ(substr("abc", 4, 1), "");
  EXPECT_EQ(substr("abc", 9), "");
  EXPECT_EQ(left("abc", 2), "ab");
  EXPECT_EQ(left("abc", 5), "abc");
  EXPECT_EQ(left("abc", 0), "");
  EXPECT_EQ(right("abc", 2), "bc");
  EXPECT_EQ(right("abc", 9), "abc");
  EXPECT_EQ(right("", 1), "");
  EXPECT_EQ(right("abc", -1), "");
}

TEST(Text, ReplicateAndSpace) {
  EXPECT_EQ(replicate("ab", 3), "ababab");
  EXPECT_EQ(replicate("ab", 0), "");
  // A negative count gives empty text rather than an error.
  EXPECT_EQ(replicate("-", -1), "");
  EXPECT_EQ(space(3), "   ");
  EXPECT_EQ(space(-1), "");
}

}  // namespace
}  // namespace core
