#include "register/regimes.h"

#include <algorithm>

namespace reg {

namespace {

bool from_year(const xtarnvik::Okres& period, int year) {
  return xtarnvik::_OKRES(period) >= xtarnvik::_OKRES(1, year);
}

}  // namespace

bool CZY_6_STAWEK(const xtarnvik::Okres& period) { return from_year(period, 2003); }
bool CZY_7_STAWEK(const xtarnvik::Okres& period) { return from_year(period, 2016); }
bool CZY_8_STAWEK(const xtarnvik::Okres& period) { return from_year(period, 2021); }
bool CZY_10_STAWEK(const xtarnvik::Okres& period) { return from_year(period, 2022); }

bool CZY_6_STAWEK(const core::Date& mies) { return CZY_6_STAWEK(xtarnvik::Okres::of(mies)); }
bool CZY_7_STAWEK(const core::Date& mies) { return CZY_7_STAWEK(xtarnvik::Okres::of(mies)); }
bool CZY_8_STAWEK(const core::Date& mies) { return CZY_8_STAWEK(xtarnvik::Okres::of(mies)); }
bool CZY_10_STAWEK(const core::Date& mies) { return CZY_10_STAWEK(xtarnvik::Okres::of(mies)); }

Regime rate_regime(const xtarnvik::Okres& period) {
  if (CZY_10_STAWEK(period)) return Regime::kTen;
  if (CZY_8_STAWEK(period)) return Regime::kEight;
  if (CZY_7_STAWEK(period)) return Regime::kSeven;
  if (CZY_6_STAWEK(period)) return Regime::kSix;
  return Regime::kThree;
}

Regime rate_regime(const core::Date& mies) { return rate_regime(xtarnvik::Okres::of(mies)); }

const std::vector<int>& regime_columns(Regime regime) {
  static const std::vector<int> kEightCols = {7, 6, 5, 4, 3, 2, 1, 0};
  static const std::vector<int> kSevenCols = {5, 4, 3, 2, 1, 6, 0};
  static const std::vector<int> kSixCols = {5, 4, 3, 2, 1, 0};
  static const std::vector<int> kThreeCols = {3, 2, 1};
  static const std::vector<int> kNone;
  switch (regime) {
    case Regime::kEight: return kEightCols;
    case Regime::kSeven: return kSevenCols;
    case Regime::kSix: return kSixCols;
    case Regime::kThree: return kThreeCols;
    case Regime::kTen: break;
  }
  return kNone;
}

bool stock_taking_allowed(const core::Date& mies) {
  return mies.year() < 2019;  // an empty date has year 0
}

int panel_line_count(const std::vector<int>& column_order) {
  int count = static_cast<int>(column_order.size());
  if (std::find(column_order.begin(), column_order.end(), 1) == column_order.end()) ++count;
  return std::min(count, 6);
}

PanelLayout panel_layout(Regime regime, const std::vector<int>& column_order) {
  PanelLayout layout;
  if (regime == Regime::kTen) {
    const int lines = panel_line_count(column_order);
    const bool one_missing =
        std::find(column_order.begin(), column_order.end(), 1) == column_order.end();
    layout.top_row = 21 - lines;
    for (int i = 1; i <= lines; ++i) {
      PanelLine line;
      line.row = layout.top_row - 2 + i;
      if (i == lines && one_missing) {
        line.column = 1;
      } else if (i <= static_cast<int>(column_order.size())) {
        const int k = column_order[i - 1];
        if (k >= 0 && k <= 9) line.column = k;
      }
      layout.lines.push_back(line);
    }
    layout.totals_row = 20;
    layout.last_row = 21;
    return layout;
  }
  switch (regime) {
    case Regime::kEight:
    case Regime::kSeven: layout.top_row = 13; break;
    case Regime::kSix: layout.top_row = 15; break;
    default: layout.top_row = 18; break;
  }
  int row = layout.top_row - 1;
  for (int k : regime_columns(regime)) layout.lines.push_back(PanelLine{row++, k});
  layout.totals_row = row;
  layout.last_row = row + 1;
  return layout;
}

}  // namespace reg
