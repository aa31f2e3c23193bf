#include "register/regimes.h"

#include <gtest/gtest.h>

namespace reg {
namespace {

core::Date ymd(int y, int m, int d) { return core::Date::from_ymd(y, m, d); }

TEST(RateRegime, TestsAreCumulativeFromTheirFirstMonth) {
  struct Case {
    core::Date mies;
    bool six, seven, eight, ten;
    Regime regime;
  } cases[] = {
      {ymd(2002, 12, 31), false, false, false, false, Regime::kThree},
      {ymd(2003, 1, 1), true, false, false, false, Regime::kSix},
      {ymd(2015, 12, 1), true, false, false, false, Regime::kSix},
      {ymd(2016, 1, 1), true, true, false, false, Regime::kSeven},
      {ymd(2020, 12, 31), true, true, false, false, Regime::kSeven},
      {ymd(2021, 1, 1), true, true, true, false, Regime::kEight},
      {ymd(2021, 12, 31), true, true, true, false, Regime::kEight},
      {ymd(2022, 1, 1), true, true, true, true, Regime::kTen},
      {ymd(2030, 6, 15), true, true, true, true, Regime::kTen},
      {core::Date(), false, false, false, false, Regime::kThree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mies.dmy());
    EXPECT_EQ(CZY_6_STAWEK(c.mies), c.six);
    EXPECT_EQ(CZY_7_STAWEK(c.mies), c.seven);
    EXPECT_EQ(CZY_8_STAWEK(c.mies), c.eight);
    EXPECT_EQ(CZY_10_STAWEK(c.mies), c.ten);
    EXPECT_EQ(rate_regime(c.mies), c.regime);
    // A month-chooser value of the same month answers the same.
    const xtarnvik::Okres okres = xtarnvik::Okres::of(c.mies);
    EXPECT_EQ(CZY_6_STAWEK(okres), c.six);
    EXPECT_EQ(CZY_7_STAWEK(okres), c.seven);
    EXPECT_EQ(CZY_8_STAWEK(okres), c.eight);
    EXPECT_EQ(CZY_10_STAWEK(okres), c.ten);
    EXPECT_EQ(rate_regime(okres), c.regime);
  }
}

TEST(RateRegime, ColumnsInRegisterOrder) {
  EXPECT_EQ(regime_columns(Regime::kEight), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(regime_columns(Regime::kSeven), (std::vector<int>{5, 4, 3, 2, 1, 6, 0}));
  EXPECT_EQ(regime_columns(Regime::kSix), (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(regime_columns(Regime::kThree), (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(regime_columns(Regime::kTen).empty());
}

TEST(RateRegime, StockTakingBefore2019Only) {
  EXPECT_TRUE(stock_taking_allowed(ymd(2018, 12, 1)));
  EXPECT_FALSE(stock_taking_allowed(ymd(2019, 1, 1)));
}

std::vector<int> rows(const PanelLayout& l) {
  std::vector<int> r;
  for (const PanelLine& line : l.lines) r.push_back(line.row);
  return r;
}
std::vector<int> columns(const PanelLayout& l) {
  std::vector<int> c;
  for (const PanelLine& line : l.lines) c.push_back(line.column.value_or(-1));
  return c;
}

TEST(PanelLayout, FixedRegimes) {
  struct Case {
    Regime regime;
    int top;
    std::vector<int> rows;
    int totals, last;
  } cases[] = {
      {Regime::kEight, 13, {12, 13, 14, 15, 16, 17, 18, 19}, 20, 21},
      {Regime::kSeven, 13, {12, 13, 14, 15, 16, 17, 18}, 19, 20},
      {Regime::kSix, 15, {14, 15, 16, 17, 18, 19}, 20, 21},
      {Regime::kThree, 18, {17, 18, 19}, 20, 21},
  };
  for (const Case& c : cases) {
    const PanelLayout l = panel_layout(c.regime, {9, 8});  // the order is not read here
    EXPECT_EQ(l.top_row, c.top);
    EXPECT_EQ(rows(l), c.rows);
    EXPECT_EQ(columns(l), regime_columns(c.regime));
    EXPECT_EQ(l.totals_row, c.totals);
    EXPECT_EQ(l.last_row, c.last);
  }
}

TEST(PanelLayout, TenColumnsFollowTheColumnOrder) {
  struct Case {
    std::vector<int> order;
    int lines;
    std::vector<int> columns;
  } cases[] = {
      {{3, 1, 0}, 3, {3, 1, 0}},
      {{3, 2, 0}, 4, {3, 2, 0, 1}},  // column 1 not in the order: last line
      {{9, 8, 7, 6, 5, 1, 2, 3}, 6, {9, 8, 7, 6, 5, 1}},
      {{9, 8, 7, 6, 5, 4, 2, 3}, 6, {9, 8, 7, 6, 5, 1}},
      {{}, 1, {1}},
      {{3, 12, 1}, 3, {3, -1, 1}},  // a place naming no column: no values
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panel_line_count(c.order), c.lines);
    const PanelLayout l = panel_layout(Regime::kTen, c.order);
    EXPECT_EQ(l.top_row, 21 - c.lines);
    EXPECT_EQ(columns(l), c.columns);
    ASSERT_FALSE(l.lines.empty());
    EXPECT_EQ(l.lines.front().row, 20 - c.lines);
    EXPECT_EQ(l.lines.back().row, 19);
    EXPECT_EQ(l.totals_row, 20);
    EXPECT_EQ(l.last_row, 21);
  }
}

}  // namespace
}  // namespace reg
