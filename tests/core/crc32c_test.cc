#include "core/crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace core::crc32c {
namespace {

// The CRC straight from its definition, a bit at a time.
uint32_t by_bits(const unsigned char* p, size_t n) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0x82F63B78u : r >> 1;
  }
  return ~r;
}

using Way = uint32_t (*)(uint32_t, const void*, size_t);

std::vector<std::pair<const char*, Way>> ways() {
  std::vector<std::pair<const char*, Way>> w = {{"extend", extend}, {"tables", extend_tables}};
  if (hardware()) w.emplace_back("hardware", extend_hardware);
  return w;
}

// Published check values: the common "123456789" check and the iSCSI
// test patterns of 32 bytes.
TEST(Crc32c, GivesThePublishedCheckValuesEveryWay) {
  std::string ascending, descending;
  for (int i = 0; i < 32; ++i) {
    ascending += static_cast<char>(i);
    descending += static_cast<char>(31 - i);
  }
  const std::pair<std::string, uint32_t> cases[] = {
      {"", 0},
      {"123456789", 0xE3069283u},
      {std::string(32, '\0'), 0x8A9136AAu},
      {std::string(32, '\xFF'), 0x62A8AB43u},
      {ascending, 0x46DD794Eu},
      {descending, 0x113FDB5Cu},
  };
  for (const auto& [name, way] : ways()) {
    for (const auto& [bytes, want] : cases) {
      EXPECT_EQ(way(0, bytes.data(), bytes.size()), want) << name << " over " << bytes.size() << " bytes";
    }
  }
}

// Every way agrees with the definition at any length and alignment, and
// a CRC extended piece by piece is the CRC of the whole.
TEST(Crc32c, EveryWayAgreesAtAnyLengthAlignmentAndSplit) {
  std::mt19937 rng(20261214);
  std::vector<unsigned char> buf(4096 + 16);
  for (auto& b : buf) b = static_cast<unsigned char>(rng());
  for (int round = 0; round < 400; ++round) {
    const size_t at = rng() % 16;
    const size_t n = round < 64 ? static_cast<size_t>(round) : rng() % 4096;
    const size_t cut = n == 0 ? 0 : rng() % (n + 1);
    const unsigned char* p = buf.data() + at;
    const uint32_t want = by_bits(p, n);
    for (const auto& [name, way] : ways()) {
      EXPECT_EQ(way(0, p, n), want) << name << " at " << at << " over " << n;
      EXPECT_EQ(way(way(0, p, cut), p + cut, n - cut), want) << name << " cut at " << cut << " of " << n;
    }
  }
}

}  // namespace
}  // namespace core::crc32c
