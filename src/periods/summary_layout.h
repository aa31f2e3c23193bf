// The lines of the monthly summary report.
//
// Every table has a 31-character label column, the rate block (one
// 12-character column per rate column in print order, separated by the
// frame's vertical), the total column ("Ogo`l`em przychody": the sum of all
// rate columns of the set, column 0 included) and column 0 ("Kwota
// przychodu"). Ten-column periods (from 2022) print columns 9 to 1,
// eight-column periods (2021) 7 to 1, seven-column periods (2016 to 2020)
// 5 to 1 and 6; a line is W + 60 characters, W = 13n - 1 for n columns in
// the rate block. The frame is
// drawn with code page 852 box characters when `p_graf` is set, with
// plain characters otherwise.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "periods/summary_tax.h"
#include "xmerlo/system.h"

namespace periods {

struct ColumnSet {
  std::vector<int> print;  // rate columns of the block, left to right
  int sum_columns = 0;     // columns 0 .. sum_columns - 1 make the total
  int width() const { return 13 * static_cast<int>(print.size()) - 1; }  // W
};
// The set of a period with `columns` rate columns: 10 from 2022, 8 in
// 2021, 7 before (any other number is taken as the nearest of these below
// it, 7 at least).
ColumnSet column_set(int columns);

struct ReportInput {
  std::string nazwa_p;     // enterprise name, as stored
  std::string nazwa_z;     // plant name
  std::string month_name;  // `tab_mies` of the month
  int year = 0;
  core::Date today;
  bool graf = true;
  int columns = 8;                        // rate columns of the period: 7, 8 or 10
  std::array<core::Decimal, 10> rates{};  // percent, index = column
  MonthTotals totals;
  std::vector<std::string> owner_names;   // `tab_wlasc`
  std::vector<OwnerTax> owners;
};

std::vector<std::string> report_lines(const xmerlo::SystemContext& ctx, const ReportInput& in);

}  // namespace periods
