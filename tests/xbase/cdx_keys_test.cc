// Encoded keys sort bytewise as their values do and read back exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xbase/index/cdx.h"

namespace xbase {
namespace {

// Lowercase hex, two digits per byte, so encoded keys compare as text with bytes taken from a
// stored file.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

TEST(CdxKeys, NumbersSortBytewiseAndDecode) {
  // Listed in ascending order: each value must encode to 8 bytes, decode back exactly, and sort
  // bytewise above the value before it.
  const double ascending[] = {-std::numeric_limits<double>::infinity(), -1e300, -300.25, -1, -0.01,
                              -std::numeric_limits<double>::denorm_min(), 0, 1e-300, 0.01, 1, 2, 299.99,
                              300.25, 2459581, 1e15, std::numeric_limits<double>::infinity()};
  for (size_t i = 0; i < std::size(ascending); ++i) {
    std::string k = keys::encode_number(ascending[i]);
    ASSERT_EQ(k.size(), 8u);
    EXPECT_EQ(keys::decode_number(k), ascending[i]);
    if (i > 0) {
      EXPECT_LT(keys::encode_number(ascending[i - 1]), k) << ascending[i];
    }
  }
  // As Harbour's DBFCDX stores them (rej.cdx): NR 1, 2, the date 2022-01-01.
  EXPECT_EQ(hex(keys::encode_number(1)), "bff0000000000000");
  EXPECT_EQ(hex(keys::encode_number(2)), "c000000000000000");
  EXPECT_EQ(hex(keys::encode_date(2459581)), "c142c3de80000000");
  // Negative and positive zero encode alike, so they are a single key.
  EXPECT_EQ(keys::encode_number(-0.0), keys::encode_number(0.0));
  EXPECT_EQ(hex(keys::encode_date(0)), "8000000000000000");  // empty date first
}

TEST(CdxKeys, CharactersAndLogicals) {
  // encode_char pads with spaces or cuts to the given length.
  EXPECT_EQ(keys::encode_char("ab", 5), "ab   ");
  EXPECT_EQ(keys::encode_char("abcdef", 3), "abc");
  EXPECT_EQ(keys::encode_char("", 2), "  ");
  EXPECT_EQ(keys::encode_logical(true), "T");
  EXPECT_EQ(keys::encode_logical(false), "F");
}

}  // namespace
}  // namespace xbase
