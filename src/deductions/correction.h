// The annual correction of deductions (`ODL_KOR`): the year's deductions from
// revenue spread again by the year's revenue per rate column, written as one
// deduction-from-revenue entry whose columns add up to exactly zero.
//
// Columns 1 to 9 take part (7 to 9 hold amounts from 2021 on); column 0
// never does. For column k from 9 down to 2 the correction is the year's
// revenue of k times the year's deductions over the year's revenue, less the
// year's deductions of k, stored with two decimals; column 1 takes minus the
// sum of the stored others, so the entry sums to 0.00 and the year's total
// deductions do not change. A year whose revenue over columns 1 to 9 is zero
// has no proportions: it is refused before anything is written, with the
// message of a new deduction (kZeroRevenueLines).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "register/totals.h"

namespace deductions {

// The year's sums of the period records, per rate column (`suma_k`,
// `odl_k`); column 0 is carried but not used.
struct YearTotals {
  reg::EntryAmounts revenue{};
  reg::EntryAmounts deductions{};
};

// Adds up the period records of one year.
YearTotals year_totals(const std::vector<reg::PeriodTotals>& period_records);

// The correction entry's `PRZYCH_0` .. `PRZYCH_9` (`PRZYCH_0` stays 0);
// nullopt for a year whose revenue over columns 1 to 9 is zero.
std::optional<reg::EntryAmounts> annual_correction(const YearTotals& year);

// The month of the period record that receives the entry: the correction
// date's month, for a quarterly taxpayer the last month of its quarter.
int correction_settlement_month(int month, bool quarterly);

// The final message (7-bit notation): "Korekta odliczen`" + " " or " nie " +
// "zostal`a zapisana !".
std::string correction_result_message(bool saved);

}  // namespace deductions
