#include "printouts/layout_2003.h"

#include "printouts/fixed_table.h"
#include "printouts/frame.h"

namespace printouts {
namespace {

class Layout2003 : public Layout {
 public:
  const LayoutDescriptor& descriptor() const override {
    static const LayoutDescriptor d{
        .name = "DR_RYC2003",
        .tab_pol = {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "PRZYCH_5", "PRZYCH_4", "PRZYCH_3",
                    "PRZYCH_2", "PRZYCH_1", "PRZYCH_1", "PRZYCH_0", "UWAGI"},
        .head_lines = 10,
        .footer_lines = 8,
        .fixed_lines = 25,
        .dev_open_arg = 26,
        .page_numbers = PageNumbers::kWithParts,
        .ejects = Ejects::kBetweenParts,
        .quarter = false,
        .zero_on_zs = true,
        .running_label = "Suma przychodo`w od pocza`tku",
    };
    return d;
  }

  std::vector<PageTable> plan(FrameRun& run) override {
    std::vector<int>& dd = run.dd;
    dd[2] = dd[3] = 12;
    auto rate = [&](int n, int k) {
      return FixedColumn{n, rate_column(k, dd[size_t(n)]), {}, k};
    };
    const FixedColumn c1{1, text_column(Content::kLp, dd[1]), {"Lp.", "", "", ""}, {}};
    const FixedColumn c2{2, text_column(Content::kDataWpisu, dd[2]), {"Data", "wpisu", "", ""}, {}};
    const FixedColumn c3{3, text_column(Content::kDataPrzch, dd[3]), {"Data", "uzyskania", "przychodu", ""}, {}};
    const FixedColumn c4{4, text_column(Content::kNrDow, dd[4]), {"Numer dowodu,", "na podstawie", "kto`rego", "dokonano wpisu"}, {}};
    const FixedColumn c10{10, total_column({5, 4, 3, 2, 1}, dd[10]), {"Ogo`l`em", "przychody", "(5+6+7+8+9)", ""}, {}};
    FixedColumn c11 = rate(11, 0);
    c11.heads = {"Kwota", "przychodu", "opodatkowana", "wg stawki"};
    const FixedColumn c12{12, text_column(Content::kUwagi, dd[12]), {"Uwagi", "", "", ""}, {}};
    const std::vector<SpanHeading> span = {{5, 9, {"Kwota przychodu opodatkowana wg stawki", "", "", ""}}};

    std::vector<FixedColumn> lead{c1, c2, c3, c4};
    std::vector<FixedColumn> rates = {rate(5, 5), rate(6, 4), rate(7, 3), rate(8, 2), rate(9, 1)};
    std::vector<FixedColumn> rest{c10, c11};
    if (run.czy_uwagi) rest.push_back(c12);

    auto join = [](std::vector<FixedColumn> a, const std::vector<FixedColumn>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    if (!run.s.suite.p_10_cali) return {fixed_table(run, join(join(lead, rates), rest), span)};
    return {fixed_table(run, join(lead, rates), span), fixed_table(run, join(lead, rest), span)};
  }
};

}  // namespace

bool DR_RYC2003(reg::Session& s) {
  Layout2003 layout;
  return run_printout(s, layout);
}

}  // namespace printouts
