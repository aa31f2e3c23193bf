// Encoded keys: bytes whose order is the order of the values.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/byte_order.h"
#include "xbase/index/cdx.h"

namespace xbase::keys {

std::string encode_char(std::string_view text, int length) {
  std::string out(text.substr(0, static_cast<size_t>(length)));
  out.resize(static_cast<size_t>(length), ' ');
  return out;
}

// Positive numbers get the sign bit set, negative ones have every bit
// flipped: the big-endian bytes then sort as the values do.
std::string encode_number(double value) {
  if (value == 0) value = 0;  // -0 sorts with 0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  std::string out(8, '\0');
  core::put_be64(out.data(), bits);
  return out;
}

double decode_number(std::string_view key) {
  char b[8] = {};  // a short key reads as if NUL padded
  std::memcpy(b, key.data(), std::min<size_t>(key.size(), 8));
  uint64_t bits = core::get_be64(b);
  bits = (bits >> 63) ? bits & ~(uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

std::string encode_logical(bool value) { return value ? "T" : "F"; }

std::string encode_date(int32_t julian_day) { return encode_number(julian_day); }

}  // namespace xbase::keys
