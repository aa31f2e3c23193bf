#include "deductions/spread.h"

#include <algorithm>

namespace deductions {

namespace {

core::Decimal sum_columns(const EntryAmounts& a, int first, int last) {
  core::Decimal sum;
  for (int k = first; k <= last; ++k) sum += a[k];
  return sum;
}

// revenue x total / divisor, stored with two decimals (one rounding of the
// exact quotient). The divisor is not zero.
core::Decimal share(const core::Decimal& revenue, const core::Decimal& total,
                    const core::Decimal& divisor) {
  return (revenue * total).divide(divisor, 2).value_or(core::Decimal());
}

}  // namespace

std::optional<EntryAmounts> spread_deduction(const EntryAmounts& period_revenue,
                                             const core::Decimal& amount) {
  const core::Decimal sum = sum_columns(period_revenue, 1, 9);
  if (sum.round(2).is_zero()) return std::nullopt;
  EntryAmounts out{};
  core::Decimal stored;
  for (int k = 9; k >= 2; --k) {
    out[k] = share(period_revenue[k], amount, sum);
    stored += out[k];
  }
  out[1] = (amount - stored).round(2);
  return out;
}

RespreadResult respread_deduction(const EntryAmounts& period_revenue, const EntryAmounts& entry,
                                  int last_column) {
  RespreadResult r;
  r.amounts = entry;
  last_column = std::clamp(last_column, 1, reg::kColumns - 1);
  const core::Decimal total = sum_columns(entry, 1, last_column);
  if (total.sign() <= 0) {
    r.outcome = Respread::kKeptNoPositiveTotal;
    return r;
  }
  const core::Decimal revenue = sum_columns(period_revenue, 1, last_column);
  if (revenue.is_zero()) {
    r.outcome = Respread::kKeptZeroRevenue;
    return r;
  }
  for (int k = 1; k <= last_column; ++k) r.amounts[k] = share(period_revenue[k], total, revenue);
  return r;
}

}  // namespace deductions
