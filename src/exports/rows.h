// The rows exchange table `EPWIERSZ` of the Kervil export (its layouts in
// exchange/jpk_exchange.h): one record per revenue entry whose revenue date
// lies in the reporting period, in the register's order, written into the
// JPK work directory for the generator.
//
// Amounts go to the field of their column's rate for the year (the rate
// table `RYCZ_STA`; of two columns with one rate the higher one counts).
// An amount that no field takes (its rate has none, or the year has no
// rates) is an error of the entry in both layouts: the file would misstate
// the revenue. Entries of the other kinds (the program's deductions, tax
// and stock-taking) are not revenue and make no row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "register/session.h"
#include "exchange/jpk_exchange.h"
#include "xbase/area/work_area.h"
#include "xveldra/jpk_steps.h"

namespace exports {

using RowsLayout = exchange::JpkRows;

// The layout of a reporting period by the year of its first day.
RowsLayout layout_of(const core::Date& first_day);

// DAJ_PRZYCH: the amount of the `ZAZIDOV` record `entry` in the rate column
// whose rate for `year` equals `rate` (the highest such column); 0 when the
// year has no record in `rycz_sta` or no column has that rate. Without a
// year, the year of the working date `pik_year`. Moves `rycz_sta` to the
// year's record.
core::Decimal DAJ_PRZYCH(xbase::WorkArea& rycz_sta, const xbase::WorkArea& entry,
                         const core::Decimal& rate, std::optional<int> year, int pik_year);

// What a row builder did besides its answer.
struct RowsOutcome {
  int rows = 0;              // records appended
  int revenue_entries = 0;   // revenue entries of the period seen
};

// B_EPWIERSZ / B_EPWIER22: create the table and fill it from the register
// (the JPK table set open). False only when the table could not be made
// (`ok_dok` false as well) or the user interrupted; a failed check of an
// entry clears `ok_dok` only. The table is closed when they return.
bool B_EPWIERSZ(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, bool& ok_dok, RowsOutcome* outcome = nullptr);
bool B_EPWIER22(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, bool& ok_dok, RowsOutcome* outcome = nullptr);

}  // namespace exports
