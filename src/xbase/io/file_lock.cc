#include "xbase/io/file_lock.h"
#include "xbase/io/env.h"
#include "xbase/io/lock_watch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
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
    return core::Status::system_error("lock", errno);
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

// The signal that ends a slice of a wait in the kernel: its handler does
// nothing and is installed without SA_RESTART, so that the lock call
// returns EINTR. A real-time signal nothing else of the system uses.
int slice_signal() {
  static const int sig = [] {
    const int s = SIGRTMIN + 2;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    ::sigaction(s, &sa, nullptr);
    return s;
  }();
  return sig;
}

sigset_t slice_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, slice_signal());
  return set;
}

// Interrupts this thread every `period` while it lives (the first signal
// could come before the lock call sleeps: the next one ends the sleep).
// The thread's signal mask lets the signal in meanwhile and is put back as
// it was found; a signal the timer sent that has not come by the end is
// taken first, so that it ends no call of whoever runs next.
class SliceTimer {
 public:
  explicit SliceTimer(std::chrono::nanoseconds period) {
    const sigset_t set = slice_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, &saved_);
    struct sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = slice_signal();
    ev._sigev_un._tid = ::gettid();
    made_ = ::timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
    if (!made_) return;
    struct itimerspec every;
    std::memset(&every, 0, sizeof every);
    every.it_value.tv_sec = static_cast<time_t>(period.count() / 1000000000);
    every.it_value.tv_nsec = static_cast<long>(period.count() % 1000000000);
    every.it_interval = every.it_value;
    if (::timer_settime(timer_, 0, &every, nullptr) != 0) {
      ::timer_delete(timer_);
      made_ = false;
    }
  }
  ~SliceTimer() {
    if (made_) ::timer_delete(timer_);
    const sigset_t set = slice_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const struct timespec none = {0, 0};
    while (::sigtimedwait(&set, nullptr, &none) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SliceTimer(const SliceTimer&) = delete;
  SliceTimer& operator=(const SliceTimer&) = delete;
  bool made() const { return made_; }

 private:
  sigset_t saved_;
  timer_t timer_{};
  bool made_ = false;
};

// Waits for a lock in the kernel for about `slice` through `blocking` (a
// call that sleeps until the lock is granted, 0, or a signal comes, -1
// with EINTR): true once granted, false when the slice passed first. A
// waiter asleep in the kernel is woken the moment the holder lets go, so
// it takes the lock in the shortest gap (a walk that lets others in
// between its holds); one that tried now and then would come too late for
// such a gap. Without a timer (the system refused one) a pause and `once`
// (a try that does not sleep) stand in for the slice.
template <typename Blocking, typename Once>
core::Result<bool> lock_for(std::chrono::nanoseconds slice, RetryPause& pause, const char* what, Blocking blocking,
                            Once once) {
  if (slice < std::chrono::milliseconds{1}) slice = std::chrono::milliseconds{1};
  const auto until = std::chrono::steady_clock::now() + slice;
  SliceTimer timer(slice);
  if (!timer.made()) {
    pause.take();
    core::Status st = once();
    if (st.code() == core::Status::Code::kLocked) return false;
    if (!st) return st;
    return true;
  }
  for (;;) {
    if (blocking() == 0) return true;
    if (errno != EINTR) return core::Status::system_error(what, errno);
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

// The wait for a lock that a first try found held (LockWait): slices in
// the kernel until it is granted, fails, or the wait is given up.
template <typename Blocking, typename Once>
core::Status wait_granted(std::string_view path, const char* what, Blocking blocking, Once once) {
  LockWait wait(path);
  RetryPause pause;
  for (;;) {
    const core::Result<bool> granted = lock_for(wait.slice(), pause, what, blocking, once);
    if (!granted) return granted.status();
    if (granted.value()) return core::Status::ok();
    if (!wait.go_on()) return wait.given_up();
  }
}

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
  // A lock that is free costs one try.
  if (core::Status st = lock_range(fd, offset, length, mode); st.code() != core::Status::Code::kLocked) return st;
  const struct flock fl = range_of(lock_type(mode), offset, length);
  return wait_granted(
      path, "lock",
      [&] {
        struct flock attempt = fl;
        return env().lock(fd, F_OFD_SETLKW, &attempt);
      },
      [&] { return lock_range(fd, offset, length, mode); });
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
    return core::Status::system_error("flock", errno);
  }
}

core::Status lock_whole_file_wait(int fd, LockMode mode, std::string_view path) {
  if (core::Status st = lock_whole_file(fd, mode); st.code() != core::Status::Code::kLocked) return st;
  const int op = mode == LockMode::kShared ? LOCK_SH : LOCK_EX;
  return wait_granted(
      path, "flock", [&] { return env().flock(fd, op); }, [&] { return lock_whole_file(fd, mode); });
}

}  // namespace xbase
