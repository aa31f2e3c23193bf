// Long read-only walks over an order of a shared table (a month's entries
// summed, a report's lines): the records are read in holds of the index of
// a few hundred records each. Inside a hold the moves do not look at the
// index's header again and nearby records are read together; between holds
// the index is let go, so that other stations' commits go on while the
// walk runs.
#pragma once

#include <chrono>
#include <functional>

#include "core/status.h"
#include "xbase/area/work_area.h"

namespace xtarnvik {

// Records read in one hold: a few milliseconds of work.
inline constexpr int kRecordsPerHold = 500;
// The pause after a hold is let go. A station whose commit waits for the
// index is woken when the hold ends, but the lock goes to whoever asks
// first: without a pause the walk's next hold would nearly always come
// first, and the commit would wait hold after hold.
inline constexpr std::chrono::microseconds kPauseBetweenHolds{50};

// Whether other stations can take the index between two holds: not inside
// a commit across tables (xbase::commit_together), which holds the index
// itself until it ends, so that a pause would only slow the walk down.
enum class BetweenHolds { kOthersCommit, kIndexStaysHeld };

// Calls `step` at each record of `area`, from the one it stands on, until
// `step` answers false, fails, or the area is at its end. `step` reads the
// record and moves the area itself (skip), and it may neither write to the
// table nor wait for the user: other stations' commits wait while a hold
// lasts. The first failure, of a step or of a hold, ends the walk and is
// its result.
core::Status walk_in_read_holds(xbase::WorkArea& area, const std::function<core::Result<bool>()>& step,
                                BetweenHolds between = BetweenHolds::kOthersCommit);

}  // namespace xtarnvik
