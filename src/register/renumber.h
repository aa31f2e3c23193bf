// Renumbering of the entries of one period: `RYCZ_PRZENUM` (menu entry:
// choose a month or quarter, refuse a closed one, work out the start number
// that continues the year's numbering) and `PRZENUMERUJ` (numbers the
// entries of the register's current range in the order revenue date,
// kind (stock-taking first), document number, order of creation).
#pragma once

#include "register/session.h"
#include "xbase/area/work_area.h"

namespace reg {

// The start number for a period whose first month is `month` of `year`:
// one more than the `LP` of the entry just before the period in the
// register's first order when it belongs to the same enterprise, plant and
// year; 1 otherwise. Moves the record pointer of `zazidov` (no scopes set).
int renumber_start(Session& s, xbase::WorkArea& zazidov, int year, int month);

// The start number for the range the register browse shows (the browsed
// month, or the quarter holding it), worked out as renumber_start does.
// Keeps the browse's scopes and record pointer.
int browsed_range_start(Session& s, xbase::WorkArea& zazidov);

// How a run of PRZENUMERUJ ended.
enum class RenumberOutcome {
  kNotRun, kComplete, kStoppedByUser, kLimitReached, kPeriodClosed, kFailed };

// PRZENUMERUJ: asks for the start number (`nr_pocz` offered), locks the
// whole register table and the period record `RYCZAL_S` stands on (the
// range's period: the callers position it), and numbers the entries of the
// selected `ZAZIDOV` range from it, up to 99999, in batches that are each
// one commit. The completion message follows a complete run only (when
// `p_query` is above 2); a run stopped by the user or by the limit says so,
// a period another station closed meanwhile stops it without a word, and a
// number that cannot be written stops the run with the table layer's
// message. The temporary order's file is erased in every case.
RenumberOutcome PRZENUMERUJ(Session& s, int nr_pocz);

// RYCZ_PRZENUM: the menu entry.
void RYCZ_PRZENUM(Session& s);

// Whether the period record `ryczal_s` stands on was left marked by a
// renumbering cut off part way (its numbers may stand twice), and no
// other station is renumbering the period now (a running renumbering
// holds the record locked: one try tells).
bool renumbering_cut_off(Session& s, xbase::WorkArea& ryczal_s);

// Tells the user that the period's renumbering was cut off and asks
// whether to renumber it now (yes preselected); true for yes.
bool offer_renumbering(Session& s);

}  // namespace reg
