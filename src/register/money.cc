#include "register/money.h"

#include <algorithm>

namespace reg {

namespace {

const core::Decimal kZero;

int clamp_columns(int columns) { return std::clamp(columns, 0, kColumns); }

// x / 100, exact: a shift of two decimal places.
core::Decimal percent_of(const core::Decimal& base, const core::Decimal& rate) {
  const core::Decimal product = base * rate;
  return core::Decimal::from_units(product.units(), product.scale() + 2);
}

int last_total_column(Regime regime) {
  switch (regime) {
    case Regime::kTen: return 9;
    case Regime::kEight: return 7;
    case Regime::kSeven: return 6;
    case Regime::kSix:
    case Regime::kThree: return 5;
  }
  return 9;
}

}  // namespace

Rates context_rates(const xveldra::SuiteContext& ctx) {
  Rates r{};
  for (int k = 0; k < kColumns; ++k) r[k] = ctx.ry_staw(k);
  return r;
}

core::Decimal stored_amount(const core::Decimal& value) { return value.round(2); }

bool rounding_asked(int parameter) { return parameter == 3; }

bool rounding_on(int parameter, bool answer) {
  if (parameter == 1) return true;
  if (parameter == 3) return answer;
  return false;
}

core::Decimal tax_base(const PeriodTotals& totals, int k, bool round_base) {
  const core::Decimal base = totals.przych[k] - totals.odlicz[k];
  return round_base ? base.round(0) : base;
}

core::Decimal column_tax(const PeriodTotals& totals, const Rates& rates, int k, bool round_base) {
  return percent_of(tax_base(totals, k, round_base), rates[k]);
}

EntryAmounts recompute_tax_due(const PeriodTotals& totals, const Rates& rates, bool round_base,
                               int columns, const EntryAmounts& current) {
  EntryAmounts out = current;
  const EntryAmounts exact = exact_tax_due(totals, rates, round_base);
  for (int k = 0; k < clamp_columns(columns); ++k) out[k] = stored_amount(exact[k]);
  return out;
}

EntryAmounts exact_tax_due(const PeriodTotals& totals, const Rates& rates, bool round_base) {
  EntryAmounts out{};
  for (int k = 0; k < kColumns; ++k)
    out[k] = core::Decimal::max(kZero, column_tax(totals, rates, k, round_base));
  return out;
}

core::Decimal accepted_value(const core::Decimal& typed, const core::Decimal& exact) {
  return typed == stored_amount(exact) ? exact : typed;
}

EntryAmounts round_tax_due(EntryAmounts amounts, bool round_tax, int columns,
                           const std::optional<EntryAmounts>& exact) {
  for (int k = 0; k < clamp_columns(columns); ++k) {
    const core::Decimal value = exact ? accepted_value(amounts[k], (*exact)[k]) : amounts[k];
    amounts[k] = value.round(round_tax ? 0 : 2);
  }
  return amounts;
}

EntryAmounts tax_due_entry(const PeriodTotals& totals, const Rates& rates, bool round_base,
                           bool round_tax) {
  const EntryAmounts exact = exact_tax_due(totals, rates, round_base);
  return round_tax_due(exact, round_tax, kColumns);
}

core::Decimal exact_tax_after_deductions(const PeriodTotals& totals, const Rates& rates,
                                         bool round_base, int columns) {
  core::Decimal sum;
  for (int k = 0; k < clamp_columns(columns); ++k) sum += column_tax(totals, rates, k, round_base);
  return core::Decimal::max(kZero, sum - totals.odl_podat);
}

core::Decimal recompute_tax_after_deductions(const PeriodTotals& totals, const Rates& rates,
                                             bool round_base, int columns) {
  return stored_amount(exact_tax_after_deductions(totals, rates, round_base, columns));
}

core::Decimal round_tax_after_deductions(const core::Decimal& typed, bool round_tax,
                                         const std::optional<core::Decimal>& exact) {
  const core::Decimal value = exact ? accepted_value(typed, *exact) : typed;
  return value.round(round_tax ? 0 : 1);
}

core::Decimal tax_after_deductions_entry(const PeriodTotals& totals, const Rates& rates,
                                         bool round_base, bool round_tax) {
  return exact_tax_after_deductions(totals, rates, round_base, kColumns).round(round_tax ? 0 : 1);
}

PanelValues panel_values(const PeriodTotals& totals, const Rates& rates, int ryc_zprzegl,
                         Regime regime) {
  if (ryc_zprzegl < 1 || ryc_zprzegl > 3) ryc_zprzegl = 3;
  PanelValues v;
  const int line_places = ryc_zprzegl == 1 ? 0 : 2;
  for (int k = 0; k < kColumns; ++k) {
    v.revenue[k] = totals.przych[k];
    v.deductions[k] = totals.odlicz[k];
    v.tax[k] = column_tax(totals, rates, k, false).round(line_places);
    v.tax_total += v.tax[k];
  }
  if (ryc_zprzegl == 2) v.tax_total = v.tax_total.round(2);
  for (int k = 0; k <= last_total_column(regime); ++k) {
    v.revenue_total += v.revenue[k];
    v.deductions_total += v.deductions[k];
  }
  v.deduction_from_tax = totals.odl_podat;
  const core::Decimal after = v.tax_total - v.deduction_from_tax;
  if (regime == Regime::kThree) {
    v.tax_after_deductions = core::Decimal::max(kZero, after);
  } else {
    v.tax_after_deductions = core::Decimal::max(kZero, after.round(ryc_zprzegl < 3 ? 0 : 2));
  }
  return v;
}

}  // namespace reg
