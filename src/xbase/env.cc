#include "xbase/env.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "xbase/read_ring.h"

namespace xbase {
namespace {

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
};

Env* current = nullptr;

}  // namespace

void Env::pread_many(int fd, Read* reads, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Read& r = reads[i];
    do {
      r.done = pread(fd, r.buf, r.n, r.offset);
    } while (r.done < 0 && errno == EINTR);
    r.error = r.done < 0 ? errno : 0;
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
