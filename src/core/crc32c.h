// CRC-32C (Castagnoli): the reflected CRC of polynomial 0x1EDC6F41
// (0x82F63B78 bit-reversed), register preset to all ones and inverted at
// the end. The x86-64 crc32 instruction (SSE4.2) computes it where the
// CPU has one (asked at run time: the program runs on any x86-64 and
// elsewhere); else eight tables, eight bytes a step. Both give the same
// values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core::crc32c {

// The CRC-32C of the bytes a CRC `crc` was taken of, followed by `n` bytes
// at `data`: extend(extend(0, a), b) is the CRC of a then b, and
// extend(0, nothing) is 0.
uint32_t extend(uint32_t crc, const void* data, size_t n);
inline uint32_t value(const void* data, size_t n) { return extend(0, data, n); }

// The two ways apart (for tests): the tables always; the instruction only
// where hardware() says the CPU has it.
uint32_t extend_tables(uint32_t crc, const void* data, size_t n);
bool hardware();
uint32_t extend_hardware(uint32_t crc, const void* data, size_t n);

}  // namespace core::crc32c
