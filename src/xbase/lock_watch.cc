#include "xbase/lock_watch.h"

namespace xbase {
namespace {

LockWatch* g_watch = nullptr;

}  // namespace

LockWatch* lock_watch() { return g_watch; }

ScopedLockWatch::ScopedLockWatch(LockWatch& w) : previous_(g_watch) { g_watch = &w; }

ScopedLockWatch::~ScopedLockWatch() { g_watch = previous_; }

}  // namespace xbase
