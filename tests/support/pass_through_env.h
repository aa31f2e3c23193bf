// A file-system seam for tests that change one or two calls: every call
// goes to the real file system unless a subclass overrides it.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

#include "core/ascii.h"
#include "xbase/io/env.h"

namespace testing_support {

class PassThroughEnv : public xbase::Env {
 public:
  int open(const char* path, int flags, mode_t mode = 0) override { return posix().open(path, flags, mode); }
  int close(int fd) override { return posix().close(fd); }
  ssize_t pread(int fd, void* buf, size_t n, off_t offset) override { return posix().pread(fd, buf, n, offset); }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    return posix().pwrite(fd, buf, n, offset);
  }
  int sync(int fd, bool data_only) override { return posix().sync(fd, data_only); }
  int truncate(int fd, off_t length) override { return posix().truncate(fd, length); }
  int lock(int fd, int cmd, struct flock* fl) override { return posix().lock(fd, cmd, fl); }
  int flock(int fd, int op) override { return posix().flock(fd, op); }
  int rename(const char* from, const char* to) override { return posix().rename(from, to); }
  int unlink(const char* path) override { return posix().unlink(path); }

 protected:
  static Env& posix() { return Env::posix(); }
  // Whether `fd` is open on a .DBF table (ASCII case ignored).
  static bool is_table(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 4 && core::ascii_iequal(std::string_view(buf + n - 4, 4), ".dbf");
  }
};

}  // namespace testing_support
