// Whole-buffer positioned reads and writes on a descriptor, for the table
// and memo files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "xbase/io/env.h"

namespace xbase {

// Reads exactly `length` bytes at `offset`; a short file is corruption.
core::Status read_exact(int fd, uint64_t offset, size_t length, std::string& out);
// Reads up to `length` bytes; `out` holds what was there.
core::Status read_some(int fd, uint64_t offset, size_t length, std::string& out);
// Several reads of exactly `length` bytes at `offset` into `out`, handed
// to the kernel together (Env::pread_many); `batch` is a buffer the caller
// keeps for the next call.
struct ReadSpan {
  uint64_t offset = 0;
  size_t length = 0;
  char* out = nullptr;
};
core::Status read_exact_many(int fd, const ReadSpan* spans, size_t count,
                             std::vector<Env::Read>& batch);
core::Status write_all(int fd, uint64_t offset, const void* data, size_t length);
inline core::Status write_all(int fd, uint64_t offset, const std::string& data) {
  return write_all(fd, offset, data.data(), data.size());
}
core::Result<uint64_t> file_size(int fd);
// Cuts (or lengthens with zeros) the file to `length`; `what` names it in
// the error.
core::Status truncate_file(int fd, uint64_t length, const char* what);
// The same on the file itself, past the memory of a synced commit under
// way (journal.h): for the journal's own work.
core::Status read_some_raw(int fd, uint64_t offset, size_t length, std::string& out);
core::Status write_all_raw(int fd, uint64_t offset, const void* data, size_t length);
// The file's size, or its number of names, as the file system has them
// (the times are never asked for: see dbf_io.cc).
core::Result<uint64_t> file_size_raw(int fd);
core::Result<uint64_t> file_links(int fd);
// Writes several places of one file, none overlapping, in any order among
// themselves (Env::pwrite_many); a write cut short is finished here.
core::Status write_all_many_raw(int fd, Env::Write* writes, size_t count);

}  // namespace xbase
