// Fixed-width integers in file formats, read and written byte by byte so
// that neither the host's byte order nor the alignment of `p` matters.
// DBF, journal and the CDX header and leaf fields are little-endian; FPT
// memo headers, the record numbers and child pages of CDX branch pages and
// the words of SHA-256 are big-endian.
#pragma once

#include <cstdint>

namespace core {

namespace byte_order_detail {
inline const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
inline unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }
}  // namespace byte_order_detail

inline uint16_t get_le16(const void* p) {
  const unsigned char* b = byte_order_detail::bytes(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t get_le32(const void* p) {
  const unsigned char* b = byte_order_detail::bytes(p);
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline uint64_t get_le64(const void* p) {
  const unsigned char* b = byte_order_detail::bytes(p);
  return uint64_t{get_le32(b)} | (uint64_t{get_le32(b + 4)} << 32);
}
inline uint16_t get_be16(const void* p) {
  const unsigned char* b = byte_order_detail::bytes(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t get_be32(const void* p) {
  const unsigned char* b = byte_order_detail::bytes(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
inline uint64_t get_be64(const void* p) {
  const unsigned char* b = byte_order_detail::bytes(p);
  return (uint64_t{get_be32(b)} << 32) | get_be32(b + 4);
}

inline void put_le16(void* p, uint16_t v) {
  unsigned char* b = byte_order_detail::bytes(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void put_le32(void* p, uint32_t v) {
  unsigned char* b = byte_order_detail::bytes(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_le64(void* p, uint64_t v) {
  unsigned char* b = byte_order_detail::bytes(p);
  put_le32(b, static_cast<uint32_t>(v));
  put_le32(b + 4, static_cast<uint32_t>(v >> 32));
}
inline void put_be16(void* p, uint16_t v) {
  unsigned char* b = byte_order_detail::bytes(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}
inline void put_be32(void* p, uint32_t v) {
  unsigned char* b = byte_order_detail::bytes(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void put_be64(void* p, uint64_t v) {
  unsigned char* b = byte_order_detail::bytes(p);
  put_be32(b, static_cast<uint32_t>(v >> 32));
  put_be32(b + 4, static_cast<uint32_t>(v));
}

}  // namespace core
