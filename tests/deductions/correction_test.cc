/*
 * Tests the yearly correction of deductions. year_totals adds each period's revenue and deduction
 * columns, and annual_correction turns those totals into one correction entry. The correction
 * shares the year's deductions among the revenue columns in proportion to each column's revenue,
 * then subtracts what each column already holds. Every correction must sum to zero and leave
 * column 0 at zero. The month in which the correction is settled and the message shown after
 * saving are checked last.
 */
#include "deductions/correction.h"

#include <gtest/gtest.h>

#include "../support/office_support.h"

namespace deductions {
namespace {

using testing::amounts;
using testing::dec;
using testing::total;

// Worked example, the thirds case: 100.00 shared by revenue 1:1:1 gives 33.33 to columns 2 and 3.
// Column 1 then takes -(33.33 + 33.33) = -66.66 rather than 33.33 - 100.00 = -66.67, so the entry
// still sums to zero.
TEST(AnnualCorrection, Cases) {
  struct Case {
    const char* name;
    YearTotals year;
    reg::EntryAmounts expected;
  } cases[] = {
      {"proportional year gives zeros",
       {amounts({{1, "1000.00"}, {2, "2000.00"}, {3, "3000.00"}}),
        amounts({{1, "10.00"}, {2, "20.00"}, {3, "30.00"}})},
       amounts({})},
      {"thirds round and column 1 makes the total zero",
       {amounts({{1, "1.00"}, {2, "1.00"}, {3, "1.00"}}), amounts({{1, "100.00"}})},
       amounts({{1, "-66.66"}, {2, "33.33"}, {3, "33.33"}})},
      {"columns 7 to 9 take part",
       {amounts({{7, "1000.00"}, {9, "1000.00"}}), amounts({{7, "30.00"}, {8, "10.00"}})},
       amounts({{7, "-10.00"}, {8, "-10.00"}, {9, "20.00"}})},
      {"column 0 takes no part",
       {amounts({{0, "9000.00"}, {1, "500.00"}, {2, "500.00"}}),
        amounts({{0, "77.00"}, {1, "20.00"}})},
       amounts({{1, "-10.00"}, {2, "10.00"}})},
      {"the subtraction comes before the rounding",
       // 1.00 x 0.01 / 2.00 - 0.01 = -0.005, stored -0.01
       {amounts({{1, "1.00"}, {2, "1.00"}}), amounts({{2, "0.01"}})},
       amounts({{1, "0.01"}, {2, "-0.01"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = annual_correction(c.year);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, c.expected);
    // The zero total and the empty column 0 are checked for every case, apart from the exact
    // expected entry.
    EXPECT_TRUE(total(*entry).is_zero());
    EXPECT_TRUE((*entry)[0].is_zero());
  }
}

TEST(AnnualCorrection, YearWithoutRevenueIsRefused) {
  // Revenue held only in column 0 counts as no revenue, because column 0 takes no part in the
  // share.
  EXPECT_FALSE(annual_correction(YearTotals{amounts({}), amounts({{1, "50.00"}})}).has_value());
  EXPECT_FALSE(
      annual_correction(YearTotals{amounts({{0, "100.00"}}), amounts({{1, "50.00"}})}).has_value());
}

TEST(AnnualCorrection, YearTotalsAddThePeriodRecords) {
  reg::PeriodTotals jan, feb;
  jan.przych[1] = dec("100.00");
  jan.odlicz[1] = dec("5.00");
  jan.odl_podat = dec("99.00");  // deductions from tax take no part
  feb.przych[1] = dec("50.00");
  feb.przych[9] = dec("10.00");
  feb.odlicz[9] = dec("1.00");
  const YearTotals y = year_totals({jan, feb});
  EXPECT_EQ(y.revenue, amounts({{1, "150.00"}, {9, "10.00"}}));
  EXPECT_EQ(y.deductions, amounts({{1, "5.00"}, {9, "1.00"}}));
}

TEST(AnnualCorrection, ReceivingMonthAndMessage) {
  // With the flag false the given month is answered unchanged; with it true the next month is
  // answered, so 11 gives 12 and 2 gives 3.
  EXPECT_EQ(correction_settlement_month(12, false), 12);
  EXPECT_EQ(correction_settlement_month(11, false), 11);
  EXPECT_EQ(correction_settlement_month(11, true), 12);
  EXPECT_EQ(correction_settlement_month(2, true), 3);
  // The two fixed messages differ only by whether the correction was saved.
  EXPECT_EQ(correction_result_message(true), "Korekta odliczen` zostal`a zapisana !");
  EXPECT_EQ(correction_result_message(false), "Korekta odliczen` nie zostal`a zapisana !");
}

}  // namespace
}  // namespace deductions
