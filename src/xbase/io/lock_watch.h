// Who is told when a wait for another holder's lock goes on.
//
// A lock another station holds is normally let go within milliseconds, but
// that station may be stopped and keep it for hours; the table layer
// cannot tell the user, and must not wait unseen. The program installs a
// LockWatch (ScopedLockWatch), and every wait for another holder's lock
// (the table layer's, file_lock.h, and the table services' tries) is a
// LockWait, which promises:
//  * the watch hears nothing of a lock granted within kLockWaitMoment;
//  * past it, the watch hears waiting() once, is asked keep_waiting()
//    between tries, and hears wait_over() once when the wait ends,
//    whichever way it ends;
//  * a watch that says no, or a stop signal the program caught
//    (core/stop_signals.h; watch or none, within the moment too), ends the
//    wait in Status::cancelled with nothing locked: the operation that
//    asked for the lock fails as on any other refusal.
//
// Threads: the watch is called on the thread that waits (threads that wait
// at once call it at once); a LockWait is its thread's own.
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

// One wait for `path`'s lock, made at its first refused try; its end (the
// object's) is the wait's end. The one who waits:
//   LockWait wait(path);
//   for (;;) {
//     try the lock (a try that sleeps sleeps at most wait.slice());
//     granted: done; failed otherwise than refused: that failure;
//     if (!wait.go_on()) return wait.given_up();
//   }
// A wait that the watch's own work meets while the watch is asked (none is
// expected) is not told to it again.
class LockWait {
 public:
  explicit LockWait(std::string_view path);
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // After a refused try: whether to try again. False once the watch gives
  // the wait up or a stop signal has come; given_up() is then its failure.
  bool go_on();
  // How long the next try may sleep for the lock before go_on() is asked:
  // short enough that the watch is told on time and a give-up is heard
  // soon.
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
