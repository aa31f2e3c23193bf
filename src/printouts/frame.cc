/*
 * Prints the register's entries as paged tables framed by box rules, with page, carried and
 * running sums under each page. run_printout checks the session, asks whether to include remarks,
 * reads the column widths from the table structure, and asks the Layout for the page tables. It
 * then builds the repeated PageFrame and opens the device. print_pages reads the entries page by
 * page under an index read lock, fills the rows through Layout::entry_cell, adds the footers and
 * sends each table in turn. For quarterly printouts a QuarterScope narrows the work area and puts
 * it back when the printing block ends.
 */
#include "printouts/frame.h"

#include <cassert>

#include "core/text.h"
#include "register/periods.h"
#include "register/records.h"
#include "xtarnvik/device.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/table_services.h"
#include "xveldra/cells.h"
#include "xveldra/rates.h"
#include "xveldra/report_names.h"
#include "xveldra/settlement.h"

namespace printouts {
namespace {

using core::Decimal;
using Sums = std::array<Decimal, 10>;

constexpr const char* kStructureMessage = "Bl`e`dna struktura danych w bazie ewidencji zazido`vu!";

// Shows a failure of the run and marks it.
void tell_failure(reg::Session& s, const core::Status& st) {
  xtarnvik::KOM3(s.base(),
                 std::vector<std::string>{"Wydruk ewidencji przerwany:", xtarnvik::reason(st)}, 0,
                 0, 5);
}

// Text fields are trimmed, so the status compares as "z", "s" or empty in entry_cell and
// print_pages; LP is formatted 10 wide before trimming.
Entry read_entry(const xbase::WorkArea& z) {
  Entry e;
  e.lp = std::string(core::alltrim(core::str(z.get_decimal("LP"), 10)));
  e.data_wpisu = z.get_date("DATA_WPISU");
  e.data_przch = z.get_date("DATA_PRZCH");
  e.nr_dow = std::string(core::alltrim(z.get_char("NR_DOW_SPR")));
  e.uwagi = std::string(core::alltrim(z.get_char("UWAGI")));
  e.status = std::string(core::alltrim(z.get_char("STATUS_POZ")));
  for (int k = 0; k < 10; ++k) e.przych[size_t(k)] = z.get_decimal(reg::przych_field(k));
  return e;
}

// Codes outside 0 to 9 are passed over, and a code listed twice is added twice; an empty list
// gives a default Decimal.
Decimal total_of(const std::array<Decimal, 10>& values, const std::vector<int>& columns) {
  Decimal sum;
  for (int k : columns)
    if (k >= 0 && k <= 9) sum += values[size_t(k)];
  return sum;
}

// The quarter's range and the saved states of the register and the period
// table, put back when the run ends, whichever way it ends.
class QuarterScope {
 public:
  QuarterScope(reg::Session& s, xbase::WorkArea& z) : s_(s), z_(z) {}
  // Saves the states of both tables before narrowing. If saving fails it returns without touching
  // the scope, so active_ stays false and the destructor only restores whatever was saved.
  core::Status set() {
    xtarnvik::BaseContext& ctx = s_.base();
    if (!xtarnvik::ZAP_OBSZAR(ctx, saved_, "ZAZIDOV") || !xtarnvik::ZAP_OBSZAR(ctx, saved_, "RYCZAL_S"))
      return core::Status::io("nie mox`na zapamie`tac` stanu tabel");
    const reg::RegisterContext& r = *s_.reg;
    // The scope runs from the period key of MIES_PK(mc) to that of MIES_KK(mc), both for the
    // register's year. The bounds returned here are kept for the destructor.
    old_top_ = xtarnvik::CMXSETSCOPE(ctx, z_, xtarnvik::kScopeTop,
                                     xbase::Value(reg::period_key(s_, r._rok, reg::MIES_PK(r.mc))));
    old_bottom_ = xtarnvik::CMXSETSCOPE(ctx, z_, xtarnvik::kScopeBottom,
                                        xbase::Value(reg::period_key(s_, r._rok, reg::MIES_KK(r.mc))));
    active_ = true;
    return core::Status::ok();
  }
  // Puts the old bounds back first, then the saved area states. This runs on every way out of the
  // printing block in run_printout.
  ~QuarterScope() {
    xtarnvik::BaseContext& ctx = s_.base();
    if (active_) {
      xtarnvik::CMXSETSCOPE(ctx, z_, xtarnvik::kScopeTop, old_top_);
      xtarnvik::CMXSETSCOPE(ctx, z_, xtarnvik::kScopeBottom, old_bottom_);
    }
    if (!saved_.empty()) xtarnvik::ODTW_OBSZAR(ctx, saved_);
  }
  // Not copyable: a copy would restore the scope and the states a second time.
  QuarterScope(const QuarterScope&) = delete;
  QuarterScope& operator=(const QuarterScope&) = delete;

 private:
  reg::Session& s_;
  xbase::WorkArea& z_;
  xbase::AreaStateList saved_;
  xbase::Value old_top_, old_bottom_;
  bool active_ = false;
};

struct TableLines {
  std::vector<std::string> rows;
  std::vector<std::string> footer;
};

}  // namespace

BoxChars box_chars(bool p_graf) {
  if (p_graf) {
    return BoxChars{char(0xDA), char(0xBF), char(0xC0), char(0xD9), char(0xC1), char(0xC2),
                    char(0xC3), char(0xB4), char(0xC5), char(0xC4), char(0xB3)};
  }
  return BoxChars{'-', '-', '-', '-', '-', '-', '|', '|', '|', '-', '|'};
}

std::string FrameRun::text(std::string_view t, int w) const { return xveldra::USTAW(s.suite, t, w, false); }

std::string FrameRun::amount(const Decimal& v, int w) const { return xveldra::USTAW(s.suite, v, w); }

std::string FrameRun::amount(std::string_view t, int w) const { return xveldra::USTAW(s.suite, t, w); }

std::string FrameRun::placed(std::string_view t, int w) const {
  return xtarnvik::_PRZESUN(t, w, "^", s.suite.p_pol);
}

std::string FrameRun::rate(int k) const {
  return xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, k), "99.9 %");
}

// Opens with the vertical bar and closes each cell with another, so n cells give n + 1 bars. When
// each cell is as long as its column's printed width, this matches rule, which draws those widths
// with n - 1 joints and two ends.
std::string FrameRun::line(const std::vector<std::string>& cells) const {
  std::string out(1, box.pio);
  for (const std::string& c : cells) {
    out += c;
    out += box.pio;
  }
  return out;
}

std::string FrameRun::empty_cell(const PrintColumn& c) const {
  return c.amount() ? amount(std::string_view(), c.width) : text("", c.width);
}

// The corners come from the rule kind; the joints come from the kind and the span flags. The top
// rule runs straight over a span, the rule under the heads opens it downwards, and the footer
// rules merge the first four columns into the label block.
std::string FrameRun::rule(const PageTable& t, Rule r) const {
  const BoxChars& b = box;
  char start = b.lbl, end = b.pbl;
  if (r == Rule::kTop) start = b.lgr, end = b.pgr;
  if (r == Rule::kBottom) start = b.ldr, end = b.pdr;
  std::string out(1, start);
  const size_t n = t.columns.size();
  for (size_t j = 0; j < n; ++j) {
    // A negative printed width draws no dashes.
    out.append(size_t(std::max(t.columns[j].printed(), 0)), b.poz);
    if (j + 1 == n) {
      out += end;
      break;
    }
    const bool span = j < t.span.size() && t.span[j];
    // Joints 0 to 2 lie between columns 1 to 4, which footer_row covers with a single label cell.
    const bool label = j < 3;  // between the columns of the footer's label block
    char joint = b.krz;
    switch (r) {
      case Rule::kTop: joint = span ? b.poz : b.gl; break;
      case Rule::kUnderHeads: joint = span ? b.gl : b.krz; break;
      case Rule::kInner: joint = b.krz; break;
      case Rule::kFooterFirst: joint = label ? b.ld : b.krz; break;
      case Rule::kFooterBetween: joint = label ? b.poz : b.krz; break;
      case Rule::kBottom: joint = label ? b.poz : b.ld; break;
    }
    out += joint;
  }
  return out;
}

std::string Layout::entry_cell(const FrameRun& run, const PrintColumn& c, const Entry& e) const {
  switch (c.content) {
    case Content::kLp: return run.placed(e.lp, c.width);
    case Content::kDataWpisu: return run.text(e.data_wpisu.dmy(), c.width);
    case Content::kDataPrzch: return run.text(e.data_przch.dmy(), c.width);
    case Content::kNrDow: return run.placed(e.nr_dow, c.width);
    case Content::kUwagi: return run.placed(e.uwagi, c.width);
    case Content::kRate: {
      // A rate column without a rate from 0 to 9 prints a blank amount cell.
      if (c.rate < 0 || c.rate > 9) return run.amount(std::string_view(), c.width);
      // With zero_on_zs, rate column 1 of a "z" or "s" entry shows zero instead of its stored
      // amount.
      const bool zero = run.d.zero_on_zs && c.rate == 1 && (e.status == "z" || e.status == "s");
      return run.amount(zero ? Decimal() : e.przych[size_t(c.rate)], c.width);
    }
    case Content::kTotal: return run.amount(total_of(e.przych, c.total_of), c.width);
  }
  return std::string();
}

namespace {

// The widths dd[n] from the register's structure; false after the
// structure message.
bool read_widths(FrameRun& run, const xbase::WorkArea& z) {
  // dd[0] is a placeholder, so dd[n] is column n's width. With no tab_pol, every field's length is
  // taken in structure order.
  run.dd.assign(1, 0);
  if (run.d.tab_pol.empty()) {
    for (const xbase::FieldDef& f : z.fields()) run.dd.push_back(f.length);
    return true;
  }
  for (const std::string& name : run.d.tab_pol) {
    int length = -1;
    // If a name appears twice, the last field's length wins; a name missing from the structure
    // stops the run.
    for (const xbase::FieldDef& f : z.fields())
      if (f.name == name) length = f.length;
    if (length < 0) {
      xtarnvik::KOM3(run.s.base(), kStructureMessage, 0, 0, 3);
      return false;
    }
    run.dd.push_back(length);
  }
  return true;
}

// What every page of a run repeats: the title (line 5 without its page
// number), the period label and, per table, the footer's rule lines and
// the width of its label block.
struct PageFrame {
  struct Footer {
    std::string first, between, bottom;
    // Starts at 3 for the separators, then page_frame adds the widths of columns 1 to 4: widths 5,
    // 12, 12 and 20 give 52.
    int label_width = 3;  // columns 1 to 4 and the three separators between them
  };
  std::array<std::string, 6> title;
  bool numbered = false;
  std::string period_label;
  std::vector<Footer> footers;
};

PageFrame page_frame(const FrameRun& run, const std::vector<PageTable>& tables, bool quarterly) {
  const xveldra::SuiteContext& suite = run.s.suite;
  const reg::RegisterContext& r = *run.s.reg;
  // A month outside 1 to 12 leaves the name empty.
  const std::string month_name = r.mc >= 1 && r.mc <= 12 ? suite.tab_mies[size_t(r.mc - 1)] : "";
  PageFrame f;
  f.title[0] = "     " + suite.p_nazwa_z;
  f.title[3] = "     " + suite.dev_b_on + core::polish("EWIDENCJA PRZYCHODO`W", suite.p_pol) + suite.dev_b_off;
  f.title[4] = quarterly ? "     za " + std::to_string(reg::NRKWARTAL(r.mc)) + " kwartal` " + core::str(r._rok, 5)
                         : "     za " + month_name + core::str(r._rok, 5);
  // kWithParts numbers the pages only when a page has more than one table; the number itself is
  // appended per page in print_pages.
  f.numbered = run.d.page_numbers == PageNumbers::kAlways ||
               (run.d.page_numbers == PageNumbers::kWithParts && tables.size() > 1);
  if (f.numbered) f.title[4] += "  strona: ";
  f.period_label = quarterly ? "kwartal`u: " + std::to_string(reg::NRKWARTAL(r.mc)) : "miesia`ca: " + month_name;
  for (const PageTable& t : tables) {
    PageFrame::Footer footer{run.rule(t, Rule::kFooterFirst), run.rule(t, Rule::kFooterBetween),
                             run.rule(t, Rule::kBottom)};
    for (size_t j = 0; j < 4 && j < t.columns.size(); ++j) footer.label_width += t.columns[j].width;
    f.footers.push_back(std::move(footer));
  }
  return f;
}

// A footer text line: the label over columns 1 to 4, then per column its
// sum (rate and total columns) or an empty cell; no sums: empty cells.
std::string footer_row(const FrameRun& run, const PageTable& t, int label_width, std::string_view label,
                       const Sums* sums) {
  // The label cell takes the place of the first four cells and their three separators, so the row
  // stays as long as the rules; the other cells follow from position 4.
  std::vector<std::string> cells{run.text(label, label_width)};
  for (size_t j = 4; j < t.columns.size(); ++j) {
    const PrintColumn& c = t.columns[j];
    // Without sums (the period line), or for a column that is not an amount, the cell stays blank.
    // A total column adds the sums of its own rate columns.
    if (sums == nullptr || !c.amount()) cells.push_back(run.empty_cell(c));
    else if (c.content == Content::kTotal) cells.push_back(run.amount(total_of(*sums, c.total_of), c.width));
    else if (c.rate >= 0 && c.rate <= 9) cells.push_back(run.amount((*sums)[size_t(c.rate)], c.width));
    else cells.push_back(run.empty_cell(c));
  }
  return run.line(cells);
}

// The pages of the range, from its first entry: rows, sums, footers, and
// each table sent with its title. The first failure of the table ends it.
core::Status print_pages(const FrameRun& run, const Layout& layout, const std::vector<PageTable>& tables,
                         const PageFrame& frame, xbase::WorkArea& z, xtarnvik::DeviceValues& dev) {
  const LayoutDescriptor& d = run.d;
  core::Status st = z.go_top();
  // Carried from page to page, while the page sums start afresh on each page.
  Sums carried{};
  int nr_str = 0;
  std::vector<TableLines> lines(tables.size());
  while (st.is_ok() && !z.eof()) {
    Sums page{};
    for (TableLines& tl : lines) {
      tl.rows.clear();
      tl.footer.clear();
    }
    // A page's entries are read in one hold of the index (one look at its
    // header, nearby entries read together); the page goes to the device
    // after it.
    const core::Status held = z.with_index_read_lock([&] {
      for (int lll = 1; st.is_ok() && !z.eof() && lll <= run.ile_pozycji; ++lll) {
        const Entry e = read_entry(z);
        for (size_t ti = 0; ti < tables.size(); ++ti) {
          std::vector<std::string> cells;
          cells.reserve(tables[ti].columns.size());
          for (const PrintColumn& c : tables[ti].columns) cells.push_back(layout.entry_cell(run, c, e));
          lines[ti].rows.push_back(run.line(cells));
        }
        if (e.status.empty())  // only revenue entries are summed
          for (size_t k = 0; k < 10; ++k) page[k] += e.przych[k];
        st = z.skip(1);
      }
      return core::Status::ok();
    });
    st = core::first_failure(std::move(st), std::move(held));
    if (!st.is_ok()) break;
    // before holds the totals up to the previous page for the transfer line, while carried then
    // includes this page: pages summing 100 and 50 show a transfer of 100 and a running total of
    // 150 on the second page.
    const Sums before = carried;
    for (size_t k = 0; k < 10; ++k) carried[k] += page[k];
    for (size_t ti = 0; ti < tables.size(); ++ti) {
      const PageFrame::Footer& ff = frame.footers[ti];
      std::vector<std::string>& f = lines[ti].footer;
      // With the period line the footer has eight lines (rule, page sums, rule, transfer, rule,
      // running sums, period, bottom rule), as footer_lines 8 in fixed_descriptor sets.
      f.push_back(ff.first);
      f.push_back(footer_row(run, tables[ti], ff.label_width, "Podsumowanie strony:", &page));
      f.push_back(ff.between);
      f.push_back(footer_row(run, tables[ti], ff.label_width, "Przeniesienie z poprzedniej strony:", &before));
      f.push_back(ff.between);
      f.push_back(footer_row(run, tables[ti], ff.label_width, d.running_label, &carried));
      if (d.footer_lines >= 8) f.push_back(footer_row(run, tables[ti], ff.label_width, frame.period_label, nullptr));
      f.push_back(ff.bottom);
    }
    // The page, table after table; the device layer begins each on a
    // printed page of its own, headed by its title.
    for (size_t ti = 0; ti < tables.size(); ++ti) {
      dev.dev_tytul = frame.title;
      if (frame.numbered) {
        // The page number rises once per page, on its first table; the later parts repeat it with
        // "(cd.)".
        if (ti == 0) ++nr_str;
        dev.dev_tytul[4] += std::to_string(nr_str) + (ti == 0 ? "" : " (cd.)");
      }
      for (const std::string& l : tables[ti].head) xtarnvik::DEV_LINIA(dev, l);
      for (const std::string& l : lines[ti].rows) xtarnvik::DEV_LINIA(dev, l);
      for (const std::string& l : lines[ti].footer) xtarnvik::DEV_LINIA(dev, l);
      // kBetweenParts ejects after each part but the last; kAfterEveryPart ejects after every
      // part.
      if (d.ejects == Ejects::kAfterEveryPart || (d.ejects == Ejects::kBetweenParts && ti + 1 < tables.size()))
        xtarnvik::DEV_EJECT(dev);
    }
  }
  return st;
}

}  // namespace

bool run_printout(reg::Session& s, Layout& layout) {
  xtarnvik::BaseContext& ctx = s.base();
  const LayoutDescriptor& d = layout.descriptor();
  if (!s.reg) return false;  // printed only from the register browse
  const reg::RegisterContext& r = *s.reg;
  xbase::WorkArea* z = reg::zazidov_area(s);
  if (z == nullptr) return false;
  xtarnvik::select_area(ctx, "ZAZIDOV");

  FrameRun run(s, d);
  // These are the lines left for entries once the fixed lines are taken off the page length.
  run.ile_pozycji = s.suite.p_licz_wie - d.fixed_lines;
  run.box = box_chars(s.suite.p_graf);
  // Asked before the widths are read and the tables planned, because the plan picks the page kind
  // with or without remarks from this answer.
  run.czy_uwagi = xtarnvik::DECYZJA(ctx, false, "Czy uwzgle`dnic` pole 'uwagi' ?");

  xtarnvik::DeviceValues dev;
  dev.rap_file = xveldra::report_file_name(s.suite, "zazidov", r._rok, xveldra::report_period(s.suite, r.mc));
  dev.settings.p_licz_wie = s.suite.p_licz_wie;
  dev.settings.dev_b_on = s.suite.dev_b_on;
  dev.settings.dev_b_off = s.suite.dev_b_off;
  dev.settings.p_pol = s.suite.p_pol;

  if (!read_widths(run, *z)) return false;
  // A page must hold one entry row, or the pages could never advance.
  if (run.ile_pozycji < 1 && !xtarnvik::lines_per_page_fit(ctx, s.suite.p_licz_wie, d.fixed_lines + 1))
    return false;
  const std::vector<PageTable> tables = layout.plan(run);
  // Every table's head must have exactly the descriptor's head_lines lines.
  for ([[maybe_unused]] const PageTable& t : tables) assert(static_cast<int>(t.head.size()) == d.head_lines);
  if (tables.empty()) {  // the structure gives no width for a column
    xtarnvik::KOM3(ctx, kStructureMessage, 0, 0, 3);
    return false;
  }
  // The printout is quarterly only when the descriptor allows it and CZY_KWARTAL holds for the
  // suite.
  const bool quarterly = d.quarter && xveldra::CZY_KWARTAL(s.suite);
  const PageFrame frame = page_frame(run, tables, quarterly);

  xtarnvik::WYB_URZ(ctx, dev);
  if (!xtarnvik::DEV_OPEN(ctx, dev, d.dev_open_arg)) {
    // Left at the device choice: nothing to print. Otherwise the layer has
    // told why the device cannot take the output.
    const bool cancelled = dev.urzadzenie == xtarnvik::kDevNone;
    xtarnvik::DEV_CLOSE(ctx, dev);
    return cancelled;
  }
  bool ok = true;
  {
    std::optional<QuarterScope> scope;  // put back when the block ends
    core::Status st;
    if (quarterly) {
      scope.emplace(s, *z);
      st = scope->set();
    }
    if (st.is_ok()) st = print_pages(run, layout, tables, frame, *z, dev);
    if (!st.is_ok()) {
      tell_failure(s, st);
      ok = false;
    }
  }
  // The device is closed only after the scope's block, so the work area is restored first; a
  // failed close also makes the run return false.
  if (!xtarnvik::DEV_CLOSE(ctx, dev)) ok = false;
  return ok;
}

}  // namespace printouts
