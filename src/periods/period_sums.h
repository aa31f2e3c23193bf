// A period record's totals computed afresh from the register entries, and
// their writing under the period record's lock.
//
// Which entries feed which total is the register's rule (register/totals.h):
// revenue entries the revenue columns, deductions from revenue ("o") the
// deduction columns, deductions from tax ("z") `ODL_PODAT` with their
// `PRZYCH_1`; tax due, tax after deductions and stock-taking entries
// nothing.
//
// Why the sums are taken under locks. The register's entry operations book
// an entry into its period record while they hold the entry's record lock:
// adding, editing and deleting lock the entry, change it, lock the period
// record, add the change and only then let the entry go. So, while we hold
// the period record's lock, an entry that nobody else holds locked is
// either booked already or will be booked after us (its station waits for
// the period record). An entry that another station holds locked may be
// written but not yet booked: its amounts would then count twice, once in
// our sum and once in the station's change. The sum therefore locks each
// entry for the moment it reads it (one attempt); when one is held by
// another station the period's lock is let go and the whole period is
// tried again after a pause, as many times as the session's lock retry
// says. A period that stays busy is left as it was. When no other station
// holds any entry, the register's file lock does the same for the whole
// pass at the cost of one lock (the caller must hold no lock of its own on
// the register: the file lock is let go with every lock of the area).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "register/totals.h"
#include "xbase/work_area.h"
#include "xtarnvik/base_context.h"

namespace periods {

// The entries of one enterprise and plant over months `first` to `last` of
// one year (a month: first == last; a quarter: its three months).
struct Months {
  std::string przeds;
  std::string zaklad;
  int year = 0;
  int first = 0;
  int last = 0;
};

// Called after each entry passed; false: the user asked to stop.
using EntryHook = std::function<bool()>;

enum class Pass {
  kDone,     // every entry of the months added
  kBusy,     // an entry is held locked by another station (probe only)
  kStopped,  // the hook asked to stop
  kError,    // the table could not be read
};

// Adds the entries of `m` to `sums`, month by month along the register's
// first order (a seek of each month's period key, then forward while the
// enterprise, plant and revenue month match). With `probe` each entry is
// locked while it is read (see above). `zazidov` is left in its first
// order without scopes.
Pass add_entries(xbase::WorkArea& zazidov, const Months& m, bool probe, reg::PeriodTotals& sums,
                 const EntryHook& hook);

// What a recomputation writes into the period record.
struct Write {
  bool odl_podat = true;             // `ODL_PODAT` too (the rebuild), or not (the close)
  std::optional<int> status;         // `STATUS` set in the same write (the close)
};

enum class Outcome {
  kWritten,  // the record holds the sums of its entries
  kBusy,     // the record or one of its entries stayed locked by another station
  kFailed,   // the record could not be appended or written
  kStopped,  // the user stopped the pass
};

// Recomputes the period record of month `m.last` of `m.year` (appended when
// missing) from the entries of `m`: locks the record, sums the entries
// under that lock, replaces the amounts (and `STATUS`, when asked) in one
// write, unlocks. All or nothing: on any other outcome than kWritten the
// record is as it was. `zazidov` and `ryczal_s` are open shared.
Outcome recompute_period(xtarnvik::BaseContext& ctx, xbase::WorkArea& zazidov,
                         xbase::WorkArea& ryczal_s, const Months& m, const Write& what,
                         const EntryHook& hook);

// Replaces the amounts of the current period record, which the caller has
// locked, with `totals` (and `STATUS` when given) in one commit; when a
// value does not fit or the write fails the record keeps what it held.
core::Status replace_period(xbase::WorkArea& ryczal_s, const reg::PeriodTotals& totals,
                            const Write& what);

// "marzec 2024" (the month's name from `tab_mies`), with ", zakl`ad 1"
// when a plant is given: how messages name a period.
std::string period_name(const std::array<std::string, 12>& tab_mies, int year, int month,
                        std::string_view zaklad = "");

}  // namespace periods
