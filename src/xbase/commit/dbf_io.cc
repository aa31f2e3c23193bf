#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/io/env.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace xbase {

core::Status read_some(int fd, uint64_t offset, size_t length, std::string& out) {
  // A synced commit under way reads its own writes (held in memory).
  bool handled = false;
  if (auto st = journal_read(fd, offset, length, out, &handled); !st.is_ok() || handled) return st;
  return read_some_raw(fd, offset, length, out);
}

core::Status read_some_raw(int fd, uint64_t offset, size_t length, std::string& out) {
  out.resize(length);
  size_t done = 0;
  while (done < length) {
    ssize_t n = env().pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Status::system_error("read", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return core::Status::ok();
}

core::Status read_exact(int fd, uint64_t offset, size_t length, std::string& out) {
  if (auto st = read_some(fd, offset, length, out); !st.is_ok()) return st;
  if (out.size() != length) {
    return core::Status::corruption("file ends early (wanted " + std::to_string(length) +
                                    " bytes at " + std::to_string(offset) + ")");
  }
  return core::Status::ok();
}

core::Status read_exact_many(int fd, const ReadSpan* spans, size_t count,
                             std::vector<Env::Read>& batch) {
  batch.clear();
  std::string one;
  for (size_t i = 0; i < count; ++i) {
    const ReadSpan& s = spans[i];
    // Bytes a synced commit under way holds in memory are read from there.
    bool handled = false;
    if (auto st = journal_read(fd, s.offset, s.length, one, &handled); !st.is_ok()) return st;
    if (!handled) {
      batch.push_back(Env::Read{s.out, s.length, static_cast<off_t>(s.offset), 0, 0});
      continue;
    }
    if (one.size() != s.length) return read_exact(fd, s.offset, s.length, one);  // its error
    std::memcpy(s.out, one.data(), s.length);
  }
  env().pread_many(fd, batch.data(), batch.size());
  for (const Env::Read& r : batch) {
    if (r.done < 0) {
      errno = r.error;
      return core::Status::system_error("read", errno);
    }
    const auto got = static_cast<size_t>(r.done);
    if (got == r.n) continue;
    // A short read: the rest the plain way (a file that ends early says so).
    if (auto st = read_exact(fd, static_cast<uint64_t>(r.offset) + got, r.n - got, one); !st.is_ok()) {
      return st;
    }
    std::memcpy(static_cast<char*>(r.buf) + got, one.data(), one.size());
  }
  return core::Status::ok();
}

core::Status write_all(int fd, uint64_t offset, const void* data, size_t length) {
  // A commit under way keeps the old bytes first (or, synced, the new
  // bytes in memory until it ends).
  bool absorbed = false;
  if (auto st = journal_before_write(fd, offset, data, length, &absorbed); !st.is_ok() || absorbed) {
    return st;
  }
  return write_all_raw(fd, offset, data, length);
}

core::Status write_all_raw(int fd, uint64_t offset, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    ssize_t n = env().pwrite(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Status::system_error("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  return core::Status::ok();
}

core::Status write_all_many_raw(int fd, Env::Write* writes, size_t count) {
  if (count == 1) return write_all_raw(fd, static_cast<uint64_t>(writes[0].offset), writes[0].buf, writes[0].n);
  env().pwrite_many(fd, writes, count);
  for (size_t i = 0; i < count; ++i) {
    const Env::Write& w = writes[i];
    if (w.done < 0) {
      errno = w.error;
      return core::Status::system_error("write", errno);
    }
    const auto done = static_cast<size_t>(w.done);
    if (done == w.n) continue;
    if (auto st = write_all_raw(fd, static_cast<uint64_t>(w.offset) + done,
                                static_cast<const char*>(w.buf) + done, w.n - done);
        !st.is_ok()) {
      return st;
    }
  }
  return core::Status::ok();
}

core::Result<uint64_t> file_size(int fd) {
  uint64_t size = 0;
  if (journal_size(fd, &size)) return size;
  return file_size_raw(fd);
}

core::Status truncate_file(int fd, uint64_t length, const char* what) {
  bool absorbed = false;
  if (auto st = journal_truncate(fd, length, &absorbed); !st.is_ok() || absorbed) return st;
  if (env().truncate(fd, static_cast<off_t>(length)) != 0) return core::Status::system_error(what, errno);
  return core::Status::ok();
}

namespace {

// Asks the kernel for `mask` alone. A look at a file's times (as fstat
// takes) makes the kernel stamp its next write with fine-grained times:
// the inode is then dirtied by every write after each look, and every
// later sync of the file writes the inode too (an I/O more per synced
// commit). False when statx is not to be had.
bool stat_only(int fd, unsigned mask, struct statx* out) {
  return ::statx(fd, "", AT_EMPTY_PATH, mask, out) == 0 && (out->stx_mask & mask) == mask;
}

}  // namespace

core::Result<uint64_t> file_size_raw(int fd) {
  struct statx sx;
  if (stat_only(fd, STATX_SIZE, &sx)) return static_cast<uint64_t>(sx.stx_size);
  struct stat st;
  if (::fstat(fd, &st) != 0) return core::Status::system_error("stat", errno);
  return static_cast<uint64_t>(st.st_size);
}

core::Result<uint64_t> file_links(int fd) {
  struct statx sx;
  if (stat_only(fd, STATX_NLINK, &sx)) return static_cast<uint64_t>(sx.stx_nlink);
  struct stat st;
  if (::fstat(fd, &st) != 0) return core::Status::system_error("stat", errno);
  return static_cast<uint64_t>(st.st_nlink);
}

}  // namespace xbase
