// The figures of the monthly summary: the month's totals of the enterprise
// as the register records them, and each co-owner's share of revenue and
// deductions with the tax computed for that co-owner alone.
//
// Money is exact. A share n/d is applied by multiplying first and dividing
// after, at kWorkScale places; nothing is rounded before the two points
// where the tax is rounded (each rate column's tax, and the tax after the
// other deductions from tax), half away from zero to the grosz. When the
// co-owners' shares add up to the whole enterprise, the last co-owner's
// rounded figures are what remains of the enterprise's, so that the
// co-owners' taxes add up to the enterprise's tax computed the same way
// from the month's totals: no grosz is lost or invented by rounding.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "register/totals.h"

namespace periods {

// Amounts per rate column (index = column).
using ColumnAmounts = std::array<core::Decimal, reg::kColumns>;

// A co-owner's share of the month: numerator over denominator.
struct Share {
  int64_t n = 0;
  int64_t d = 1;
};

// The month's totals of the enterprise over rate columns 0 to `columns` - 1
// (8 before 2022, the seven-column years included; 10 from 2022). The
// social-insurance lists have one slot per co-owner (one slot when there is
// none).
struct MonthTotals {
  explicit MonthTotals(size_t owners = 0, int columns = 8);
  int columns = 8;
  ColumnAmounts przych{};           // revenue entries
  ColumnAmounts odlicz{};           // other deductions from revenue
  std::vector<ColumnAmounts> odlzus;  // owners' social-insurance deductions from revenue
  core::Decimal podatek;            // the last tax-due entry's columns
  core::Decimal pod_odl;            // other deductions from tax
  std::vector<core::Decimal> pod_odl_z;  // owners' social-insurance deductions from tax
  core::Decimal pod_po_o;           // tax after deductions entries
};

// Adds one entry. `slot` is the owner's slot (0-based), or -1 when the
// entry's owner is not a co-owner of the month (its social-insurance
// amounts then count nowhere).
void add_entry(MonthTotals& t, reg::EntryKind kind, bool zus_wlas, int slot,
               const reg::EntryAmounts& amounts);

// Slot of an entry's owner: 0 when there are no co-owners; the position of
// the first id equal to `wlasciciel` (compared exactly); -1 when absent.
int owner_slot(const std::vector<std::string>& tab_id, const std::string& wlasciciel);

// The sum of the elements; 0 for an empty list.
core::Decimal SUM_KOL(const std::vector<core::Decimal>& values);

// One co-owner's figures, as the rows of the owner table show them.
struct OwnerTax {
  ColumnAmounts przychod{};  // revenue share per column
  ColumnAmounts inne{};      // share of the other deductions from revenue
  ColumnAmounts zus{};       // own social-insurance deductions from revenue
  core::Decimal podatek;        // sum of the columns' rounded taxes
  core::Decimal pod_inne;       // share of the other deductions from tax
  core::Decimal pod_zus;        // own social-insurance deductions from tax
  core::Decimal po_odliczeniach;  // the tax after deductions
};

// The co-owners' figures over rate columns 0 to `columns` - 1 at `rates`
// (percent, index = column).
std::vector<OwnerTax> owner_taxes(const MonthTotals& t, const std::vector<Share>& shares,
                                  const std::array<core::Decimal, 10>& rates, int columns);

// Intermediate amounts carry this many places.
inline constexpr int kWorkScale = 12;

}  // namespace periods
