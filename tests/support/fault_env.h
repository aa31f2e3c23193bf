// A file-system seam for tests: passes every call to the real file system
// and makes chosen calls on chosen files fail, as a full disk or a broken
// share would. Install it with xbase::ScopedEnv.
//
//   FaultEnv faults;
//   xbase::ScopedEnv use(faults);
//   faults.fail(FaultEnv::Op::kWrite, "ZAZIDOV.DBF", 1);   // the next write fails
#pragma once

#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "xbase/io/env.h"

namespace testing_support {

class FaultEnv : public xbase::Env {
 public:
  enum class Op { kOpen, kClose, kRead, kWrite, kSync, kTruncate, kLock, kFlock, kRename, kUnlink };

  // Fails the nth call (1 = the next one) of `op` on a file whose name ends
  // with `suffix` (ASCII case ignored) with errno `err`; with `sticky` that
  // call and every later one fail.
  void fail(Op op, std::string suffix, int nth, int err = ENOSPC, bool sticky = false) {
    rules_.push_back(Rule{op, std::move(suffix), nth, err, sticky, 0});
  }
  void clear() { rules_.clear(); }
  // Failures injected so far.
  int injected() const { return injected_; }

  int open(const char* path, int flags, mode_t mode = 0) override {
    if (int e = check(Op::kOpen, path)) return set(e);
    int fd = base().open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  int close(int fd) override {
    std::string p = path_of(fd);
    paths_.erase(fd);
    int r = base().close(fd);
    if (int e = check(Op::kClose, p)) return set(e);
    return r;
  }
  ssize_t pread(int fd, void* buf, size_t n, off_t offset) override {
    if (int e = check(Op::kRead, path_of(fd))) return set(e);
    return base().pread(fd, buf, n, offset);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (int e = check(Op::kWrite, path_of(fd))) return set(e);
    return base().pwrite(fd, buf, n, offset);
  }
  int sync(int fd, bool data_only) override {
    if (int e = check(Op::kSync, path_of(fd))) return set(e);
    return base().sync(fd, data_only);
  }
  int truncate(int fd, off_t length) override {
    if (int e = check(Op::kTruncate, path_of(fd))) return set(e);
    return base().truncate(fd, length);
  }
  int lock(int fd, int cmd, struct flock* fl) override {
    if (int e = check(Op::kLock, path_of(fd))) return set(e);
    return base().lock(fd, cmd, fl);
  }
  int flock(int fd, int op) override {
    if (int e = check(Op::kFlock, path_of(fd))) return set(e);
    return base().flock(fd, op);
  }
  int rename(const char* from, const char* to) override {
    if (int e = check(Op::kRename, to)) return set(e);
    return base().rename(from, to);
  }
  int unlink(const char* path) override {
    if (int e = check(Op::kUnlink, path)) return set(e);
    return base().unlink(path);
  }

 private:
  struct Rule {
    Op op;
    std::string suffix;
    int nth;
    int err;
    bool sticky;
    int seen;
  };

  static xbase::Env& base() { return xbase::Env::posix(); }
  static int set(int e) {
    errno = e;
    return -1;
  }
  static bool ends_with_nocase(const std::string& s, const std::string& suffix) {
    return suffix.size() <= s.size() && core::ascii_iequal(s.substr(s.size() - suffix.size()), suffix);
  }
  // Files opened before the seam was installed are named by the kernel.
  std::string path_of(int fd) const {
    auto it = paths_.find(fd);
    if (it != paths_.end()) return it->second;
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // The errno to fail this call with, or 0 to let it through.
  int check(Op op, const std::string& path) {
    for (Rule& r : rules_) {
      if (r.op != op || !ends_with_nocase(path, r.suffix)) continue;
      ++r.seen;
      if (r.seen == r.nth || (r.sticky && r.seen > r.nth)) {
        ++injected_;
        return r.err;
      }
    }
    return 0;
  }

  std::vector<Rule> rules_;
  std::map<int, std::string> paths_;
  int injected_ = 0;
};

}  // namespace testing_support
