// Golden printouts of the layouts: the file the device layer writes, kept
// under golden/, for a set of periods, printers and answers; every table
// of every page checked for equal widths and junctions over separators.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "printout_support.h"
#include "printouts/layout_2002.h"
#include "printouts/layout_2003.h"
#include "printouts/layout_2016.h"
#include "printouts/layout_2021.h"
#include "printouts/layout_2022.h"
#include "register/periods.h"

namespace printouts::testing {
namespace {

// One golden printout: the layout function, the period and options, and the file its output must
// match; the members from p_graf on have defaults, so the shorter rows of the case table leave
// them out.
struct Case {
  const char* golden;
  std::function<bool(reg::Session&)> print;
  int year, month;
  bool quarterly, narrow, remarks;
  int p_licz_wie;
  // Split evenly over the months of the period: 9 in a quarter gives 3 a month; the integer
  // division would drop any remainder.
  int entries;  // revenue entries besides the fixed ones
  bool p_graf = true;
  std::vector<int> order = {};  // the enterprise's rate-column order (2022)
  std::vector<int> columns = {5, 3, 1, 0};  // rate columns the entries fill
};

// Sets the suite options, adds c.entries numbered entries over the months of the period, then
// three fixed entries, and leaves the browse limited to the period.
void fill(PrintOffice& o, const Case& c, const std::vector<int>& columns) {
  o.set_quarterly(c.quarterly);
  o.s().suite.p_10_cali = c.narrow;
  o.s().suite.p_licz_wie = c.p_licz_wie;
  o.s().suite.p_graf = c.p_graf;
  o.s().suite.lib.column_order = c.order;
  // Quarterly, the months run from reg::MIES_PK to reg::MIES_KK of c.month; otherwise only
  // c.month.
  const int first = c.quarterly ? reg::MIES_PK(c.month) : c.month;
  const int last = c.quarterly ? reg::MIES_KK(c.month) : c.month;
  // Numbering runs on across months, so the three fixed entries follow the last generated one.
  int lp = 1;
  for (int m = first; m <= last; ++m) {
    const int n = c.entries / (last - first + 1);
    o.add_entries(c.year, m, lp, n, columns);
    lp += n;
  }
  // A deduction from tax, a tax after deductions and a deduction from
  // revenue: printed, never summed.
  o.add_entry(core::Date::from_ymd(c.year, last, 28), lp++, "z", {{1, "100.00"}}, "ODLICZENIE OD PODATKU");
  o.add_entry(core::Date::from_ymd(c.year, last, 28), lp++, "s", {{1, "321.00"}}, "PODATEK PO ODLICZENIU");
  o.add_entry(core::Date::from_ymd(c.year, last, 28), lp++, "o", {{3, "12.50"}, {1, "7.50"}}, "ODLICZENIE OD PRZYCHODU");
  o.browse_period(c.year, c.month);
}

TEST(Layouts, GoldenPrintouts) {
  const std::vector<Case> cases = {
      {"2010_month_wide_remarks.txt", DR_RYC2003, 2010, 5, false, false, true, 60, 4},
      {"2010_quarter_narrow_pages.txt", DR_RYC2003, 2010, 8, true, true, false, 30, 9},
      {"2002_month_remarks_pages.txt", DRUK_ZAZIDOV, 2002, 3, false, false, true, 26, 7},
      {"2002_month_one_page_graf_off.txt", DRUK_ZAZIDOV, 2002, 12, false, true, false, 60, 2, false},
      {"2022_month_narrow_remarks_standard.txt", DR_RYC2022, 2022, 2, false, true, true, 60, 4, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {"2022_quarter_wide_unusual_pages.txt", DR_RYC2022, 2022, 11, true, false, false, 30, 9, true, {0, 3, 1, 5}},
      {"2016_month_wide_remarks.txt", DR_RYC2016, 2016, 4, false, false, true, 60, 4, true, {}, {6, 5, 2, 1, 0}},
      {"2018_quarter_narrow_pages.txt", DR_RYC2016, 2018, 2, true, true, false, 30, 9, true, {}, {6, 4, 3, 1, 0}},
      {"2018_month_narrow_remarks.txt", DR_RYC2016, 2018, 10, false, true, true, 60, 3, true, {}, {6, 5, 1}},
      {"2020_quarter_wide_pages.txt", DR_RYC2016, 2020, 12, true, false, false, 29, 6, true, {}, {5, 3, 1, 0}},
      {"2021_month_wide_pages_graf_off.txt", DR_RYC2021, 2021, 7, false, false, true, 28, 5, false, {}, {7, 4, 1, 0}},
      {"2021_quarter_narrow_pages.txt", DR_RYC2021, 2021, 5, true, true, false, 30, 9, true, {}, {7, 6, 2, 1, 0}},
      {"2021_month_narrow_remarks.txt", DR_RYC2021, 2021, 1, false, true, true, 60, 3, true, {}, {7, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // A fresh office for each case, so no entries or settings carry over from the case before.
    PrintOffice o;
    fill(o, c, c.columns);
    const Printout p = o.print(c.print, c.remarks);
    EXPECT_TRUE(p.result);
    ASSERT_FALSE(p.file.empty());
    // Cases with p_graf false skip the frame check; their golden file still has to match.
    if (c.p_graf) {
      EXPECT_EQ(check_tables(p), "");
    }
    // No page may hold more lines than the configured lines per page.
    for (const auto& page : p.pages) EXPECT_LE(int(page.size()), c.p_licz_wie);
    // golden() returns the stored file under tests/printouts/golden/, so a mismatch shows as a
    // text difference here.
    EXPECT_EQ(p.text, golden(c.golden, p.text));
  }
}

}  // namespace
}  // namespace printouts::testing
