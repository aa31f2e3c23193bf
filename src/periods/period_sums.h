// A period record's totals computed afresh from the register entries, and
// their writing under the period record's lock.
//
// Which entries feed which total is the register's rule (register/totals.h):
// revenue entries the revenue columns, deductions from revenue ("o") the
// deduction columns, deductions from tax ("z") `ODL_PODAT` with their
// `PRZYCH_1`; tax due, tax after deductions and stock-taking entries
// nothing.
//
// How the sums stay right beside other stations. Every place that books
// writes an entry and moves its period record's totals as one commit, under
// the period record's lock (register/booking.h). So the recomputation locks
// the period record (no booking of the period runs meanwhile) and sums the
// entries and writes the record inside one commit of the two tables: the
// entries it reads are exactly those whose bookings the record holds, and
// a kill leaves the record as it was or as it became, never half written.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "register/totals.h"
#include "xbase/area/work_area.h"
#include "xtarnvik/base_context.h"
#include "xtarnvik/read_holds.h"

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
  kStopped,  // the hook asked to stop
  kError,    // the table could not be read
};

// Adds the entries of `m` to `sums`, month by month along the register's
// first order (a seek of each month's period key, then forward while the
// enterprise, plant and revenue month match), read in holds of the index
// (xtarnvik/read_holds.h): the hook runs inside one and must not wait for
// the user. Inside a commit across tables, which keeps the index held,
// `between` says so. `zazidov` is left in its first order without scopes.
Pass add_entries(xbase::WorkArea& zazidov, const Months& m, reg::PeriodTotals& sums,
                 const EntryHook& hook, xtarnvik::BetweenHolds between);

// What a recomputation writes into the period record.
struct Write {
  bool odl_podat = true;             // `ODL_PODAT` too (the rebuild), or not (the close)
  std::optional<int> status;         // `STATUS` set in the same write (the close)
};

enum class Outcome {
  kWritten,  // the record holds the sums of its entries
  kBusy,     // the record stayed locked by another station
  kFailed,   // the record could not be appended or written
  kStopped,  // the user stopped the pass
};

// Recomputes the period record of month `m.last` of `m.year` (appended when
// missing) from the entries of `m`: locks the record (tried again after a
// pause while another station holds it, as the session's lock retry says),
// then sums the entries and replaces the amounts (and `STATUS`, when asked)
// as one commit, unlocks. All or nothing: on any other outcome than
// kWritten the record is as it was. `zazidov` and `ryczal_s` are open
// shared; the hook must not wait for the user.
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
