/*
 * Checks the little- and big-endian put and get helpers at 16, 32 and 64 bits. Each case writes
 * its value one byte into a buffer filled with 0x5A, compares the written bytes with the expected
 * order and checks the guard bytes on both sides. It then reads the value back. A second test
 * reads bytes above 0x7F straight out of a std::string.
 */
#include "core/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace core {
namespace {

// Each value written at an odd offset (no alignment) gives these bytes and
// reads back; the bytes around it stay.
TEST(ByteOrder, PutsAndGetsEachWidth) {
  // One width and byte order. put writes a fixed value, and get widens what it reads to uint64_t
  // so that every width shares one pointer type.
  struct Case {
    const char* what;
    size_t width;
    void (*put)(unsigned char*);
    uint64_t (*get)(const unsigned char*);
    const char* bytes;
  };
  const Case cases[] = {
      {"le16", 2, [](unsigned char* p) { put_le16(p, 0xA1B2); },
       [](const unsigned char* p) -> uint64_t { return get_le16(p); }, "\xB2\xA1"},
      {"be16", 2, [](unsigned char* p) { put_be16(p, 0xA1B2); },
       [](const unsigned char* p) -> uint64_t { return get_be16(p); }, "\xA1\xB2"},
      {"le32", 4, [](unsigned char* p) { put_le32(p, 0xF1E2D3C4u); },
       [](const unsigned char* p) -> uint64_t { return get_le32(p); }, "\xC4\xD3\xE2\xF1"},
      {"be32", 4, [](unsigned char* p) { put_be32(p, 0xF1E2D3C4u); },
       [](const unsigned char* p) -> uint64_t { return get_be32(p); }, "\xF1\xE2\xD3\xC4"},
      {"le64", 8, [](unsigned char* p) { put_le64(p, 0x8877665544332211ull); },
       [](const unsigned char* p) -> uint64_t { return get_le64(p); },
       "\x11\x22\x33\x44\x55\x66\x77\x88"},
      {"be64", 8, [](unsigned char* p) { put_be64(p, 0x8877665544332211ull); },
       [](const unsigned char* p) -> uint64_t { return get_be64(p); },
       "\x88\x77\x66\x55\x44\x33\x22\x11"},
  };
  // Must stay in step with cases: values[i] is the value cases[i].put writes, so a new case needs
  // its entry here at the same place.
  const uint64_t values[] = {0xA1B2, 0xA1B2, 0xF1E2D3C4u, 0xF1E2D3C4u, 0x8877665544332211ull,
                             0x8877665544332211ull};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Eleven bytes hold one guard byte in front, up to eight written bytes and at least one guard
    // after them; for a 64-bit case buf[9] is the trailing guard.
    unsigned char buf[11];
    std::memset(buf, 0x5A, sizeof buf);
    c.put(buf + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), c.width), std::string(c.bytes, c.width))
        << c.what;
    EXPECT_EQ(buf[0], 0x5A) << c.what;
    EXPECT_EQ(buf[1 + c.width], 0x5A) << c.what;
    EXPECT_EQ(c.get(buf + 1), values[i]) << c.what;
  }
}

// Works on the bytes of a std::string as file code holds them (signed char).
TEST(ByteOrder, ReadsHighBytesOfCharBuffers) {
  std::string s("\xFF\xFE\xFD\xFC", 4);
  // The first byte is the lowest in little-endian order, so 0xFF FE FD FC reads as 0xFCFDFEFF. A
  // char sign-extended before shifting would set the high bits and fail this check.
  EXPECT_EQ(get_le32(s.data()), 0xFCFDFEFFu);
  EXPECT_EQ(get_be32(s.data()), 0xFFFEFDFCu);
  // Offset 2 starts at 0xFD, so the little-endian 16-bit value is 0xFCFD.
  EXPECT_EQ(get_le16(s.data() + 2), 0xFCFDu);
}

}  // namespace
}  // namespace core
