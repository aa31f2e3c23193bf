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

// `amount` over columns 1 to `last` in proportion to the period's revenue
// (`revenue` its sum over them, not zero): columns `last` down to 2 take
// their shares, column 1 what remains, so the parts add up to the amount.
void spread_into(EntryAmounts& out, const EntryAmounts& period_revenue,
                 const core::Decimal& amount, const core::Decimal& revenue, int last) {
  core::Decimal stored;
  for (int k = last; k >= 2; --k) {
    out[k] = share(period_revenue[k], amount, revenue);
    stored += out[k];
  }
  out[1] = (amount - stored).round(2);
}

}  // namespace

std::optional<EntryAmounts> spread_deduction(const EntryAmounts& period_revenue,
                                             const core::Decimal& amount) {
  const core::Decimal sum = sum_columns(period_revenue, 1, 9);
  if (sum.round(2).is_zero()) return std::nullopt;
  EntryAmounts out{};
  spread_into(out, period_revenue, amount, sum, 9);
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
  spread_into(r.amounts, period_revenue, total, revenue, last_column);
  return r;
}

}  // namespace deductions
