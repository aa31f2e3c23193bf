#include "xbase/env.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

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
};

Env* current = nullptr;

}  // namespace

Env& Env::posix() {
  static PosixEnv e;
  return e;
}

Env& env() { return current ? *current : Env::posix(); }

ScopedEnv::ScopedEnv(Env& e) : previous_(current) { current = &e; }
ScopedEnv::~ScopedEnv() { current = previous_; }

}  // namespace xbase
