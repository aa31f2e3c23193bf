#include "register/money.h"

#include <gtest/gtest.h>

#include <string>

namespace reg {
namespace {

core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// A period record with one column's revenue and deductions.
PeriodTotals one_column(int k, const char* revenue, const char* deductions = "0",
                        const char* from_tax = "0") {
  PeriodTotals t;
  t.przych[k] = dec(revenue);
  t.odlicz[k] = dec(deductions);
  t.odl_podat = dec(from_tax);
  return t;
}

Rates rates_with(int k, const char* rate) {
  Rates r{};
  r[k] = dec(rate);
  return r;
}

// The usual rates of 2022: every column has a different one.
Rates rates_2022() {
  Rates r{};
  const char* values[10] = {"17", "15", "14", "12.5", "12", "10", "8.5", "5.5", "3", "2"};
  for (int k = 0; k < 10; ++k) r[k] = dec(values[k]);
  return r;
}

struct PanelCase {
  int ryc_zprzegl;
  Regime regime;
  const char* line_tax;
  const char* tax_total;
  const char* tax_after;
};

TEST(PanelValues, RevenueAtThreePercentWithDeductionFromTax) {
  // Revenue 1234.56 at 3 %, no deductions from revenue, 10.30 from tax.
  const PanelCase cases[] = {
      {1, Regime::kEight, "37.00", "37.00", "27.00"},
      {2, Regime::kEight, "37.04", "37.04", "27.00"},
      {3, Regime::kEight, "37.04", "37.04", "26.74"},
      {1, Regime::kTen, "37.00", "37.00", "27.00"},
      {1, Regime::kThree, "37.00", "37.00", "26.70"},  // not rounded in this regime
      {3, Regime::kThree, "37.04", "37.04", "26.74"},
      {7, Regime::kEight, "37.04", "37.04", "26.74"},  // out of range counts as 3
  };
  for (const PanelCase& c : cases) {
    const PanelValues v = panel_values(one_column(3, "1234.56", "0", "10.30"), rates_with(3, "3"),
                                       c.ryc_zprzegl, c.regime);
    SCOPED_TRACE(c.ryc_zprzegl);
    EXPECT_EQ(v.tax[3], dec(c.line_tax));
    EXPECT_EQ(v.tax_total, dec(c.tax_total));
    EXPECT_EQ(v.tax_after_deductions, dec(c.tax_after));
    EXPECT_EQ(v.deduction_from_tax, dec("10.30"));
    EXPECT_EQ(v.revenue[3], dec("1234.56"));
  }
}

TEST(PanelValues, LineTaxesAreRoundedBeforeTheyAreSummed) {
  // Two lines of 0.015 each: rounded per line they give 0.02 + 0.02, or
  // 0 + 0 in whole zloty.
  PeriodTotals t;
  t.przych[1] = dec("0.50");
  t.przych[2] = dec("0.50");
  Rates r{};
  r[1] = dec("3");
  r[2] = dec("3");
  EXPECT_EQ(panel_values(t, r, 2, Regime::kEight).tax_total, dec("0.04"));
  EXPECT_EQ(panel_values(t, r, 3, Regime::kEight).tax_total, dec("0.04"));
  EXPECT_EQ(panel_values(t, r, 1, Regime::kEight).tax_total, dec("0"));
}

TEST(PanelValues, NegativeLineTaxCountsButTaxAfterDeductionsNeverBelowZero) {
  PeriodTotals t = one_column(2, "100.00", "300.00");
  t.przych[5] = dec("1000.00");
  Rates r{};
  r[2] = dec("10");
  r[5] = dec("3");
  const PanelValues v = panel_values(t, r, 3, Regime::kEight);
  EXPECT_EQ(v.tax[2], dec("-20.00"));
  EXPECT_EQ(v.tax_total, dec("10.00"));
  EXPECT_EQ(v.tax_after_deductions, dec("10.00"));
  t.odl_podat = dec("50.00");
  EXPECT_EQ(panel_values(t, r, 3, Regime::kEight).tax_after_deductions, dec("0"));
  EXPECT_EQ(panel_values(t, r, 1, Regime::kThree).tax_after_deductions, dec("0"));
}

TEST(PanelValues, AllZeroRecordShowsZeros) {
  const PanelValues v = panel_values(PeriodTotals{}, rates_2022(), 1, Regime::kTen);
  for (int k = 0; k < 10; ++k) EXPECT_TRUE(v.tax[k].is_zero());
  EXPECT_TRUE(v.tax_total.is_zero());
  EXPECT_TRUE(v.tax_after_deductions.is_zero());
  EXPECT_TRUE(v.revenue_total.is_zero());
}

TEST(PanelValues, RevenueAndDeductionTotalsCoverTheRegimesColumnsTaxTotalAllTen) {
  // Column k holds revenue 2^k and deductions 2^k / 100, so each total tells
  // exactly which columns it summed.
  PeriodTotals t;
  for (int k = 0; k < 10; ++k) {
    t.przych[k] = core::Decimal::from_int(int64_t{1} << k);
    t.odlicz[k] = core::Decimal::from_units(int64_t{1} << k, 2);
  }
  Rates r{};
  r[9] = dec("10");  // a tax outside every regime's totals still counts
  struct Case {
    Regime regime;
    int last;
  } cases[] = {{Regime::kTen, 9}, {Regime::kEight, 7}, {Regime::kSeven, 6}, {Regime::kSix, 5},
               {Regime::kThree, 5}};
  for (const Case& c : cases) {
    const PanelValues v = panel_values(t, r, 3, c.regime);
    const int64_t sum = (int64_t{1} << (c.last + 1)) - 1;
    EXPECT_EQ(v.revenue_total, core::Decimal::from_int(sum)) << c.last;
    EXPECT_EQ(v.deductions_total, core::Decimal::from_units(sum, 2)) << c.last;
    EXPECT_EQ(v.tax_total, dec("50.69"));  // (512 - 5.12) x 10 %
  }
}

TEST(TaxDue, BaseRoundingFloorAndTwoDecimalStore) {
  struct Case {
    const char* revenue;
    const char* deductions;
    bool round_base;
    const char* tax;
  } cases[] = {
      {"1000.40", "0", true, "30.00"},   // base 1000
      {"1000.40", "0", false, "30.01"},  // 30.012 kept to two decimals
      {"1000.50", "0", true, "30.03"},   // base 1001 (half away from zero)
      {"100.00", "300.00", false, "0"},  // deductions above revenue: 0
      {"0.50", "0", false, "0.02"},      // 0.015 stored half away from zero
  };
  for (const auto& c : cases) {
    const EntryAmounts a = recompute_tax_due(one_column(4, c.revenue, c.deductions),
                                             rates_with(4, "3"), c.round_base, 10);
    EXPECT_EQ(a[4], dec(c.tax)) << c.revenue << " " << c.round_base;
  }
}

TEST(TaxDue, FormOfEightColumnsLeavesColumnsEightAndNine) {
  PeriodTotals t;
  for (int k = 0; k < 10; ++k) t.przych[k] = dec("100.00");
  EntryAmounts current{};
  current[8] = dec("1.11");
  current[9] = dec("2.22");
  const Rates r = rates_2022();
  const EntryAmounts eight = recompute_tax_due(t, r, false, 8, current);
  const EntryAmounts ten = recompute_tax_due(t, r, false, 10, current);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(eight[k], r[k]) << k;  // 100.00 x rate %
  EXPECT_EQ(eight[8], dec("1.11"));
  EXPECT_EQ(eight[9], dec("2.22"));
  EXPECT_EQ(ten[8], dec("3.00"));
  EXPECT_EQ(ten[9], dec("2.00"));
}

TEST(TaxDue, TaxRoundingToWholeZlotyOrUnchanged) {
  PeriodTotals t;
  t.przych[0] = dec("1234.56");  // 17 %: 209.8752 -> 209.88
  t.przych[8] = dec("1016.50");  // 3 %: 30.495 -> 30.50 stored
  const Rates r = rates_2022();
  const EntryAmounts unrounded = tax_due_entry(t, r, false, false);
  EXPECT_EQ(unrounded[0], dec("209.88"));
  EXPECT_EQ(unrounded[8], dec("30.50"));
  const EntryAmounts rounded = tax_due_entry(t, r, false, true);
  EXPECT_EQ(rounded[0], dec("210"));
  // The exact 30.495 is rounded once, to whole zloty: 30, not 30.50 -> 31.
  EXPECT_EQ(rounded[8], dec("30"));
  EXPECT_EQ(tax_due_entry(t, r, true, true)[0], dec("210"));  // base 1235 x 17 % = 209.95
  // Typed amounts of an eight-column form: only columns 0-7 rounded.
  EntryAmounts typed{};
  typed[7] = dec("12.50");
  typed[9] = dec("12.50");
  const EntryAmounts after = round_tax_due(typed, true, 8);
  EXPECT_EQ(after[7], dec("13"));
  EXPECT_EQ(after[9], dec("12.50"));
  EXPECT_EQ(round_tax_due(typed, false, 10)[7], dec("12.50"));
}

TEST(TaxAfterDeductions, SumsUnflooredColumnTaxesLessDeductionsFromTax) {
  PeriodTotals t;
  t.przych[3] = dec("1000.00");  // 12.5 %: 125.00
  t.przych[5] = dec("100.00");
  t.odlicz[5] = dec("300.00");   // 10 %: -20.00, lowers the sum
  t.odl_podat = dec("4.44");
  const Rates r = rates_2022();
  EXPECT_EQ(recompute_tax_after_deductions(t, r, false, 10), dec("100.56"));
  EXPECT_EQ(tax_due_entry(t, r, false, false)[5], dec("0"));  // the tax due entry floors
  t.odl_podat = dec("200.00");
  EXPECT_EQ(recompute_tax_after_deductions(t, r, false, 10), dec("0"));
  // Columns 8 and 9 count only in the ten-column computation.
  PeriodTotals high;
  high.przych[9] = dec("1000.00");
  EXPECT_EQ(recompute_tax_after_deductions(high, r, false, 10), dec("20.00"));
  EXPECT_EQ(recompute_tax_after_deductions(high, r, false, 8), dec("0"));
}

TEST(TaxAfterDeductions, RoundedToZlotyOrToOneDecimal) {
  struct Case {
    const char* stored;
    bool round_tax;
    const char* result;
  } cases[] = {
      {"1234.56", false, "1234.6"}, {"123.46", false, "123.5"}, {"123.44", false, "123.4"},
      {"123.45", false, "123.5"},   {"1234.56", true, "1235"},  {"0.49", true, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(round_tax_after_deductions(dec(c.stored), c.round_tax), dec(c.result)) << c.stored;
}

// The computed entries round the exact tax once, to the places asked for,
// whether the window computes them or a form shows them and the user
// accepts what it shows; a typed amount is rounded as typed.
TEST(ComputedTax, RoundedOnceFromTheExactValue) {
  struct Case {
    const char* revenue;  // column 7 (5.5 %) or 8 (3 %)
    int column;
    bool round_tax;
    const char* typed;  // what the form's field holds on acceptance; "" = as shown
    const char* tax_due;
    const char* tax_after;
  } cases[] = {
      {"1333.59", 7, false, "", "73.35", "73.3"},  // exact 73.34745
      {"1333.59", 7, true, "", "73", "73"},
      {"16.50", 8, true, "", "0", "0"},  // exact 0.495
      {"16.50", 8, false, "", "0.50", "0.5"},
      {"1016.50", 8, true, "", "30", "30"},  // exact 30.495
      {"16.50", 8, true, "0.50", "0", "0"},   // the shown amount left as it was
      {"16.50", 8, true, "0.51", "1", "1"},   // a typed amount, rounded as typed
      {"16.50", 8, false, "0.46", "0.46", "0.5"},
  };
  const Rates r = rates_2022();
  for (const auto& c : cases) {
    const PeriodTotals t = one_column(c.column, c.revenue);
    const size_t k = size_t(c.column);
    const std::string label = std::string(c.revenue) + (c.round_tax ? " zl " : " ") + c.typed;
    if (*c.typed == 0) {
      EXPECT_EQ(tax_due_entry(t, r, false, c.round_tax)[k], dec(c.tax_due)) << label;
      EXPECT_EQ(tax_after_deductions_entry(t, r, false, c.round_tax), dec(c.tax_after)) << label;
    }
    // The form: the computed amounts shown, then accepted (as shown or typed).
    EntryAmounts shown = recompute_tax_due(t, r, false, 10);
    core::Decimal shown_after = recompute_tax_after_deductions(t, r, false, 10);
    if (*c.typed != 0) shown[k] = shown_after = dec(c.typed);
    EXPECT_EQ(round_tax_due(shown, c.round_tax, 10, exact_tax_due(t, r, false))[k],
              dec(c.tax_due)) << label;
    EXPECT_EQ(round_tax_after_deductions(shown_after, c.round_tax,
                                         exact_tax_after_deductions(t, r, false, 10)),
              dec(c.tax_after)) << label;
  }
}

TEST(TaxAfterDeductions, WindowRoundsOnce) {
  // 1016.50 at 3 % = 30.495: one decimal 30.5, zloty 30.
  const PeriodTotals t = one_column(8, "1016.50");
  const Rates r = rates_2022();
  EXPECT_EQ(tax_after_deductions_entry(t, r, false, false), dec("30.5"));
  EXPECT_EQ(tax_after_deductions_entry(t, r, false, true), dec("30"));
  // Base rounding: 1017 x 3 % = 30.51 -> 30.5.
  EXPECT_EQ(tax_after_deductions_entry(t, r, true, false), dec("30.5"));
}

TEST(Rates, TakenFromTheSuiteContextByColumn) {
  xveldra::SuiteContext ctx;
  ctx.ry_staw0 = dec("17");
  ctx.ry_staw1 = dec("15");
  ctx.ry_staw5 = dec("5.5");
  ctx.ry_staw9 = dec("2");
  const Rates r = context_rates(ctx);
  EXPECT_EQ(r[0], dec("17"));
  EXPECT_EQ(r[1], dec("15"));
  EXPECT_EQ(r[5], dec("5.5"));
  EXPECT_EQ(r[9], dec("2"));
  EXPECT_TRUE(r[4].is_zero());
}

TEST(Rounding, ParameterAndAnswer) {
  EXPECT_TRUE(rounding_on(1, false));
  EXPECT_FALSE(rounding_on(2, true));
  EXPECT_TRUE(rounding_on(3, true));
  EXPECT_FALSE(rounding_on(3, false));
  EXPECT_FALSE(rounding_on(0, true));
  EXPECT_TRUE(rounding_asked(3));
  EXPECT_FALSE(rounding_asked(1));
  EXPECT_FALSE(rounding_asked(2));
}

}  // namespace
}  // namespace reg
