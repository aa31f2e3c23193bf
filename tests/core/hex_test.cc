/*
 * Checks hex text in both directions. hex_encode writes two digits per byte, high half first, in
 * upper case unless lower case is asked for. hex_decode accepts either case and gives nullopt for
 * odd length or any non-digit, blanks included. hex_digit gives a digit's value or -1.
 */
#include "core/hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace core {
namespace {

TEST(Hex, EncodesTwoDigitsAByteHighHalfFirst) {
  // The length is passed explicitly so that the zero byte at the start is kept rather than ending
  // the string.
  const std::string bytes("\x00\x0F\xA5\xFF z", 6);
  EXPECT_EQ(hex_encode(bytes), "000FA5FF207A");
  EXPECT_EQ(hex_encode(bytes, HexLetters::kLower), "000fa5ff207a");
  EXPECT_EQ(hex_encode(""), "");
}

TEST(Hex, DecodesEitherCaseAndRefusesWhatIsNoPairOfDigits) {
  struct Case {
    const char* hex;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"000FA5ff207a", std::string("\x00\x0F\xA5\xFF z", 6)},
      {"1B45", std::string("\x1B" "E")},
      {"ABC", std::nullopt},   // odd length
      {"0G", std::nullopt},    // no digit
      {" 1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_decode(c.hex), c.bytes) << c.hex;
  // Every byte value survives encoding followed by decoding.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(hex_decode(hex_encode(one)), one) << b;
  }
}

TEST(Hex, DigitValues) {
  EXPECT_EQ(hex_digit('0'), 0);
  EXPECT_EQ(hex_digit('9'), 9);
  EXPECT_EQ(hex_digit('A'), 10);
  EXPECT_EQ(hex_digit('f'), 15);
  EXPECT_EQ(hex_digit('g'), -1);
  EXPECT_EQ(hex_digit('/'), -1);
}

}  // namespace
}  // namespace core
