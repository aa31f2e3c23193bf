/*
 * Prints the register of the years before 2003 through the shared frame as one table whose widths
 * are the register fields' lengths by their place in the structure. plan() fixes the date widths,
 * gives the total rate column 3's width, builds the eight head lines by hand and returns that
 * single table. The frame adds the title lines, the entry rows and the seven footer lines; the
 * remarks column is there only when the run asks for remarks.
 */
#include "printouts/layout_2002.h"

#include <string>

#include "printouts/frame.h"

namespace printouts {
namespace {

class Layout2002 : public Layout {
 public:
  const LayoutDescriptor& descriptor() const override {
    // head_lines 8 matches what plan() pushes: the top rule, three heading rows, the rate row, an
    // inner rule, the number row and an inner rule. Entry rows per page are p_licz_wie - 21.
    static const LayoutDescriptor d{
        .name = "DRUK_ZAZIDOV",
        .tab_pol = {},  // widths by structure position
        .head_lines = 8,
        .footer_lines = 7,
        .fixed_lines = 21,
        .dev_open_arg = std::nullopt,
        .page_numbers = PageNumbers::kNever,
        .ejects = Ejects::kNever,
        .quarter = false,
        .zero_on_zs = true,
        .running_label = "Suma przychodo`w:",
    };
    return d;
  }

  std::vector<PageTable> plan(FrameRun& run) override {
    std::vector<int>& dd = run.dd;
    // dd[0] is unused, so column 9 needs a size of 10; the empty plan makes the frame show the
    // structure message.
    if (dd.size() < 10) return {};  // fewer than nine fields: no widths for the columns
    // The dates print 12 wide whatever their field lengths, and the total (8) takes rate column
    // 3's width; dd is run.dd, so the changed widths stay with the run.
    dd[2] = dd[3] = 12;
    dd[8] = dd[5];
    PageTable t;
    t.columns = {text_column(Content::kLp, dd[1]),       text_column(Content::kDataWpisu, dd[2]),
                 text_column(Content::kDataPrzch, dd[3]), text_column(Content::kNrDow, dd[4]),
                 rate_column(3, dd[5]),                  rate_column(2, dd[6]),
                 rate_column(1, dd[7]),                  total_column({3, 2, 1}, dd[8])};
    if (run.czy_uwagi) t.columns.push_back(text_column(Content::kUwagi, dd[9]));
    t.span.assign(t.columns.size() - 1, false);
    t.span[4] = t.span[5] = true;  // (5) to (7)

    const BoxChars& b = run.box;
    // The span cell covers three amount columns, each printed two wider than its field, and the
    // two verticals between them: fields of 10, 10 and 10 give 30 + 6 + 2 = 38.
    const int span_width = dd[5] + dd[6] + dd[7] + 6 + 2;
    auto row = [&](std::string_view c1, std::string_view c2, std::string_view c3, std::string_view c4,
                   const std::vector<std::string>& middle, std::string_view c8, std::string_view c9) {
      std::vector<std::string> cells{run.text(c1, dd[1]), run.text(c2, dd[2]), run.text(c3, dd[3]),
                                     run.text(c4, dd[4])};
      cells.insert(cells.end(), middle.begin(), middle.end());
      cells.push_back(run.amount(c8, dd[8]));
      if (run.czy_uwagi) cells.push_back(run.text(c9, dd[9]));
      return run.line(cells);
    };
    t.head.push_back(run.rule(t, Rule::kTop));
    t.head.push_back(row("", "", "Data", "Numer dowodu,", {run.text("Kwota przychodu", span_width)}, "Ogo`l`em", ""));
    t.head.push_back(row("", "Data", "uzyskania", "na podstawie",
                         {run.text("opodatkowana wedl`ug stawki:", span_width)}, "przycho`d", "Uwagi"));
    // The span closes inside this row: a rule from the vertical after (4)
    // to the one before (8), with joints where the rate columns part.
    std::string closing(1, b.lbl);
    closing.append(size_t(dd[5] + 2), b.poz);
    closing += b.gl;
    closing.append(size_t(dd[6] + 2), b.poz);
    closing += b.gl;
    closing.append(size_t(dd[7] + 2), b.poz);
    closing += b.pbl;
    std::string line10 = row("Lp.", "wpisu", "przychodu", "kto`rego", {}, "", "");
    // row() put the cells of (1) to (4), (8) and (9) with their verticals;
    // the closing rule replaces the vertical between (4) and (8).
    const size_t after4 = size_t(1 + dd[1] + 1 + dd[2] + 1 + dd[3] + 1 + dd[4]);
    line10.replace(after4, 1, closing);
    t.head.push_back(line10);
    t.head.push_back(row("", "", "", "dokonano wpisu",
                         {run.amount(run.rate(3), dd[5]), run.amount(run.rate(2), dd[6]), run.amount(run.rate(1), dd[7])},
                         "(5 + 6 + 7)", ""));
    const std::string inner = run.rule(t, Rule::kInner);
    t.head.push_back(inner);
    t.head.push_back(row("(1)", "(2)", "(3)", "(4)",
                         {run.amount("(5)", dd[5]), run.amount("(6)", dd[6]), run.amount("(7)", dd[7])}, "(8)", "(9)"));
    t.head.push_back(inner);
    return {t};
  }
};

}  // namespace

bool DRUK_ZAZIDOV(reg::Session& s) {
  Layout2002 layout;
  return run_printout(s, layout);
}

}  // namespace printouts
