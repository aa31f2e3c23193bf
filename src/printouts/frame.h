// The frame of the printed register: one run from the F6 key to the return,
// shared by the layouts of every year.
//
// A run: the remarks question, the box characters, the column widths from
// the register table's structure (the structure message when a field is
// missing), the room check of `p_licz_wie`, the page heads and footers
// built once, then the device chosen and opened, the quarter's scope where
// the layout asks for it, the pages with their page sums, carried sums and
// sums from the start, each page sent table by table through the device
// layer, the scope and the tables' states put back, the device closed.
//
// How a layout plugs in:
//   1. Describe it in a LayoutDescriptor: entry rows per page (the fixed
//      number taken from `p_licz_wie`), head and footer line counts, the
//      structure check (fields by name) or widths by structure position,
//      `DEV_OPEN`'s argument, page numbers, ejects, the quarter's titles
//      and scope, the "z"/"s" rule, the running-total label.
//   2. Derive from Layout and build, in plan(), the tables of a page (one
//      part, two parts or the strips of a plan), each a PageTable: its
//      columns (what each cell shows and its width, from run.dd, where the
//      layout sets the two date columns to 12) and its head lines (heading
//      text lines and rule lines, made with the run's cell and rule
//      helpers; fixed_table.h builds the usual ten). The frame builds the
//      title lines, the entry rows and the footers from the columns; a
//      layout with cells of its own overrides entry_cell().
//   3. Its entry routine is `bool DR_RYCxxxx(reg::Session& s)`: construct
//      the layout and `return run_printout(s, layout);`.
// A layout of numbered columns in one table or two parts needs none of
// this: it is a FixedLayoutDescriptor (fixed_layout.h), data only, run by
// run_fixed_layout().
//
// Lines are single-byte texts in the suite's standard; every line of a
// table, rules included, has the same width, and its separators stand
// under the rule lines' junctions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "register/session.h"

namespace printouts {

// The eleven frame characters; `p_graf` chooses the box-drawing set of
// code page 852 or "-" and "|".
struct BoxChars {
  char lgr, pgr, ldr, pdr, ld, gl, lbl, pbl, krz, poz, pio;
};
BoxChars box_chars(bool p_graf);

// What the cells of a column show in an entry row and in the footers.
enum class Content {
  kLp,         // entry number, placed
  kDataWpisu,  // entry date, text cell
  kDataPrzch,  // revenue date, text cell
  kNrDow,      // document number, placed
  kUwagi,      // remarks, placed; empty in the footers
  kRate,       // amount of rate column `rate`; its sums in the footers
  kTotal,      // sum of the rate columns `total_of` as stored; their sums
};

struct PrintColumn {
  Content content = Content::kLp;
  int width = 0;              // w: a text column's cell, an amount field's length
  int rate = -1;              // kRate: rate column 0 to 9
  std::vector<int> total_of;  // kTotal: the rate columns it adds
  bool amount() const { return content == Content::kRate || content == Content::kTotal; }
  // The column's run of horizontals in a rule line.
  int printed() const { return amount() ? width + 2 : width; }
};

inline PrintColumn text_column(Content content, int width) { return PrintColumn{content, width, -1, {}}; }
inline PrintColumn rate_column(int k, int width) { return PrintColumn{Content::kRate, width, k, {}}; }
inline PrintColumn total_column(std::vector<int> of, int width) {
  return PrintColumn{Content::kTotal, width, -1, std::move(of)};
}

// One table of a page: a part, or a strip of the plan. Columns 1 to 4 are
// the entry number, the two dates and the document number.
struct PageTable {
  std::vector<PrintColumn> columns;
  // span[j] (0-based): columns j and j + 1 stand under one span heading.
  std::vector<bool> span;
  // The head block as sent: heading text lines and rule lines.
  std::vector<std::string> head;
};

// The rule lines of the head and the footer.
enum class Rule {
  kTop,            // top of the head: no junction inside a span
  kUnderHeads,     // under the heading rows: the span opens downwards
  kInner,          // every other head rule: crossings throughout
  kFooterFirst,    // above the page sums: the label block's verticals end
  kFooterBetween,  // between the summary rows
  kBottom,         // last line
};

enum class PageNumbers { kNever, kWithParts, kAlways };
enum class Ejects { kNever, kBetweenParts, kAfterEveryPart };

struct LayoutDescriptor {
  std::string_view name;
  // Fields looked up by name for the widths (dd[n] = length of the n-th
  // name); a missing one stops the run with the structure message. Empty:
  // dd holds the length of every field in structure order, no check.
  std::vector<std::string> tab_pol;
  int head_lines = 10;    // lines of every table's head block (title lines not counted)
  int footer_lines = 8;   // 8 with the period label line, 7 without
  int fixed_lines = 25;   // entry rows per page = p_licz_wie - fixed_lines
  std::optional<int> dev_open_arg;
  PageNumbers page_numbers = PageNumbers::kNever;
  Ejects ejects = Ejects::kNever;
  bool quarter = false;     // quarterly taxpayer: quarter titles, label, scope
  bool zero_on_zs = false;  // "z" and "s" entries show 0 in rate column 1
  std::string_view running_label = "Suma przychodo`w od pocza`tku";
};

// One register entry as the rows read it.
struct Entry {
  std::string lp, nr_dow, uwagi, status;
  core::Date data_wpisu, data_przch;
  std::array<core::Decimal, 10> przych;
};

// The values of one run that a layout builds its tables from.
class FrameRun {
 public:
  FrameRun(reg::Session& s, const LayoutDescriptor& d) : s(s), d(d) {}

  reg::Session& s;
  const LayoutDescriptor& d;
  BoxChars box{};
  bool czy_uwagi = false;
  std::vector<int> dd;  // dd[n], n from 1 (dd[0] unused)
  int ile_pozycji = 0;

  // Cells (exact widths; 7-bit texts converted inside).
  std::string text(std::string_view t, int w) const;                 // USTAW(t, w, .F.)
  std::string amount(const core::Decimal& v, int w) const;           // USTAW(v, w)
  std::string amount(std::string_view t, int w) const;               // USTAW(t, w)
  std::string placed(std::string_view t, int w) const;               // _PRZESUN(t, w, "^")
  std::string rate(int k) const;  // E_TRANSFOR(RY_STAW(k), "99.9 %")
  // `pio`, then each cell followed by `pio`.
  std::string line(const std::vector<std::string>& cells) const;
  // A rule line over the table's columns.
  std::string rule(const PageTable& t, Rule r) const;
  // An empty cell of the column.
  std::string empty_cell(const PrintColumn& c) const;
};

class Layout {
 public:
  virtual ~Layout() = default;
  virtual const LayoutDescriptor& descriptor() const = 0;
  // The tables of a page, built once per run after the widths; none when
  // the widths do not serve the layout (the structure message follows).
  virtual std::vector<PageTable> plan(FrameRun& run) = 0;
  // The cell of one column of an entry row.
  virtual std::string entry_cell(const FrameRun& run, const PrintColumn& c, const Entry& e) const;
};

// The run. False after the structure message, after a failure of the
// output (shown to the user) and after a refused `p_licz_wie`; true
// otherwise, also when the range is empty or the user left the device
// choice. The register's record pointer is left to the caller; scopes and
// the tables' states the run changed are put back on every path.
bool run_printout(reg::Session& s, Layout& layout);

}  // namespace printouts
