#include "xbase/file_lock.h"
#include "xbase/env.h"
#include "xbase/lock_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/file.h>
#include <unistd.h>

namespace xbase {
namespace {

struct flock range_of(short type, uint64_t offset, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for OFD locks
  return fl;
}

// One fcntl lock call on `fl` (F_OFD_GETLK fills it in).
core::Status range_op(int fd, int cmd, struct flock* fl) {
  for (;;) {
    if (env().lock(fd, cmd, fl) == 0) return core::Status::ok();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) {
      return core::Status::locked("byte range " + std::to_string(fl->l_start) + " is locked");
    }
    return core::Status::io(std::string("lock: ") + core::errno_text(errno));
  }
}

core::Status range_op(int fd, int cmd, short type, uint64_t offset, uint64_t length) {
  struct flock fl = range_of(type, offset, length);
  return range_op(fd, cmd, &fl);
}

// Calls `attempt` again and again, with a growing pause, while it returns
// Status::locked, until `wait` has passed. An attempt that clears
// `*may_give_up` is tried again whatever the time: the lock it met was let go
// meanwhile.
template <typename Attempt>
core::Status patiently(std::chrono::milliseconds wait, Attempt attempt) {
  const auto until = std::chrono::steady_clock::now() + wait;
  RetryPause pause;
  for (;;) {
    bool may_give_up = true;
    core::Status st = attempt(&may_give_up);
    if (st.code() != core::Status::Code::kLocked) return st;
    if (may_give_up && std::chrono::steady_clock::now() >= until) return st;
    pause.take();
  }
}

short lock_type(LockMode mode) { return mode == LockMode::kShared ? F_RDLCK : F_WRLCK; }

}  // namespace

void RetryPause::take() {
  std::this_thread::sleep_for(next_);
  next_ = std::min(next_ * 2, std::chrono::milliseconds{20});
}

core::Status lock_range(int fd, uint64_t offset, uint64_t length, LockMode mode) {
  return range_op(fd, F_OFD_SETLK, lock_type(mode), offset, length);
}

core::Status lock_range_wait(int fd, uint64_t offset, uint64_t length, LockMode mode,
                             std::string_view path) {
  LockWatch* watch = lock_watch();
  // A wait inside the watch's own work (none is expected) is not told again.
  static bool watching = false;
  if (watch == nullptr || watching) return range_op(fd, F_OFD_SETLKW, lock_type(mode), offset, length);
  core::Status st = lock_range(fd, offset, length, mode);
  if (st.code() != core::Status::Code::kLocked) return st;
  // Tries at growing pauses instead of one sleep in the kernel, which
  // nothing but the lock's release would end: unseen for a moment, then
  // told, and given up when the watch says so.
  const auto told_from = std::chrono::steady_clock::now() + kLockWaitMoment;
  bool told = false;
  RetryPause pause;
  for (;;) {
    pause.take();
    st = lock_range(fd, offset, length, mode);
    if (st.code() != core::Status::Code::kLocked) break;
    if (!told && std::chrono::steady_clock::now() < told_from) continue;
    watching = true;
    if (!told) watch->waiting(path);
    told = true;
    const bool go_on = watch->keep_waiting();
    watching = false;
    if (!go_on) {
      st = lock_wait_given_up(path);
      break;
    }
  }
  if (told) {
    watching = true;
    watch->wait_over();
    watching = false;
  }
  return st;
}

core::Status unlock_range(int fd, uint64_t offset, uint64_t length) {
  return range_op(fd, F_OFD_SETLK, F_UNLCK, offset, length);
}

core::Status lock_range_patient(int fd, uint64_t offset, uint64_t length, LockMode mode,
                                std::chrono::milliseconds wait) {
  return patiently(wait, [&](bool*) { return lock_range(fd, offset, length, mode); });
}

core::Status hold_out_others(int fd, uint64_t offset, std::chrono::milliseconds wait, bool* held) {
  *held = false;
  return patiently(wait, [&](bool* may_give_up) {
    core::Status st = lock_range(fd, offset, 1, LockMode::kExclusive);
    if (st) *held = true;
    if (st.code() != core::Status::Code::kLocked) return st;
    struct flock fl = range_of(F_WRLCK, offset, 1);
    core::Status asked = range_op(fd, F_OFD_GETLK, &fl);
    if (!asked) return asked;
    if (fl.l_type == F_UNLCK) {
      *may_give_up = false;
    } else if (fl.l_pid == -1) {
      return core::Status::ok();  // an open file description's lock reports no process: this system's
    }
    return st;
  });
}

core::Result<bool> byte_locked_elsewhere(int fd, uint64_t offset) {
  struct flock fl = range_of(F_WRLCK, offset, 1);
  if (core::Status asked = range_op(fd, F_OFD_GETLK, &fl); !asked) return asked;
  return fl.l_type != F_UNLCK;
}

core::Status lock_whole_file(int fd, LockMode mode) {
  int op = (mode == LockMode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (;;) {
    if (env().flock(fd, op) == 0) return core::Status::ok();
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return core::Status::locked("file is in use");
    return core::Status::io(std::string("flock: ") + core::errno_text(errno));
  }
}

}  // namespace xbase
