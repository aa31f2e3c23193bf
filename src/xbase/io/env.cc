/*
 * Routes the table layer's file calls to the system calls through a process-wide Env, which a
 * ScopedEnv swaps for the scope's life and then restores. The base Env's batch calls make one
 * pread or pwrite per item, retrying on EINTR and storing each item's result and errno. The POSIX
 * Env sends read batches to the submission ring, falling back to the base loop when that declines,
 * and joins adjacent writes into one pwritev each.
 */
#include "xbase/io/env.h"

#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/file_lookup.h"
#include "xbase/io/read_ring.h"

namespace xbase {
namespace {

// The most writes one pwritev carries; a longer adjacent run is split, and the next run starts
// where this one stopped.
constexpr size_t kRunMax = 64;

class PosixEnv final : public Env {
 public:
  int open(const char* path, int flags, mode_t mode = 0) override { return ::open(path, flags, mode); }
  int close(int fd) override { return ::close(fd); }
  ssize_t pread(int fd, void* buf, size_t n, off_t offset) override {
    return ::pread(fd, buf, n, offset);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    return ::pwrite(fd, buf, n, offset);
  }
  int sync(int fd, bool data_only) override { return data_only ? ::fdatasync(fd) : ::fsync(fd); }
  int truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int lock(int fd, int cmd, struct flock* fl) override { return ::fcntl(fd, cmd, fl); }
  int flock(int fd, int op) override { return ::flock(fd, op); }
  int rename(const char* from, const char* to) override { return std::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  void pread_many(int fd, Read* reads, size_t count) override {
    if (!read_ring_batch(fd, reads, count)) Env::pread_many(fd, reads, count);
  }
  // Writes to places next to each other go out as one pwritev(). (Not
  // through the submission ring: buffered writes the kernel cannot finish
  // at once go to a worker thread, and cost more than the calls they save.)
  void pwrite_many(int fd, Write* writes, size_t count) override;
};

// Null means the POSIX Env is in force; ScopedEnv sets and restores this.
Env* current = nullptr;

}  // namespace

void Env::pread_many(int fd, Read* reads, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Read& r = reads[i];
    do {
      r.done = pread(fd, r.buf, r.n, r.offset);
    } while (r.done < 0 && errno == EINTR);
    // Any failure other than EINTR leaves done at -1 and error at its errno, and the loop goes on
    // to the next read.
    r.error = r.done < 0 ? errno : 0;
  }
}

core::Result<std::vector<std::string>> Env::directory_names(const std::string& dir) {
  return core::directory_names(dir);
}

void Env::pwrite_many(int fd, Write* writes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Write& w = writes[i];
    do {
      w.done = pwrite(fd, w.buf, w.n, w.offset);
    } while (w.done < 0 && errno == EINTR);
    w.error = w.done < 0 ? errno : 0;
  }
}

void PosixEnv::pwrite_many(int fd, Write* writes, size_t count) {
  // Runs are found in the order of the offsets (mostly the order given).
  auto before = [](const Write& a, const Write& b) { return a.offset < b.offset; };
  std::vector<Write*> order;
  // Sorted input is walked in place; otherwise sorted pointers leave the caller's array in its
  // order, so each result lands in its own item.
  if (!std::is_sorted(writes, writes + count, before)) {
    order.resize(count);
    for (size_t i = 0; i < count; ++i) order[i] = &writes[i];
    std::sort(order.begin(), order.end(), [&](const Write* a, const Write* b) { return before(*a, *b); });
  }
  auto at = [&](size_t i) -> Write* { return order.empty() ? &writes[i] : order[i]; };
  iovec iov[kRunMax];
  for (size_t first = 0; first < count;) {
    size_t end = first + 1;
    off_t next = at(first)->offset + static_cast<off_t>(at(first)->n);
    // Writes at 0 (100 bytes), 100 (50) and 200 form two runs, 0 to 150 and 200 on, because
    // nothing starts at 150.
    while (end < count && end - first < kRunMax && at(end)->offset == next) {
      next += static_cast<off_t>(at(end)->n);
      ++end;
    }
    for (size_t i = first; i < end; ++i) iov[i - first] = {const_cast<void*>(at(i)->buf), at(i)->n};
    ssize_t r;
    do {
      r = ::pwritev(fd, iov, static_cast<int>(end - first), at(first)->offset);
    } while (r < 0 && errno == EINTR);
    const int error = r < 0 ? errno : 0;
    // A short run: each write tells what of it reached the file.
    size_t left = r < 0 ? 0 : static_cast<size_t>(r);
    for (size_t i = first; i < end; ++i) {
      Write& w = *at(i);
      if (r < 0) {
        w.done = -1;
        w.error = error;
        continue;
      }
      // Written bytes are shared out in offset order: with 150 written for two 100-byte writes,
      // the first gets 100 and the second 50.
      w.done = static_cast<ssize_t>(std::min(left, w.n));
      w.error = 0;
      left -= static_cast<size_t>(w.done);
    }
    first = end;
  }
}

Env& Env::posix() {
  static PosixEnv e;
  return e;
}

Env& env() { return current ? *current : Env::posix(); }

ScopedEnv::ScopedEnv(Env& e) : previous_(current) { current = &e; }
ScopedEnv::~ScopedEnv() { current = previous_; }

}  // namespace xbase
