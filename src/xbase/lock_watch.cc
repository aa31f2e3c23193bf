/*
 * Holds the watch in force in one process-wide pointer, which ScopedLockWatch swaps in and puts
 * back, and builds the status of an abandoned wait.
 */
#include "xbase/lock_watch.h"

#include <string>

namespace xbase {
namespace {

LockWatch* g_watch = nullptr;

}  // namespace

LockWatch* lock_watch() { return g_watch; }

core::Status lock_wait_given_up(std::string_view path) {
  return core::Status::cancelled(std::string(path) + ": the wait for a lock another station holds was given up");
}

// The previous watch is kept so that nested scopes, ended in reverse order, each restore the one
// before.
ScopedLockWatch::ScopedLockWatch(LockWatch& w) : previous_(g_watch) { g_watch = &w; }

ScopedLockWatch::~ScopedLockWatch() { g_watch = previous_; }

}  // namespace xbase
