/*
 * Turns a FixedLayoutDescriptor, a data description of numbered columns and page kinds, into a
 * layout that run_printout can drive. run_fixed_layout wraps the descriptor in a FixedLayout and
 * passes it to run_printout, which calls plan once the widths have been read. plan forwards to
 * fixed_page, which picks the page kind from the printer width and the remarks answer, then builds
 * each table's columns by looking up their definitions by number. The helper constructors give
 * every layout the same four leading columns and the usual shapes of rate, total and remarks
 * columns.
 */
#include "printouts/fixed_layout.h"

namespace printouts {
namespace {

class FixedLayout : public Layout {
 public:
  explicit FixedLayout(const FixedLayoutDescriptor& d) : d_(d) {}
  const LayoutDescriptor& descriptor() const override { return d_.frame; }
  std::vector<PageTable> plan(FrameRun& run) override { return fixed_page(run, d_); }

 private:
  // Held by reference, so the descriptor must outlive the layout; in run_fixed_layout it does,
  // because the layout lives only for that call.
  const FixedLayoutDescriptor& d_;
};

PrintColumn print_column(const FixedColumnDef& c, int width) {
  switch (c.content) {
    case Content::kRate: return rate_column(c.rate, width);
    case Content::kTotal: return total_column(c.total_of, width);
    default: return text_column(c.content, width);
  }
}

}  // namespace

LayoutDescriptor fixed_descriptor(std::string_view name, std::vector<std::string> tab_pol, bool quarter) {
  // head_lines 10 matches the head block fixed_table builds (top rule, four heading lines, a rule,
  // the rate line, a rule, the number line, a rule), and run_printout asserts it. fixed_lines 25
  // is taken off the page length, so a 60-line page leaves 35 entries.
  return LayoutDescriptor{
      .name = name,
      .tab_pol = std::move(tab_pol),
      .head_lines = 10,
      .footer_lines = 8,
      .fixed_lines = 25,
      .dev_open_arg = 26,
      .page_numbers = PageNumbers::kWithParts,
      .ejects = Ejects::kBetweenParts,
      .quarter = quarter,
      .zero_on_zs = true,
      .running_label = "Suma przychodo`w od pocza`tku",
  };
}

std::vector<FixedColumnDef> after_leading_columns(std::vector<FixedColumnDef> own) {
  std::vector<FixedColumnDef> all = {
      {1, Content::kLp, -1, {}, {"Lp.", "", "", ""}, false},
      {2, Content::kDataWpisu, -1, {}, {"Data", "wpisu", "", ""}, false},
      {3, Content::kDataPrzch, -1, {}, {"Data", "uzyskania", "przychodu", ""}, false},
      {4, Content::kNrDow, -1, {}, {"Numer dowodu,", "na podstawie", "kto`rego", "dokonano wpisu"}, false},
  };
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

FixedColumnDef rate_def(int n, int k, Heads heads) { return {n, Content::kRate, k, {}, heads, true}; }

FixedColumnDef total_def(int n, std::vector<int> of, Heads heads) {
  return {n, Content::kTotal, -1, std::move(of), heads, false};
}

FixedColumnDef remarks_def(int n) { return {n, Content::kUwagi, -1, {}, {"Uwagi", "", "", ""}, false}; }

std::vector<PageTable> fixed_page(FrameRun& run, const FixedLayoutDescriptor& d) {
  std::vector<int>& dd = run.dd;
  // Writes into the run's shared dd, so every later width read sees the dates as 12 wide.
  if (dd.size() > 3) dd[2] = dd[3] = 12;
  const bool narrow = run.s.suite.p_10_cali;
  const FixedPageDef& page =
      narrow ? (run.czy_uwagi ? d.narrow_remarks : d.narrow) : (run.czy_uwagi ? d.wide_remarks : d.wide);

  std::vector<PageTable> tables;
  for (const FixedTableDef& t : page) {
    std::vector<FixedColumn> columns;
    for (int n : t.columns) {
      const FixedColumnDef* c = nullptr;
      for (const FixedColumnDef& x : d.columns)
        if (x.number == n) c = &x;
      // When several definitions share a number, the last one wins. A missing definition, or a
      // number beyond dd, empties the whole result, and run_printout then shows the structure
      // message.
      if (c == nullptr || n < 1 || size_t(n) >= dd.size()) return {};  // no width for it
      FixedColumn f{n, print_column(*c, dd[size_t(n)]), c->heads, {}};
      if (c->shows_rate) f.rate_shown = c->rate;
      for (const auto& [number, heads] : t.own_heads)
        if (number == n) f.heads = heads;
      columns.push_back(std::move(f));
    }
    tables.push_back(fixed_table(run, columns, t.spans));
  }
  return tables;
}

bool run_fixed_layout(reg::Session& s, const FixedLayoutDescriptor& d) {
  FixedLayout layout(d);
  return run_printout(s, layout);
}

}  // namespace printouts
