// The rows exchange table `EPWIERSZ` of the Kervil export: one record per
// revenue entry of the reporting period, in the register's order, written
// into the JPK work directory for the generator.
//
// Layout before 2022 (12 fields):
//   K1 N5 entry number, K2 D entry date, K3 D revenue date, K4 C25 document
//   number, K5..K9 N12.2 revenue at 20, 17, 8.5, 5.5 and 3 %, K10 N13.2 the
//   sum of K5..K9, K11 N12.2 revenue at 10 %, K12 D the date the remark
//   holds when it is later than 1 July 2016.
// Layout from 2022 (15 fields):
//   K1..K4 as above, K5..K13 revenue at 17, 15, 14, 12.5, 12, 10 (K10 is
//   N13.2), 8.5, 5.5 and 3 %, K14 N12.2 the sum of K5..K13, K15 C256 the
//   remark as stored.
// Index: tag "jeden", key "str( RECNO (), 7 )", for "! DELETED()".
//
// Amounts go to the field of their column's rate for the year (the rate
// table `RYCZ_STA`; of two columns with one rate the higher one counts).
// An amount that no field takes (its rate has none, or the year has no
// rates) is an error of the entry in both layouts: the file would misstate
// the revenue. Entries of the other kinds (the
// program's deductions, tax and stock-taking) are not revenue and make no
// row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "register/session.h"
#include "xbase/dbf.h"
#include "xbase/work_area.h"
#include "xveldra/jpk_steps.h"

namespace exports {

enum class RowsLayout { k2016, k2022 };

// The layout of a reporting period by the year of its first day.
RowsLayout layout_of(const core::Date& first_day);
const std::vector<xbase::FieldDef>& rows_fields(RowsLayout layout);

// The rates of the amount fields of a layout, K5 first.
const std::vector<core::Decimal>& field_rates(RowsLayout layout);

// DAJ_PRZYCH: the amount of the `ZAZIDOV` record `entry` in the rate column
// whose rate for `year` equals `rate` (the highest such column); 0 when the
// year has no record in `rycz_sta` or no column has that rate. Without a
// year, the year of the working date `pik_year`. Moves `rycz_sta` to the
// year's record.
core::Decimal DAJ_PRZYCH(xbase::WorkArea& rycz_sta, const xbase::WorkArea& entry,
                         const core::Decimal& rate, std::optional<int> year, int pik_year);

// ZR_EPWIERSZ / ZR_EPWIER22: creates, opens and indexes the empty table of
// the layout in the JPK work directory; true with it open, exclusive and
// selected; false after a report to the error file.
bool ZR_EPWIERSZ(reg::Session& s, xveldra::JpkSteps& steps);
bool ZR_EPWIER22(reg::Session& s, xveldra::JpkSteps& steps);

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
