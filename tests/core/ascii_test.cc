#include "core/ascii.h"

#include <gtest/gtest.h>

namespace core {
namespace {

// Only ASCII letters change: digits, signs and the Polish letters of every
// code page of the suite (bytes from 0x80) stay.
TEST(Ascii, ChangesOnlyAsciiLetters) {
  struct Case {
    std::string in, upper, lower;
  };
  const Case cases[] = {
      {"zazidov.cdx", "ZAZIDOV.CDX", "zazidov.cdx"},
      {"Ryc_Zaok 12", "RYC_ZAOK 12", "ryc_zaok 12"},
      {"@[`{", "@[`{", "@[`{"},
      {"\xA5\x86\xB9\xA5\xF3\xD3\x9C\x8C", "\xA5\x86\xB9\xA5\xF3\xD3\x9C\x8C",
       "\xA5\x86\xB9\xA5\xF3\xD3\x9C\x8C"},  // ą ć ą Ą ó Ó ś Ś in Mazovia/CP852/1250
      {std::string("a\0B", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
  }
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z', lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
  }
}

TEST(Ascii, EqualButForCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"ZAZIDOV.DBF", "zazidov.dbf", true},
      {"Nazwa", "NAZWA", true},
      {"NAZWA", "NAZWA ", false},
      {"\xA5", "\x86", false},   // Polish letters are not folded
      {"\xA5x", "\xA5X", true},
      {"@", "`", false},         // 0x40 and 0x60 differ by the case bit but are no letters
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace core
