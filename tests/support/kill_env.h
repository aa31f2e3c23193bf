// A file-system seam that ends the process at a chosen call, the way a
// SIGKILL or a power switch would stop a writer part way: every call that
// changes a file (write, sync, truncate, rename, unlink) is counted from
// arm() on, and the one numbered `at` never runs: the process _exit()s
// first, or (torn) writes the first half of it and then exits. Used in a
// forked child (testing_support::SecondProcess); the parent then looks at
// what the files hold.
//
//   KillEnv kill(17, KillEnv::Cut::kTorn);
//   xbase::ScopedEnv use(kill);
//   kill.arm();
//   ... the commit; reaching the end means the commit has fewer calls ...
#pragma once

#include <unistd.h>

#include "xbase/io/env.h"

namespace testing_support {

class KillEnv : public xbase::Env {
 public:
  // The exit code of a process ended by the seam.
  static constexpr int kKilled = 86;
  enum class Cut { kBefore, kTorn };

  KillEnv(int at, Cut cut) : at_(at), cut_(cut) {}
  void arm() { armed_ = true; }
  // Calls counted so far.
  int counted() const { return count_; }

  int open(const char* path, int flags, mode_t mode = 0) override { return base().open(path, flags, mode); }
  int close(int fd) override { return base().close(fd); }
  ssize_t pread(int fd, void* buf, size_t n, off_t offset) override { return base().pread(fd, buf, n, offset); }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (reached()) {
      if (cut_ == Cut::kTorn && n > 1) (void)base().pwrite(fd, buf, n / 2, offset);
      ::_exit(kKilled);
    }
    return base().pwrite(fd, buf, n, offset);
  }
  int sync(int fd, bool data_only) override {
    stop_if_reached();
    return base().sync(fd, data_only);
  }
  int truncate(int fd, off_t length) override {
    stop_if_reached();
    return base().truncate(fd, length);
  }
  int lock(int fd, int cmd, struct flock* fl) override { return base().lock(fd, cmd, fl); }
  int flock(int fd, int op) override { return base().flock(fd, op); }
  int rename(const char* from, const char* to) override {
    stop_if_reached();
    return base().rename(from, to);
  }
  int unlink(const char* path) override {
    stop_if_reached();
    return base().unlink(path);
  }

 private:
  static xbase::Env& base() { return xbase::Env::posix(); }
  // Counts a changing call; true when it is the chosen one.
  bool reached() { return armed_ && ++count_ == at_; }
  void stop_if_reached() {
    if (reached()) ::_exit(kKilled);
  }

  int at_;
  Cut cut_;
  bool armed_ = false;
  int count_ = 0;
};

}  // namespace testing_support
