// Checksums and records shared by the rollback journal and
// the redo log (formats in journal.h and redo_log.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace xbase::jcodec {

constexpr size_t kRecordHead = 16;

// FNV-1a, seeded with the salt: a record of another journal never passes.
inline uint32_t checksum(uint32_t salt, const char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < 4; ++i) {
    h ^= (salt >> (8 * i)) & 0xFF;
    h *= 16777619u;
  }
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 16777619u;
  }
  return h;
}

// kind | file number | flags | 0 | payload length | offset | payload | checksum
std::string record(uint32_t salt, char kind, int number, uint8_t flags, uint64_t offset,
                   const std::string& payload);

// One record read back at `at`: false when it is cut short or fails its
// checksum.
struct Record {
  char kind = 0;
  size_t number = 0;
  uint8_t flags = 0;
  uint64_t offset = 0;
  size_t payload_at = 0;
  size_t payload_length = 0;
  size_t next = 0;
};
bool read_record(const std::string& data, size_t at, uint32_t salt, Record* out);

std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

// Data and the size that reaches it (fdatasync).
core::Status sync_fd(int fd, const std::string& what);
// A created or removed name survives a power cut once its directory is synced.
core::Status sync_dir(const std::string& dir);

}  // namespace xbase::jcodec
