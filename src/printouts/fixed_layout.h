// The fixed layouts of numbered columns, described as data: the frame's
// descriptor, the columns of the layout and, for each page kind, the
// columns each table holds and the span headings over them.
//
// Column n takes its width from the n-th name of the column list; the two
// date columns are 12 wide whatever their fields. A page is one table on a
// wide printer and two parts on a narrow one; the remarks column stands
// only where the remarks were asked for, so each page kind is given with
// and without it.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "printouts/fixed_table.h"
#include "printouts/frame.h"
#include "register/session.h"

namespace printouts {

using Heads = std::array<std::string_view, 4>;

// A column of a fixed layout; its number is its place in the column list.
struct FixedColumnDef {
  int number = 0;
  Content content = Content::kLp;
  int rate = -1;              // kRate: the rate column shown
  std::vector<int> total_of;  // kTotal: the rate columns it adds
  Heads heads{};              // its own heading lines (a span covers them)
  bool shows_rate = false;    // the rate line shows the column's rate
};

// One table of a page: the numbers of its columns in order, its span
// headings, and heading lines that differ in this table from the
// column's own.
struct FixedTableDef {
  std::vector<int> columns;
  std::vector<SpanHeading> spans;
  std::vector<std::pair<int, Heads>> own_heads;
};

// A page kind: one table, or the two parts.
using FixedPageDef = std::vector<FixedTableDef>;

struct FixedLayoutDescriptor {
  LayoutDescriptor frame;
  std::vector<FixedColumnDef> columns;
  FixedPageDef wide, wide_remarks;      // p_10_cali false
  FixedPageDef narrow, narrow_remarks;  // p_10_cali true
};

// The frame's descriptor of a fixed layout: ten head lines, eight footer
// lines, `DEV_OPEN(26)`, page numbers and an eject only on two-part pages,
// 0 in rate column 1 for "z" and "s" entries.
LayoutDescriptor fixed_descriptor(std::string_view name, std::vector<std::string> tab_pol, bool quarter);

// Columns 1 to 4 of every fixed layout (entry number, the two dates, the
// document number), then the layout's own.
std::vector<FixedColumnDef> after_leading_columns(std::vector<FixedColumnDef> own);
// Column n over rate column k, its rate in the rate line.
FixedColumnDef rate_def(int n, int k, Heads heads = {});
// Column n adding the rate columns `of`, with its heading lines.
FixedColumnDef total_def(int n, std::vector<int> of, Heads heads);
// Column n of the remarks.
FixedColumnDef remarks_def(int n);

// The run of a fixed layout: false after the structure message or a
// failure of the output, true otherwise.
bool run_fixed_layout(reg::Session& s, const FixedLayoutDescriptor& d);

// The tables of a page of the layout, from the run's widths and answers.
std::vector<PageTable> fixed_page(FrameRun& run, const FixedLayoutDescriptor& d);

}  // namespace printouts
