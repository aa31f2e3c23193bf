// The settlement period: month or quarter, and the period record of
// `RYCZAL_S` that holds a month's state and totals.
#pragma once

#include <string_view>

#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xveldra/suite_context.h"

namespace xveldra {

// Reads the current enterprise's settings from `PRZEDS` (record of
// `p_przds`) and the plant's name from `ZAKLAD`: the settlement period
// (`KWARTAL`), the rate-column order (`KOL_STAW`), `p_nazwa_p` and
// `p_nazwa_z`. An enterprise without a record settles monthly and has no
// column order (not_found is returned).
core::Status load_enterprise(SuiteContext& ctx);

// True for a taxpayer who settles quarterly.
bool CZY_KWARTAL(const SuiteContext& ctx);

// The month whose period record holds `month`: the quarter's last month
// (3, 6, 9, 12) for a quarterly taxpayer, else the month itself; 0 for a
// month outside 1 to 12.
int settlement_month(const SuiteContext& ctx, int month);

// `UST_MCPODS`(year, month): positions `ryczal_s` (the open `RYCZAL_S`, in
// its first order) on the period record of the settlement period that
// holds the month. A missing record is appended (key fields set, `STATUS`
// 0, amounts 0) so that a new period can be worked on; stations appending
// at once are serialised by a lock and the loser finds the winner's
// record, so each period key has one record. False when the month or year
// is invalid or the record can be neither found nor appended.
bool UST_MCPODS(const SuiteContext& ctx, xbase::WorkArea& ryczal_s, int year, int month);

// The period record of month `month` of `year` of an enterprise and plant
// (any plant, not only the current one): found, or appended as UST_MCPODS
// appends, with `ryczal_s` standing on it. False when the month or year is
// invalid or the record can be neither found nor appended.
bool find_or_append_period(xbase::WorkArea& ryczal_s, std::string_view przeds,
                           std::string_view zaklad, int year, int month);

}  // namespace xveldra
