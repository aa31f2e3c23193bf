#include "register/totals.h"

#include <gtest/gtest.h>

namespace reg {
namespace {

core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// Amounts whose columns all differ: column k holds k + 1 + k/100 (1.00,
// 2.01, ... 10.09), so a value added to the wrong field shows.
EntryAmounts distinct_amounts() {
  EntryAmounts a{};
  for (int k = 0; k < kColumns; ++k) a[k] = core::Decimal::from_units(100 * (k + 1) + k, 2);
  return a;
}

EntryAmounts negated(const EntryAmounts& a) {
  EntryAmounts out{};
  for (int k = 0; k < kColumns; ++k) out[k] = -a[k];
  return out;
}

// The period-record change that an entry of `kind` with `amounts` must make
// when its amounts are added.
PeriodTotals expected_feed(EntryKind kind, const EntryAmounts& amounts, int columns = kColumns) {
  PeriodTotals t;
  for (int k = 0; k < columns; ++k) {
    if (kind == EntryKind::kRevenue) t.przych[k] = amounts[k];
    if (kind == EntryKind::kDeductionFromRevenue) t.odlicz[k] = amounts[k];
  }
  if (kind == EntryKind::kDeductionFromTax) t.odl_podat = amounts[1];
  return t;
}

TEST(EntryKind, FromStatusPoz) {
  EXPECT_EQ(entry_kind(" "), EntryKind::kRevenue);
  EXPECT_EQ(entry_kind(""), EntryKind::kRevenue);
  EXPECT_EQ(entry_kind("o"), EntryKind::kDeductionFromRevenue);
  EXPECT_EQ(entry_kind("p"), EntryKind::kTaxDue);
  EXPECT_EQ(entry_kind("z"), EntryKind::kDeductionFromTax);
  EXPECT_EQ(entry_kind("s"), EntryKind::kTaxAfterDeductions);
  EXPECT_EQ(entry_kind("r"), EntryKind::kStockTaking);
  EXPECT_EQ(entry_kind("O"), EntryKind::kUnknown);
}

TEST(RunningTotals, EachKindAddEditAbandonedEditDelete) {
  const EntryAmounts kept = distinct_amounts();
  EntryAmounts after = kept;
  after[1] += dec("5.00");  // the edit raises column 1 and lowers column 9
  after[9] -= dec("3.00");
  const EntryKind kinds[] = {EntryKind::kRevenue,       EntryKind::kDeductionFromRevenue,
                             EntryKind::kDeductionFromTax, EntryKind::kTaxDue,
                             EntryKind::kTaxAfterDeductions, EntryKind::kStockTaking,
                             EntryKind::kUnknown};
  for (EntryKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(delta_add(kind, kept), expected_feed(kind, kept));
    EXPECT_EQ(delta_delete(kind, kept), expected_feed(kind, negated(kept)));
    EntryAmounts change{};
    change[1] = dec("5.00");
    change[9] = dec("-3.00");
    EXPECT_EQ(delta_edit(kind, kept, after, true), expected_feed(kind, change));
    EXPECT_TRUE(delta_edit(kind, kept, after, false).is_zero());
    // Adding and then deleting leaves the record as it was.
    EXPECT_TRUE((delta_add(kind, kept) + delta_delete(kind, kept)).is_zero());
  }
}

TEST(RunningTotals, KindsThatFeedNothing) {
  for (EntryKind kind : {EntryKind::kTaxDue, EntryKind::kTaxAfterDeductions,
                         EntryKind::kStockTaking}) {
    EXPECT_FALSE(feeds_totals(kind));
    EXPECT_TRUE(delta_add(kind, distinct_amounts()).is_zero());
    EXPECT_TRUE(delta_delete(kind, distinct_amounts()).is_zero());
  }
  EXPECT_TRUE(feeds_totals(EntryKind::kRevenue));
}

TEST(RunningTotals, EditMovingAnAmountFromColumnTwoToFive) {
  EntryAmounts before{}, after{};
  before[2] = dec("250.00");
  after[5] = dec("250.00");
  PeriodTotals period;
  period.przych[2] = dec("1000.00");
  period.przych[5] = dec("10.00");
  period += delta_edit(EntryKind::kRevenue, before, after, true);
  EXPECT_EQ(period.przych[2], dec("750.00"));
  EXPECT_EQ(period.przych[5], dec("260.00"));
}

TEST(RunningTotals, DeductionFromTaxUsesColumnOneOnly) {
  EntryAmounts a{};
  a[1] = dec("12.34");
  a[2] = dec("99.99");  // not a deduction from tax amount
  PeriodTotals expected;
  expected.odl_podat = dec("-12.34");
  EXPECT_EQ(delta_delete(EntryKind::kDeductionFromTax, a), expected);
}

TEST(RunningTotals, RevenueSavedByTheEightColumnFormAddsColumnsZeroToSeven) {
  const EntryAmounts a = distinct_amounts();
  EXPECT_EQ(delta_add(EntryKind::kRevenue, a, 8), expected_feed(EntryKind::kRevenue, a, 8));
  EXPECT_TRUE(delta_add(EntryKind::kRevenue, a, 8).przych[8].is_zero());
  EXPECT_EQ(delta_add(EntryKind::kRevenue, a, 10).przych[9], dec("10.09"));
}

TEST(PeriodState, ClosedFromTwo) {
  EXPECT_FALSE(is_closed(0));
  EXPECT_FALSE(is_closed(1));
  EXPECT_TRUE(is_closed(2));
  EXPECT_TRUE(is_closed(3));
}

}  // namespace
}  // namespace reg
