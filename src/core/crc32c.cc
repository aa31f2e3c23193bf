#include "core/crc32c.h"

#include <array>
#include <cstring>

#include "core/byte_order.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORE_CRC32C_X86 1
#include <nmmintrin.h>
#endif

namespace core::crc32c {
namespace {

constexpr uint32_t kReflected = 0x82F63B78u;

using Table = std::array<uint32_t, 256>;

// tables[0][b]: the register after byte b went through a register of
// zeros (bit by bit, the low bit first). tables[k][b]: the same after k
// more zero bytes, so that eight bytes take eight lookups at once.
constexpr std::array<Table, 8> make_tables() {
  std::array<Table, 8> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kReflected : r >> 1;
    t[0][b] = r;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
  return t;
}

constexpr std::array<Table, 8> kTables = make_tables();

}  // namespace

uint32_t extend_tables(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t r = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = r ^ get_le32(p);
    const uint32_t hi = get_le32(p + 4);
    r = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) r = (r >> 8) ^ kTables[0][(r ^ *p) & 0xFF];
  return ~r;
}

#ifdef CORE_CRC32C_X86

bool hardware() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
  }();
  return has;
}

// Only this function may use the instruction: the rest of the program is
// built for any x86-64.
__attribute__((target("sse4.2"))) uint32_t extend_hardware(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t r = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);  // the instruction takes the bytes in memory order
    r = _mm_crc32_u64(r, v);
  }
  uint32_t r32 = static_cast<uint32_t>(r);
  for (; n > 0; --n, ++p) r32 = _mm_crc32_u8(r32, *p);
  return ~r32;
}

uint32_t extend(uint32_t crc, const void* data, size_t n) {
  return hardware() ? extend_hardware(crc, data, n) : extend_tables(crc, data, n);
}

#else

bool hardware() { return false; }
uint32_t extend_hardware(uint32_t crc, const void* data, size_t n) { return extend_tables(crc, data, n); }
uint32_t extend(uint32_t crc, const void* data, size_t n) { return extend_tables(crc, data, n); }

#endif

}  // namespace core::crc32c
