// The running totals of a period record (`RYCZAL_S`) and how each kind of
// register entry moves them.
//
// The period record keeps, per rate column k, the revenue `PRZYCH_k` and the
// deductions from revenue `ODLICZ_k`, and the deductions from tax
// `ODL_PODAT`: 21 amounts. Only three entry kinds feed them:
//   revenue entry (blank)        `PRZYCH_k` += entry `PRZYCH_k`
//   deduction from revenue ("o") `ODLICZ_k` += entry `PRZYCH_k`
//     (also the annual correction entry)
//   deduction from tax ("z")     `ODL_PODAT` += entry `PRZYCH_1`
// Tax due ("p"), tax after deductions ("s") and stock-taking ("r") entries
// feed nothing. Amounts are added unchanged, column by column.
//
// The functions give the change to apply to the period record, under its
// record lock, for an add, an edit (new minus the amounts kept before the
// form opened; nothing when the form was abandoned, since the kept copy is
// written back) and a delete. Used by the key handler `F_ZAZIDOV`, the
// new-deduction forms `ODL_PRZYCH` and `ODL_PODAT`, the annual correction
// `ODL_KOR`, and the summary rebuild of the period closing.
#pragma once

#include <array>
#include <string_view>

#include "core/decimal.h"

namespace reg {

inline constexpr int kColumns = 10;

// `PRZYCH_0` to `PRZYCH_9` of an entry (index = rate column).
using EntryAmounts = std::array<core::Decimal, kColumns>;

struct PeriodTotals {
  std::array<core::Decimal, kColumns> przych{};  // revenue per rate column
  std::array<core::Decimal, kColumns> odlicz{};  // deductions from revenue
  core::Decimal odl_podat;                       // deductions from tax

  PeriodTotals& operator+=(const PeriodTotals& delta);
  friend PeriodTotals operator+(PeriodTotals a, const PeriodTotals& b) { return a += b; }
  friend bool operator==(const PeriodTotals&, const PeriodTotals&) = default;
  bool is_zero() const;
};

enum class EntryKind {
  kRevenue,              // blank `STATUS_POZ`
  kDeductionFromRevenue, // "o"
  kTaxDue,               // "p"
  kDeductionFromTax,     // "z"
  kTaxAfterDeductions,   // "s"
  kStockTaking,          // "r"
  kUnknown,              // any other mark: feeds nothing
};

// The kind of an entry from its `STATUS_POZ` (blank or empty = revenue).
EntryKind entry_kind(std::string_view status_poz);
// True for the kinds that feed the period record.
bool feeds_totals(EntryKind kind);

// A period record's `STATUS` of 2 or more is closed; below 2 open.
inline bool is_closed(int status) { return status >= 2; }
// The open states: 0, and 1 while a renumbering of the period has begun
// and not ended (its first numbers are written with this mark, its last
// ones with 0): a period left at 1 was cut off part way (its station
// killed, stopped, or its write failed) and may hold numbers twice. Every
// reader, other programs too, takes 1 for open.
inline constexpr int kPeriodOpen = 0;
inline constexpr int kPeriodRenumbering = 1;

// Change of the period record when an entry is added. `form_columns` is the
// number of rate columns the saving form covers: a revenue entry saved by
// the entry form of up to eight columns adds columns 0 to 7 only (8), every
// other way adds all ten (10).
PeriodTotals delta_add(EntryKind kind, const EntryAmounts& amounts, int form_columns = kColumns);

// Change when an entry is edited: `after` minus `kept` (the amounts noted
// after the entry was locked, before its form opened) when the form was
// saved; nothing when it was abandoned.
PeriodTotals delta_edit(EntryKind kind, const EntryAmounts& kept, const EntryAmounts& after,
                        bool saved);

// Change when an entry is deleted: its amounts taken off.
PeriodTotals delta_delete(EntryKind kind, const EntryAmounts& amounts);

}  // namespace reg
