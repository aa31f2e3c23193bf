// Who is told when a wait for another holder's lock goes on, and the one
// way every such wait goes.
//
// A lock another open file holds is normally let go within milliseconds,
// but the other station may be stopped and keep it for hours. The table
// layer cannot tell the user, and must not wait unseen: the program
// installs a LockWatch (ScopedLockWatch), and every wait for a lock
// (lock_range_wait() and lock_whole_file_wait(), file_lock.h, and the
// tries of the table services) is a LockWait: once it has lasted
// kLockWaitMoment it tells the watch what it waits for, asks it between
// tries whether to go on, and tells it when the wait is over, however the
// wait ends. A watch that says no ends the wait in Status::cancelled, and
// so does a stop signal the program caught (core/stop_signals.h), watch or
// none: nothing was locked, and the operation that asked for the lock
// fails as on any other refusal, having written nothing.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/status.h"

namespace xbase {

// How long a wait goes unseen.
inline constexpr std::chrono::milliseconds kLockWaitMoment{500};

class LockWatch {
 public:
  virtual ~LockWatch() = default;
  // A wait has lasted kLockWaitMoment. `path` is the file whose lock is
  // held elsewhere (empty when the waiter did not name it).
  virtual void waiting(std::string_view path) = 0;
  // Asked between tries once waiting() was called: false gives the wait up.
  virtual bool keep_waiting() = 0;
  // The wait that waiting() announced is over (granted, given up, failed).
  virtual void wait_over() = 0;
};

// The watch in force (nullptr: none).
LockWatch* lock_watch();

// Installs a watch, for every thread, for the life of the scope; the
// previous one comes back when it ends. Install before the work starts.
class ScopedLockWatch {
 public:
  explicit ScopedLockWatch(LockWatch& w);
  ~ScopedLockWatch();
  ScopedLockWatch(const ScopedLockWatch&) = delete;
  ScopedLockWatch& operator=(const ScopedLockWatch&) = delete;

 private:
  LockWatch* previous_;
};

// One wait for `path`'s lock, from its first refused try to its end (the
// object's end). A wait that the watch's own work meets while the watch is
// asked (none is expected) is not told to it again.
class LockWait {
 public:
  explicit LockWait(std::string_view path);
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // After a refused try: whether to try again. False once the watch gives
  // the wait up or a stop signal has come; given_up() is then its failure.
  bool go_on();
  // How long the next try may sleep for the lock before go_on() is asked.
  std::chrono::nanoseconds slice() const;
  // The failure of a wait that go_on() ended: Status::cancelled, its cause
  // Fault::kLockWaitGivenUp or kLockWaitStopped (the signal in `at`), the
  // file in `file`.
  core::Status given_up() const;

 private:
  std::string path_;
  LockWatch* watch_;
  std::chrono::steady_clock::time_point told_from_;
  bool told_ = false;
  int stopped_by_ = 0;
};

}  // namespace xbase
