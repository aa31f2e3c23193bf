// Who is told when a wait for another station's lock goes on.
//
// A lock another open file holds is normally let go within milliseconds
// (a commit, a page read). But the other station may be stopped (a paused
// virtual machine, a laptop asleep on a network share) and keep it for
// hours. The table layer cannot tell the user, and must not wait unseen:
// the program installs a LockWatch (ScopedLockWatch), and every wait for a
// lock (lock_range_wait(), file_lock.h) that lasts longer than
// kLockWaitMoment tells it what it waits for and asks it, between tries,
// whether to go on. A watch that says no makes the wait end in
// Status::cancelled: nothing was locked, and the operation that asked for
// the lock fails as on any other refusal, having written nothing.
//
// Without a watch (tools, the generator, tests that want it so) a wait
// sleeps in the kernel until the lock is granted, as the system call does.
// With one, a lock that is free costs one try, as it always did, and a
// wait sleeps in the kernel too, in slices a timer signal ends (the
// moment, then 50 ms between looks of the watch): queued there, it takes
// the lock the moment it is let go, however short the gap (a walk that
// lets other stations in between its holds of the index), which tries
// now and then would miss.
#pragma once

#include <chrono>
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

// The failure of a wait for `path`'s lock that the watch gave up.
core::Status lock_wait_given_up(std::string_view path);

// Installs a watch for the life of the scope; the previous one comes back
// when it ends. Not thread-safe: install before the work starts.
class ScopedLockWatch {
 public:
  explicit ScopedLockWatch(LockWatch& w);
  ~ScopedLockWatch();
  ScopedLockWatch(const ScopedLockWatch&) = delete;
  ScopedLockWatch& operator=(const ScopedLockWatch&) = delete;

 private:
  LockWatch* previous_;
};

}  // namespace xbase
