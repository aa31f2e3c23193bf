// Rate regimes: how many rate columns the law of a period defines, the order
// in which the register lists them, and the rows of the summary panel under
// the register browse.
//
// The tests are cumulative: `CZY_6_STAWEK` is true from January 2003 on,
// `CZY_7_STAWEK` from 2016, `CZY_8_STAWEK` from 2021 and `CZY_10_STAWEK` from
// 2022, each also for every later period; callers ask from the newest down
// (rate_regime does exactly that). A period argument is a date (the browse
// passes `mies`, the first day of the browsed month) or a month-chooser
// value; both stand for their month, and the empty value is before every
// period (three rate columns).
//
// Used by the register browse and key handler, the summary panel
// (`RZUC_OPIS`), the entry forms, the deduction editors, the renumbering,
// the period closing and the printouts.
#pragma once

#include <optional>
#include <vector>

#include "core/date.h"
#include "xtarnvik/periods.h"

namespace reg {

bool CZY_6_STAWEK(const core::Date& mies);
bool CZY_7_STAWEK(const core::Date& mies);
bool CZY_8_STAWEK(const core::Date& mies);
bool CZY_10_STAWEK(const core::Date& mies);
bool CZY_6_STAWEK(const xtarnvik::Okres& period);
bool CZY_7_STAWEK(const xtarnvik::Okres& period);
bool CZY_8_STAWEK(const xtarnvik::Okres& period);
bool CZY_10_STAWEK(const xtarnvik::Okres& period);

enum class Regime { kThree, kSix, kSeven, kEight, kTen };

// The regime of a period, asked from the newest test down.
Regime rate_regime(const core::Date& mies);
Regime rate_regime(const xtarnvik::Okres& period);

// Rate columns of the fixed regimes in the order the register shows them:
// eight 7..0; seven 5, 4, 3, 2, 1, 6, 0; six 5..0; three 3, 2, 1. The
// ten-column regime follows the enterprise's column order instead: empty.
const std::vector<int>& regime_columns(Regime regime);

// Stock-taking entries exist only for periods before 2019; from 2019 the add
// menu has five items instead of six.
bool stock_taking_allowed(const core::Date& mies);

// --- Summary panel rows (`RYCZ_EWI` draws the labels, `RZUC_OPIS` the
// values) --------------------------------------------------------------------

struct PanelLine {
  int row = 0;
  // The rate column whose rate, revenue, deductions and tax the line shows;
  // nullopt when the column-order place names no column 0 to 9 (the line then
  // gets no values).
  std::optional<int> column;
};

struct PanelLayout {
  int top_row = 0;  // R = `dbe_y2`; the panel window's frame starts at R - 2
  std::vector<PanelLine> lines;  // rate lines from row R - 1 down
  int totals_row = 0;            // "Razem:"
  int last_row = 0;              // deductions from tax, tax after deductions
};

// `l_st_wysw` of the ten-column regime: the places of the column order, one
// more when column 1 is not among them, at most 6.
int panel_line_count(const std::vector<int>& column_order);

// The panel's rows for a regime. `column_order` (the enterprise's columns in
// display order, `RY_KOLEJ`) is read only in the ten-column regime: there
// line i shows the column of place i, except that the last line shows
// column 1 when column 1 is not in the order.
PanelLayout panel_layout(Regime regime, const std::vector<int>& column_order);

}  // namespace reg
