/*
 * Runs a caller's step over records in batches of kRecordsPerHold under the area's index read
 * lock, letting go of the lock and, where allowed, pausing between batches.
 */
#include "xtarnvik/read_holds.h"

#include <thread>

namespace xtarnvik {

core::Status walk_in_read_holds(xbase::WorkArea& area, const std::function<core::Result<bool>()>& step,
                                BetweenHolds between) {
  // Shared with the lambda: a step answering false ends both the hold and the outer loop.
  bool more = true;
  while (more && !area.eof()) {
    core::Status held = area.with_index_read_lock([&]() -> core::Status {
      for (int n = 0; more && n < kRecordsPerHold && !area.eof(); ++n) {
        core::Result<bool> next = step();
        if (!next) return next.status();
        more = next.value();
      }
      return core::Status::ok();
    });
    if (!held) return held;
    if (between == BetweenHolds::kOthersCommit && more && !area.eof())
      std::this_thread::sleep_for(kPauseBetweenHolds);
  }
  return core::Status::ok();
}

}  // namespace xtarnvik
