#include "register/totals.h"

#include <algorithm>

namespace reg {

PeriodTotals& PeriodTotals::operator+=(const PeriodTotals& delta) {
  for (int k = 0; k < kColumns; ++k) {
    przych[k] += delta.przych[k];
    odlicz[k] += delta.odlicz[k];
  }
  odl_podat += delta.odl_podat;
  return *this;
}

bool PeriodTotals::is_zero() const {
  const auto zero = [](const core::Decimal& d) { return d.is_zero(); };
  return std::all_of(przych.begin(), przych.end(), zero) &&
         std::all_of(odlicz.begin(), odlicz.end(), zero) && odl_podat.is_zero();
}

EntryKind entry_kind(std::string_view status_poz) {
  const char c = status_poz.empty() ? ' ' : status_poz.front();
  switch (c) {
    case ' ': return EntryKind::kRevenue;
    case 'o': return EntryKind::kDeductionFromRevenue;
    case 'p': return EntryKind::kTaxDue;
    case 'z': return EntryKind::kDeductionFromTax;
    case 's': return EntryKind::kTaxAfterDeductions;
    case 'r': return EntryKind::kStockTaking;
    default: return EntryKind::kUnknown;
  }
}

bool feeds_totals(EntryKind kind) {
  return kind == EntryKind::kRevenue || kind == EntryKind::kDeductionFromRevenue ||
         kind == EntryKind::kDeductionFromTax;
}

namespace {

// The period-record change that `amounts` (each multiplied by `sign`) make
// for an entry of `kind`, over rate columns 0 to columns - 1.
PeriodTotals signed_delta(EntryKind kind, const EntryAmounts& amounts, int sign, int columns) {
  PeriodTotals d;
  columns = std::clamp(columns, 0, kColumns);
  const auto signed_amount = [sign](const core::Decimal& a) { return sign < 0 ? -a : a; };
  switch (kind) {
    case EntryKind::kRevenue:
      for (int k = 0; k < columns; ++k) d.przych[k] = signed_amount(amounts[k]);
      break;
    case EntryKind::kDeductionFromRevenue:
      for (int k = 0; k < columns; ++k) d.odlicz[k] = signed_amount(amounts[k]);
      break;
    case EntryKind::kDeductionFromTax:
      d.odl_podat = signed_amount(amounts[1]);
      break;
    default:
      break;
  }
  return d;
}

}  // namespace

PeriodTotals delta_add(EntryKind kind, const EntryAmounts& amounts, int form_columns) {
  return signed_delta(kind, amounts, +1, form_columns);
}

PeriodTotals delta_edit(EntryKind kind, const EntryAmounts& kept, const EntryAmounts& after,
                        bool saved) {
  if (!saved) return PeriodTotals{};
  return signed_delta(kind, after, +1, kColumns) + signed_delta(kind, kept, -1, kColumns);
}

PeriodTotals delta_delete(EntryKind kind, const EntryAmounts& amounts) {
  return signed_delta(kind, amounts, -1, kColumns);
}

}  // namespace reg
