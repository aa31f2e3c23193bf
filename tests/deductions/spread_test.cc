/*
 * Checks two ways of splitting a deduction over tax columns 1 to 9 in proportion to each column's
 * revenue. spread_deduction returns nothing when those columns hold no net revenue; otherwise its
 * parts add to the amount exactly, with any rounding difference put in column 1.
 * respread_deduction divides an existing entry again over columns 1 to a last column given by
 * respread_last_column, and reports through its outcome when it keeps the entry unchanged. Column
 * 0 never takes a share in either.
 */
#include "deductions/spread.h"

#include <gtest/gtest.h>

#include "../support/office_support.h"

namespace deductions {
namespace {

using testing::amounts;
using testing::dec;
using testing::total;

TEST(SpreadDeduction, ColumnOneTakesTheRoundingDifference) {
  // Worked rounding: 100.00 in thirds is 33.33 each, 99.99 in all, so column 1 takes the extra
  // 0.01. Spreading 0.05 over two equal columns rounds to 0.03 each, 0.06 in all, so column 1 gets
  // -0.01 although it has no revenue. An amount of 0 gives no columns at all.
  struct Case {
    const char* name;
    EntryAmounts revenue;
    const char* amount;
    EntryAmounts expected;
  } cases[] = {
      {"thirds", amounts({{1, "1.00"}, {2, "1.00"}, {3, "1.00"}}), "100.00",
       amounts({{1, "33.34"}, {2, "33.33"}, {3, "33.33"}})},
      {"columns 2 and 5", amounts({{2, "1.00"}, {5, "2.00"}}), "100.00",
       amounts({{2, "33.33"}, {5, "66.67"}})},
      {"columns 2 and 5, negative cent", amounts({{2, "1.00"}, {5, "1.00"}}), "0.05",
       amounts({{1, "-0.01"}, {2, "0.03"}, {5, "0.03"}})},
      {"column 0 takes no share", amounts({{0, "5000.00"}, {1, "300.00"}, {9, "100.00"}}), "40.00",
       amounts({{1, "30.00"}, {9, "10.00"}})},
      {"ten columns", amounts({{1, "7"}, {2, "7"}, {3, "7"}, {4, "7"}, {5, "7"}, {6, "7"}, {7, "7"},
                            {8, "7"}, {9, "7"}}),
       "100.00",
       amounts({{1, "11.12"}, {2, "11.11"}, {3, "11.11"}, {4, "11.11"}, {5, "11.11"}, {6, "11.11"},
             {7, "11.11"}, {8, "11.11"}, {9, "11.11"}})},
      {"amount 0", amounts({{1, "1.00"}, {4, "3.00"}}), "0", amounts({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spread = spread_deduction(c.revenue, dec(c.amount));
    ASSERT_TRUE(spread.has_value());
    EXPECT_EQ(*spread, c.expected);
    EXPECT_EQ(total(*spread), dec(c.amount));  // exactly the amount
  }
}

TEST(SpreadDeduction, RefusedWhenColumnsOneToNineHaveNoRevenue) {
  // Only column 0 has revenue, so columns 1 to 9 have nothing to share by.
  EXPECT_FALSE(spread_deduction(amounts({{0, "1000.00"}}), dec("100.00")).has_value());
  EXPECT_FALSE(spread_deduction(amounts({}), dec("100.00")).has_value());
  // Revenue that cancels out over the columns is no revenue either.
  EXPECT_FALSE(spread_deduction(amounts({{1, "50.00"}, {2, "-50.00"}}), dec("1.00")).has_value());
}

TEST(RespreadDeduction, EditorsSpreadAgainKeepingTheAmount) {
  // In "ten columns include 8 and 9" the 16.00 in columns 1 to 9 goes 8.00 each to columns 2 and
  // 8, which have equal revenue. Column 9 has no revenue, so its 1.00 moves, while column 0 stays.
  // With last column 7, the 10.00 of column 1 goes wholly to column 2, and columns 8 and 9 stay.
  struct Case {
    const char* name;
    EntryAmounts revenue;
    EntryAmounts entry;
    int last_column;
    EntryAmounts expected;
  } cases[] = {
      {"moves to the columns with revenue", amounts({{1, "1000.00"}, {3, "1000.00"}}),
       amounts({{1, "50.00"}, {2, "30.00"}, {3, "20.00"}}), 7, amounts({{1, "50.00"}, {3, "50.00"}})},
      {"thirds: column 1 takes the remaining grosz",
       amounts({{1, "10.00"}, {2, "10.00"}, {3, "10.00"}}), amounts({{1, "100.00"}}), 7,
       amounts({{1, "33.34"}, {2, "33.33"}, {3, "33.33"}})},
      {"an entry spread before stays as it is",
       amounts({{1, "1000.00"}, {2, "2000.00"}, {5, "1234.56"}, {9, "777.77"}}),
       amounts({{1, "82.85"}, {2, "165.71"}, {5, "102.29"}, {9, "64.44"}}), 9,
       amounts({{1, "82.85"}, {2, "165.71"}, {5, "102.29"}, {9, "64.44"}})},
      {"column 0 and columns past the last keep theirs",
       amounts({{0, "900.00"}, {2, "100.00"}, {8, "100.00"}}),
       amounts({{0, "12.00"}, {1, "10.00"}, {8, "5.00"}, {9, "1.00"}}), 7,
       amounts({{0, "12.00"}, {2, "10.00"}, {8, "5.00"}, {9, "1.00"}})},
      {"ten columns include 8 and 9", amounts({{0, "900.00"}, {2, "100.00"}, {8, "100.00"}}),
       amounts({{0, "12.00"}, {1, "10.00"}, {8, "5.00"}, {9, "1.00"}}), 9,
       amounts({{0, "12.00"}, {2, "8.00"}, {8, "8.00"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RespreadResult r = respread_deduction(c.revenue, c.entry, c.last_column);
    EXPECT_EQ(r.outcome, Respread::kDone);
    EXPECT_EQ(r.amounts, c.expected);
    // Only columns 1 to last_column are summed, since column 0 and the columns after the last are
    // kept unchanged.
    core::Decimal before, after;
    for (int k = 1; k <= c.last_column; ++k) {
      before += c.entry[size_t(k)];
      after += r.amounts[size_t(k)];
    }
    EXPECT_EQ(after, before);  // the parts add up to the amount deducted
  }
}

TEST(RespreadDeduction, KeepsEntriesThatCannotBeSpread) {
  // The annual correction entry sums to zero: spreading it would erase it.
  const EntryAmounts correction = amounts({{1, "-15.00"}, {2, "10.00"}, {3, "5.00"}});
  const EntryAmounts revenue = amounts({{1, "100.00"}, {2, "100.00"}});
  RespreadResult r = respread_deduction(revenue, correction, 7);
  EXPECT_EQ(r.outcome, Respread::kKeptNoPositiveTotal);
  EXPECT_EQ(r.amounts, correction);

  const EntryAmounts negative = amounts({{1, "-5.00"}});
  // A negative total is kept too; only the amounts are checked here, not the outcome.
  EXPECT_EQ(respread_deduction(revenue, negative, 9).amounts, negative);

  // No revenue over the editor's columns: nothing to divide by.
  const EntryAmounts entry = amounts({{1, "40.00"}, {2, "60.00"}});
  r = respread_deduction(amounts({{0, "500.00"}, {9, "500.00"}}), entry, 7);
  EXPECT_EQ(r.outcome, Respread::kKeptZeroRevenue);
  EXPECT_EQ(r.amounts, entry);
  // The ten-column editor sees column 9's revenue.
  r = respread_deduction(amounts({{0, "500.00"}, {9, "500.00"}}), entry, 9);
  EXPECT_EQ(r.outcome, Respread::kDone);
  EXPECT_EQ(r.amounts, amounts({{9, "100.00"}}));
}

TEST(RespreadDeduction, LastColumnByEditor) {
  // The seven-column editor ends its respread at column 7, the ten-column one at column 9.
  EXPECT_EQ(respread_last_column(false), 7);
  EXPECT_EQ(respread_last_column(true), 9);
}

}  // namespace
}  // namespace deductions
