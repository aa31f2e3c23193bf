// The rebuild of period records from the register (`RYCZ_KOR`): for a
// range of months (a monthly taxpayer) or one quarter (a quarterly one),
// for every plant of the current enterprise that the plant table holds,
// each month's period record gets the sums of its own entries, and a
// quarter's period record (the record of its last month, of that plant)
// the sums of the quarter's three months. `STATUS` is neither read nor
// written: a closed period is rebuilt and stays closed.
//
// Each period record is recomputed under its lock, all or nothing
// (period_sums.h). A record that stays locked by another station, or that
// cannot be written, is left as it was and named in one message at the
// end; the other periods are rebuilt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "register/session.h"

namespace periods {

// What one run has done so far, shared by all plants and months.
struct RebuildRun {
  int64_t done = 0;   // entries passed (a quarter passes its entries once)
  int64_t total = 0;  // entries of the range, counted before the work
  std::vector<std::string> not_rebuilt;  // periods left as they were
};

// The menu entry.
void RYCZ_KOR(reg::Session& s);

// One month of one plant (`RYCZAL_S`, `ZAZIDOV` and `ZAKLAD` open). False
// when the user stopped the pass or the record could not be appended or
// written; true otherwise, also when the plant is not in the plant table
// (its entries are passed, nothing is written) or the record stayed busy
// (named in `run`). Leaves `ZAZIDOV` selected.
bool _KOREKTA(reg::Session& s, int month, int year, std::string_view zaklad, RebuildRun& run);

// One quarter (months `first` to `last` of `year`) of one plant: the first
// months' records with their own months, the last month's record with the
// whole quarter. False when a month failed or the user stopped.
bool _KOR_KWART(reg::Session& s, int first, int last, int year, std::string_view zaklad,
                RebuildRun& run);

}  // namespace periods
