// Whole-buffer positioned reads and writes on a descriptor, for the table
// and memo files.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace xbase {

// Reads exactly `length` bytes at `offset`; a short file is corruption.
core::Status read_exact(int fd, uint64_t offset, size_t length, std::string& out);
// Reads up to `length` bytes; `out` holds what was there.
core::Status read_some(int fd, uint64_t offset, size_t length, std::string& out);
core::Status write_all(int fd, uint64_t offset, const void* data, size_t length);
inline core::Status write_all(int fd, uint64_t offset, const std::string& data) {
  return write_all(fd, offset, data.data(), data.size());
}
core::Result<uint64_t> file_size(int fd);
std::string errno_text(const char* what);

}  // namespace xbase
