// How a deduction from revenue is spread over the rate columns, in
// proportion to the period's revenue per column. Column 0 never takes a
// share and is never counted.
//
// * A new deduction (`ODL_PRZYCH`) is spread over columns 1 to 9: columns 9
//   down to 2 get their shares stored with two decimals, column 1 its own
//   share together with every rounding difference, so the entry's columns add
//   up to the amount exactly. A period whose revenue over columns 1 to 9 is
//   zero refuses the deduction.
// * The deduction editors spread an existing entry again when they open:
//   `ED_ODLICZ` (periods before 2022) over columns 1 to 7, `ED_ODL_NEW` (from
//   2022) over columns 1 to 9, each share stored with two decimals and no
//   rounding correction. An entry whose columns have no positive total (the
//   annual correction entry, whose columns sum to zero) is left as it is:
//   spreading it would erase the correction. So is an entry of a period whose
//   revenue over the columns is zero: there is nothing to divide by.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/decimal.h"
#include "register/totals.h"

namespace deductions {

using reg::EntryAmounts;

// The two lines shown when a deduction cannot be spread because the revenue
// is zero (7-bit notation).
inline constexpr std::array<std::string_view, 2> kZeroRevenueLines = {
    "Suma przychodo`w jest ro`wna ZERO!", "Odliczenie nie mox`e byc` zrealizowane."};

// The entry amounts of a new deduction of `amount` over the period revenue
// `period_revenue` (`PRZYCH_0` .. `PRZYCH_9` of the period record). nullopt
// when the revenue of columns 1 to 9, rounded to two decimals, is zero: the
// caller shows kZeroRevenueLines and writes nothing. `PRZYCH_0` stays 0.
std::optional<EntryAmounts> spread_deduction(const EntryAmounts& period_revenue,
                                             const core::Decimal& amount);

enum class Respread {
  kDone,                // columns 1..last_column spread again
  kKeptNoPositiveTotal, // the entry's columns sum to zero or less
  kKeptZeroRevenue,     // the period's revenue over the columns is zero
};

struct RespreadResult {
  EntryAmounts amounts{};
  Respread outcome = Respread::kDone;
};

// The spread of an existing entry again when a deduction editor opens:
// `last_column` 7 for `ED_ODLICZ`, 9 for `ED_ODL_NEW`. Columns 1 to
// last_column become period `PRZYCH_k` x T / S (T the entry's total and S the
// period's revenue over those columns), each stored with two decimals, and
// column 1 takes what remains of T, as in a new deduction: the columns still
// add up to the amount deducted, so saving an entry unchanged moves nothing.
// Column 0 and the columns after last_column keep their values.
RespreadResult respread_deduction(const EntryAmounts& period_revenue, const EntryAmounts& entry,
                                  int last_column);

// The column an editor spreads up to: 9 in the ten-column editor (periods
// from 2022), 7 in the editor of up to eight columns.
inline int respread_last_column(bool ten_columns) { return ten_columns ? 9 : 7; }

}  // namespace deductions
