// The column plan of the register printed from 2022: which column stands in
// which strip of a page, in which order, how wide, with which number and
// under which heading. Made once per printout from the register's field
// lengths, the enterprise's rate-column order, the remarks answer and the
// printer's width.
//
// Column codes (also the index of the column's width):
//   1 entry number, 2 entry date, 3 revenue date, 4 document number,
//   5 remarks, 6 total of rate columns 1 to 9, 7 + k rate column k.
// Every strip begins with codes 1 to 4. The rate columns follow the order;
// the total column stands just before rate column 0 when the order ends
// with it, otherwise after the last place; the remarks come last. A column
// joins the current strip while the strip's count (the leading width with
// the dates' field lengths, plus ILE_RAZ_T of each column) stays below the
// line width, 128 characters on a narrow printer, 192 otherwise; else it
// opens the next strip. Column numbers run on from strip to strip; the
// total column's two-line formula heading names the numbers its rate
// columns are printed under.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"

namespace printouts {

// ILE_RAZ_T: the printed width of amount columns of these field lengths
// with the separators between them, for the amount picture `pictur`
// (NUMTOKEN(pictur, " ") groups; the register's picture has 3):
// w + g - 1 for one column, the sum of w + g less 1 for several.
int ILE_RAZ_T(std::string_view pictur, int w);
int ILE_RAZ_T(std::string_view pictur, const std::vector<int>& widths);

// The four lines of a span heading over `columns` rate columns wrapped at
// `wrap` characters (one column: the fixed four lines).
std::array<std::string, 4> span_heading_lines(size_t columns, int wrap, core::CodePage cp);

// A run of rate columns other than 0 in a strip, under one span heading.
struct SpanRun {
  size_t first = 0, last = 0;  // positions in the strip (0-based)
  std::array<std::string, 4> lines;
};

struct ColumnPlan {
  std::vector<std::vector<int>> strips;   // codes per strip (kolej_str)
  std::vector<std::vector<int>> numbers;  // printed number per position (a_nry_kol)
  std::vector<std::vector<SpanRun>> spans;
  std::array<std::string, 2> formula;     // the total column's heading lines 3 and 4 (kol_sum)
  std::vector<int> w;                     // width by code, w[1] to w[16]; dates 12
};

struct PlanInput {
  std::vector<int> dd;     // field lengths by code, dd[1] to dd[16] (dd[6]: PRZYCH_1)
  std::vector<int> order;  // rate column of each place of the order
  bool czy_uwagi = false;
  bool narrow = false;     // p_10_cali
  std::string pictur = "9 999 999.99 ";
  core::CodePage cp = core::CodePage::kCp852;
};

// Places of the order that name no rate column 0 to 9 are passed over.
ColumnPlan plan_columns(const PlanInput& in);

}  // namespace printouts
