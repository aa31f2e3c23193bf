// The column plan of the 2022 layout as tables of cases: strips, numbers,
// the total column's formula and width, and the span heading lines.
#include "printouts/column_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printouts {
namespace {

using Strips = std::vector<std::vector<int>>;

// LP 5, dates 8, document 25, remarks 40, every amount field 12.
PlanInput example(std::vector<int> order, bool remarks, bool narrow, int przych1 = 12) {
  PlanInput in;
  // The przych1 argument fills slot 6, the field of column 6, which every expected strip places as
  // the total column; slots 7 to 16 hold the rate columns' fields.
  in.dd = {0, 5, 8, 8, 25, 40, przych1, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
  in.order = std::move(order);
  in.czy_uwagi = remarks;
  in.narrow = narrow;
  return in;
}

TEST(ColumnPlan, StripsNumbersAndFormula) {
  struct Case {
    const char* name;
    PlanInput in;
    Strips strips;
    Strips numbers;
    std::string formula1, formula2;
    int total_width;
  };
  // Each strip lists printed columns by number and repeats columns 1 to 4. An order entry k stands
  // for column 7 + k, so {3, 1} yields columns 10 and 8. Numbers count the printed columns from 1
  // across strips, and the formula sums the numbers of every rate column except column 7.
  const std::vector<Case> cases = {
      {"standard order, narrow, remarks",
       example({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, true, true),
       {{1, 2, 3, 4, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 13, 14, 15, 16, 6}, {1, 2, 3, 4, 7, 5}},
       {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 10, 11, 12, 13, 14}, {1, 2, 3, 4, 15, 16}},
       "(5+6+7+8+9+1", "0+11+12+13)", 12},
      {"standard order, wide, remarks",
       example({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, true, false),
       {{1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 6}, {1, 2, 3, 4, 7, 5}},
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {1, 2, 3, 4, 15, 16}},
       "(5+6+7+8+9+1", "0+11+12+13)", 12},
      {"no rate column 0: the total after the last place",
       example({3, 1}, false, true),
       {{1, 2, 3, 4, 10, 8, 6}}, {{1, 2, 3, 4, 5, 6, 7}}, "(5+6)", "", 12},
      {"a formula longer than twice the field is split in the middle; the wider total opens strip 2",
       example({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, false, false, 10),
       {{1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 2, 3, 4, 6, 7}},
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {1, 2, 3, 4, 14, 15}},
       "(5+6+7+8+9+", "+10+11+12+13)", 13},
      {"rate column 0 first: the total after the last place, the formula names the printed numbers",
       example({0, 1, 2}, false, true),
       {{1, 2, 3, 4, 7, 8, 9, 6}}, {{1, 2, 3, 4, 5, 6, 7, 8}}, "(6+7)", "", 12},
      {"rate column 0 in the middle",
       example({1, 0, 2}, false, true),
       {{1, 2, 3, 4, 8, 7, 9, 6}}, {{1, 2, 3, 4, 5, 6, 7, 8}}, "(5+7)", "", 12},
      {"a place that names no rate column is passed over",
       example({2, 12, -1, 1, 0}, false, true),
       {{1, 2, 3, 4, 9, 8, 6, 7}}, {{1, 2, 3, 4, 5, 6, 7, 8}}, "(5+6)", "", 12},
      {"a remarks column that does not fit opens a strip of its own",
       example({1, 2, 3, 4, 5}, true, true),
       {{1, 2, 3, 4, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 6, 5}}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 10, 11}},
       "(5+6+7+8+9)", "", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColumnPlan p = plan_columns(c.in);
    EXPECT_EQ(p.strips, c.strips);
    EXPECT_EQ(p.numbers, c.numbers);
    // The 23-character standard formula against a field of 12 is cut after 12 characters, leaving
    // 11 for the second line.
    EXPECT_EQ(p.formula[0], c.formula1);
    EXPECT_EQ(p.formula[1], c.formula2);
    // With a field of 10 the same 23 characters exceed twice the field, so the '+' at the cut
    // stays in both lines: 11 and 13 characters, total width 13.
    EXPECT_EQ(p.w[6], c.total_width);
    // Slots 2 and 3 stay at 12 in every case, whatever the order, remarks or narrow setting.
    EXPECT_EQ(p.w[2], 12);
    EXPECT_EQ(p.w[3], 12);
  }
}

TEST(ColumnPlan, TheTotalColumnIsNeverNarrowerThanItsFieldNorItsFormula) {
  // 24 characters over a field of 10: split at 12, the 12th in both lines.
  ColumnPlan p = plan_columns(example({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, false, 10));
  // Rate column 0 comes first and takes number 5, so the summed numbers start at 6; the
  // 13-character second line sets the width.
  EXPECT_EQ(p.formula[0], "(6+7+8+9+10+");
  EXPECT_EQ(p.formula[1], "+11+12+13+14)");
  EXPECT_EQ(p.w[6], 13);
  // A short formula keeps the field's width, so the sums fit.
  p = plan_columns(example({1, 0}, false, false, 12));
  // Column 8 takes number 5 and column 7 takes number 6, which stays out of the formula.
  EXPECT_EQ(p.formula[0], "(5)");
  EXPECT_EQ(p.formula[1], "");
  EXPECT_EQ(p.w[6], 12);
}

TEST(ColumnPlan, SpanHeadingLines) {
  struct Case {
    int wrap;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {72, {"Przychody opodatkowane ryczaltem od przychod\xA2w ewidencjonowanych wg", "stawki", "", ""}},
      {57, {"Przychody opodatkowane ryczaltem od przychod\xA2w", "ewidencjonowanych wg stawki", "", ""}},
      {36, {"Przychody opodatkowane ryczaltem od", "przychod\xA2w ewidencjonowanych wg", "stawki", ""}},
      {34, {"Przychody opodatkowane ryczaltem", "od przychod\xA2w ewidencjonowanych wg", "stawki", ""}},
      {23, {"Przychody opodatkowane", "ryczaltem od przychod\xA2w", "ewidencjonowanych wg", "stawki"}},
      {12, {"Przychody", "opodatkowane", "ryczaltem od", "przychod\xA2w"}},
      {11, {"Przychody", "opodatkowane", "ryczaltem", "od"}},
      {-3, {"Przychody", "opodatkowane", "ryczaltem", "od"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrap);
    const auto lines = span_heading_lines(2, c.wrap, core::CodePage::kCp852);
    // The result is copied into a vector of strings to compare it; four lines come back even when
    // some are empty.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines);
  }
  // Heading 1 still comes back as four lines at a wrap of 200.
  const auto one = span_heading_lines(1, 200, core::CodePage::kCp852);
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.end()),
            (std::vector<std::string>{"Przychody", "opodatkowane", "ryczaltem", "wg stawki"}));
}

TEST(ColumnPlan, WidthsOfAmountColumnsAndSpans) {
  EXPECT_EQ(ILE_RAZ_T("9 999 999.99 ", 10), 12);
  // The results fit 12 per column plus one between neighbours: 3 × 12 + 2 = 38, and with no
  // columns 0 − 1 = −1.
  EXPECT_EQ(ILE_RAZ_T("9 999 999.99 ", std::vector<int>{10, 10, 10}), 38);
  EXPECT_EQ(ILE_RAZ_T("9 999 999.99 ", std::vector<int>{}), -1);
  // Strip 1 of the narrow standard plan: five span columns, wrap 72.
  const ColumnPlan p = plan_columns(example({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, true, true));
  ASSERT_EQ(p.spans.size(), 3u);
  ASSERT_EQ(p.spans[0].size(), 1u);
  // Positions 4 to 8 of strip 1 hold columns 8 to 12, its five rate columns.
  EXPECT_EQ(p.spans[0][0].first, 4u);
  EXPECT_EQ(p.spans[0][0].last, 8u);
  EXPECT_EQ(p.spans[0][0].lines[1], "stawki");
  ASSERT_EQ(p.spans[1].size(), 1u);
  // Strip 2's span wraps as in the 57 case of the heading table.
  EXPECT_EQ(p.spans[1][0].lines[1], "ewidencjonowanych wg stawki");
  EXPECT_TRUE(p.spans[2].empty());  // rate column 0 and the remarks
}

}  // namespace
}  // namespace printouts
