#include "xbase/io/lock_watch.h"

#include <string>

#include "core/stop_signals.h"
#include "xbase/io/fault.h"

namespace xbase {
namespace {

LockWatch* g_watch = nullptr;

// Set while this thread runs a call of the watch: a wait inside it is not
// told to the watch that is busy with the one before. Per thread, as the
// waits are.
thread_local bool t_in_watch = false;

class InWatch {
 public:
  InWatch() { t_in_watch = true; }
  ~InWatch() { t_in_watch = false; }
  InWatch(const InWatch&) = delete;
  InWatch& operator=(const InWatch&) = delete;
};

// How often a wait, once told, asks the watch and looks for a stop signal:
// how soon it hears of Esc.
constexpr std::chrono::milliseconds kWatchedSlice{50};

}  // namespace

LockWatch* lock_watch() { return g_watch; }

ScopedLockWatch::ScopedLockWatch(LockWatch& w) : previous_(g_watch) { g_watch = &w; }

ScopedLockWatch::~ScopedLockWatch() { g_watch = previous_; }

// How a wait keeps its promises, for waits in the kernel and tries with
// pauses alike: told_from_ is the end of the unseen moment. Before it,
// slice() lets a try sleep up to it and go_on() answers yes without asking
// the watch; the first go_on() past it tells the watch (told_), and from
// then on every slice is kWatchedSlice and every go_on() asks the watch;
// the destructor tells the end of a told wait, whichever way it ended. The
// stop signal is looked for first in every go_on(), also before the
// moment and with no watch: a program asked to stop that meets a held lock
// gives the wait up at once. The watch is taken when the wait starts
// (none while this thread is inside a call of the watch: InWatch), so the
// three calls it gets belong to one wait.
LockWait::LockWait(std::string_view path)
    : path_(path),
      watch_(t_in_watch ? nullptr : g_watch),
      told_from_(std::chrono::steady_clock::now() + kLockWaitMoment) {}

LockWait::~LockWait() {
  if (!told_) return;
  InWatch in;
  watch_->wait_over();
}

bool LockWait::go_on() {
  if (const int sig = core::stop_signal(); sig != 0) {
    stopped_by_ = sig;
    return false;
  }
  if (watch_ == nullptr) return true;
  InWatch in;
  if (!told_) {
    if (std::chrono::steady_clock::now() < told_from_) return true;
    watch_->waiting(path_);
    told_ = true;
  }
  return watch_->keep_waiting();
}

std::chrono::nanoseconds LockWait::slice() const {
  const auto now = std::chrono::steady_clock::now();
  if (!told_ && now < told_from_) return told_from_ - now;
  return kWatchedSlice;
}

core::Status LockWait::given_up() const {
  core::Cause cause;
  cause.file = path_;
  if (stopped_by_ != 0) {
    cause.at = static_cast<uint64_t>(stopped_by_);
    return fault_status(core::Status::Code::kCancelled, Fault::kLockWaitStopped,
                        path_ + ": the wait for a lock another holder keeps was ended by signal " +
                            std::to_string(stopped_by_),
                        std::move(cause));
  }
  return fault_status(core::Status::Code::kCancelled, Fault::kLockWaitGivenUp,
                      path_ + ": the wait for a lock another station holds was given up", std::move(cause));
}

}  // namespace xbase
