#include "deductions/correction.h"

#include "register/periods.h"

namespace deductions {

YearTotals year_totals(const std::vector<reg::PeriodTotals>& period_records) {
  YearTotals y;
  for (const reg::PeriodTotals& p : period_records) {
    for (int k = 0; k < reg::kColumns; ++k) {
      y.revenue[k] += p.przych[k];
      y.deductions[k] += p.odlicz[k];
    }
  }
  return y;
}

std::optional<reg::EntryAmounts> annual_correction(const YearTotals& year) {
  core::Decimal xx, odl;
  for (int k = 1; k <= 9; ++k) {
    xx += year.revenue[k];
    odl += year.deductions[k];
  }
  if (xx.round(2).is_zero()) return std::nullopt;
  reg::EntryAmounts out{};
  core::Decimal stored;
  for (int k = 9; k >= 2; --k) {
    // suma_k x odl / xx - odl_k, rounded once: computed over the common
    // divisor so that the subtraction happens before the rounding.
    const core::Decimal numerator = year.revenue[k] * odl - year.deductions[k] * xx;
    out[k] = numerator.divide(xx, 2).value_or(core::Decimal());
    stored += out[k];
  }
  out[1] = -stored;
  return out;
}

int correction_settlement_month(int month, bool quarterly) {
  return quarterly ? reg::MIES_KK(month) : month;
}

std::string correction_result_message(bool saved) {
  return std::string("Korekta odliczen`") + (saved ? " " : " nie ") + "zostal`a zapisana !";
}

}  // namespace deductions
