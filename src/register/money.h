// The lump-sum tax computations of the register: the summary panel's values
// (`RZUC_OPIS`), the tax due entry "p" and the tax after deductions entry "s"
// (the computed-entry windows of `F_ZAZIDOV`, and the recomputation and
// rounding in the entry forms `EDYCJA_ZAZIDOV` and `ED_RYCZ_NEW`).
//
// The tax of rate column k: the period's `PRZYCH_k` less its `ODLICZ_k` (the
// base, first rounded to whole zloty when the base is to be rounded) times
// the column's rate in percent divided by 100. All of it is exact; a value is
// rounded half away from zero only where it is rounded on purpose (`E_ROUND`)
// or stored into a two-decimal amount field, once each time. A computed tax
// is rounded once, from its exact value, to the places the settings ask for:
// rounding the two-decimal amount again would carry a half grosz up twice
// (73.34745 would become 73.35 and then 73.4).
//
// The rounding questions of `ryc_zpodst` and `ryc_zaok` (1 always, 2 never,
// 3 ask the user) are the screens' business: these functions take the
// outcome as a flag (rounding_on turns parameter and answer into it).
#pragma once

#include <array>
#include <optional>

#include "core/decimal.h"
#include "register/regimes.h"
#include "register/totals.h"
#include "xveldra/suite_context.h"

namespace reg {

// Rates in percent of rate columns 0 to 9 (`ry_staw0` .. `ry_staw9`).
using Rates = std::array<core::Decimal, kColumns>;

// The rates the suite filled for the browsed year (`ry_staw0` .. `ry_staw9`).
Rates context_rates(const xveldra::SuiteContext& ctx);

// A stored amount: two decimals, half away from zero.
core::Decimal stored_amount(const core::Decimal& value);

// `ryc_zpodst` / `ryc_zaok`: true when the user is asked (parameter 3).
bool rounding_asked(int parameter);
// Whether rounding applies: parameter 1 always, 3 when `answer` is yes,
// anything else never.
bool rounding_on(int parameter, bool answer);

// The base of column k: `PRZYCH_k` - `ODLICZ_k`, rounded to whole zloty
// when `round_base`.
core::Decimal tax_base(const PeriodTotals& totals, int k, bool round_base);
// The tax of column k, exact and unfloored: base x rate / 100.
core::Decimal column_tax(const PeriodTotals& totals, const Rates& rates, int k, bool round_base);

// --- Tax due entry "p" ------------------------------------------------------

// The amounts of a tax due entry recomputed from the period record: columns
// 0 to columns - 1 become the larger of 0 and the column's tax, stored with
// two decimals; the other columns keep the values of `current`. The window
// and the ten-column form cover 10 columns; the form of up to eight columns
// covers 8 (columns 8 and 9 untouched).
EntryAmounts recompute_tax_due(const PeriodTotals& totals, const Rates& rates, bool round_base,
                               int columns, const EntryAmounts& current = {});
// The exact tax due of every column: the larger of 0 and the column's tax.
EntryAmounts exact_tax_due(const PeriodTotals& totals, const Rates& rates, bool round_base);
// What an accepted computed amount is rounded from: the exact value when the
// field still shows it (as stored, two decimals), otherwise what was typed.
core::Decimal accepted_value(const core::Decimal& typed, const core::Decimal& exact);
// The tax rounding after acceptance: each of columns 0 to columns - 1
// rounded to whole zloty with `round_tax`, otherwise to two decimals; a
// column left as computed is rounded from `exact` (when given), once.
EntryAmounts round_tax_due(EntryAmounts amounts, bool round_tax, int columns,
                           const std::optional<EntryAmounts>& exact = std::nullopt);
// The whole tax due entry of the computed-entry window (ten columns): each
// exact amount rounded once, to whole zloty with `round_tax`, otherwise to
// two decimals.
EntryAmounts tax_due_entry(const PeriodTotals& totals, const Rates& rates, bool round_base,
                           bool round_tax);

// --- Tax after deductions entry "s" -----------------------------------------

// `PRZYCH_1` of a tax after deductions entry: the larger of 0 and the sum of
// the taxes of columns 0 to columns - 1 (unfloored: a column whose
// deductions exceed its revenue lowers the sum) less `ODL_PODAT`, stored
// with two decimals.
core::Decimal recompute_tax_after_deductions(const PeriodTotals& totals, const Rates& rates,
                                             bool round_base, int columns);
// The exact tax after deductions: the larger of 0 and the sum of the column
// taxes of columns 0 to columns - 1 less `ODL_PODAT`.
core::Decimal exact_tax_after_deductions(const PeriodTotals& totals, const Rates& rates,
                                         bool round_base, int columns);
// The rounding after acceptance: whole zloty with `round_tax`, otherwise one
// decimal place (ten grosze); an amount left as computed is rounded from
// `exact` (when given), once.
core::Decimal round_tax_after_deductions(const core::Decimal& typed, bool round_tax,
                                         const std::optional<core::Decimal>& exact = std::nullopt);
// The whole entry of the computed-entry window (ten columns), rounded once.
core::Decimal tax_after_deductions_entry(const PeriodTotals& totals, const Rates& rates,
                                         bool round_base, bool round_tax);

// --- Summary panel -----------------------------------------------------------

struct PanelValues {
  std::array<core::Decimal, kColumns> revenue{};     // `PRZYCH_k`
  std::array<core::Decimal, kColumns> deductions{};  // `ODLICZ_k`
  std::array<core::Decimal, kColumns> tax{};         // per column, rounded per `ryc_zprzegl`
  core::Decimal revenue_total;     // over the regime's columns (see below)
  core::Decimal deductions_total;  // same columns
  core::Decimal tax_total;         // over all ten columns
  core::Decimal deduction_from_tax;    // `ODL_PODAT`
  core::Decimal tax_after_deductions;  // never below 0
};

// The panel's values for a period record. `ryc_zprzegl`: 1 rounds each
// column's tax and the tax after deductions to whole zloty, 2 only the tax
// after deductions (the total is rounded to two decimals), 3 neither (any
// other value counts as 3). Column taxes are not floored. In the three-column
// regime the tax after deductions is max(0, total - `ODL_PODAT`) unrounded.
// Revenue and deduction totals cover columns 0-9 (ten), 0-7 (eight), 0-6
// (seven) and 0-5 (six and three).
PanelValues panel_values(const PeriodTotals& totals, const Rates& rates, int ryc_zprzegl,
                         Regime regime);

}  // namespace reg
