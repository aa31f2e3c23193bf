/*
 * Prints the register from 2022 through the shared frame. Column codes 1 to 4 are the leading
 * columns, 5 the remarks, 6 the total of rate columns 1 to 9, and 7 to 16 rate columns 0 to 9.
 * plan() hands the widths, the enterprise's column order, the remarks choice, the printer width
 * and the code page to plan_columns(). It then turns each strip of the plan into a table with
 * hand-built heads; span runs, formula lines and printed column numbers all come from the plan,
 * indexed by strip.
 */
#include "printouts/layout_2022.h"

#include <string>

#include "printouts/column_plan.h"
#include "printouts/frame.h"
#include "xveldra/rates.h"

namespace printouts {
namespace {

constexpr int kRemarks = 5;
constexpr int kTotal = 6;

// The width comes from w[code]; code 7 gives rate column 0 and code 16 gives rate column 9.
PrintColumn column_of(int code, const std::vector<int>& w) {
  const int width = w[size_t(code)];
  switch (code) {
    case 1: return text_column(Content::kLp, width);
    case 2: return text_column(Content::kDataWpisu, width);
    case 3: return text_column(Content::kDataPrzch, width);
    case 4: return text_column(Content::kNrDow, width);
    case kRemarks: return text_column(Content::kUwagi, width);
    case kTotal: return total_column({1, 2, 3, 4, 5, 6, 7, 8, 9}, width);
    default: return rate_column(code - 7, width);
  }
}

class Layout2022 : public Layout {
 public:
  const LayoutDescriptor& descriptor() const override {
    // The n-th name of tab_pol gives code n's width, matching column_of(): code 7 is PRZYCH_0, and
    // code 6, the total, is sized as PRZYCH_1. head_lines 10 counts the top rule, four heading
    // rows, the under-heads rule, the rate row and the two inner rules around the number row.
    static const LayoutDescriptor d{
        .name = "DR_RYC2022",
        .tab_pol = {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "UWAGI", "PRZYCH_1", "PRZYCH_0", "PRZYCH_1",
                    "PRZYCH_2", "PRZYCH_3", "PRZYCH_4", "PRZYCH_5", "PRZYCH_6", "PRZYCH_7", "PRZYCH_8",
                    "PRZYCH_9"},
        .head_lines = 10,
        .footer_lines = 8,
        .fixed_lines = 25,
        .dev_open_arg = 26,
        .page_numbers = PageNumbers::kAlways,
        .ejects = Ejects::kAfterEveryPart,
        .quarter = true,
        .zero_on_zs = false,
        .running_label = "Suma przychodo`w od pocza`tku",
    };
    return d;
  }

  std::vector<PageTable> plan(FrameRun& run) override {
    const reg::Session& s = run.s;
    PlanInput in;
    in.dd = run.dd;
    const int places = xveldra::LEN_KOLEJ(s.suite);
    // A place with no code enters the order as -1.
    for (int i = 1; i <= places; ++i) in.order.push_back(xveldra::RY_KOLEJ(s.suite, i).value_or(-1));
    in.czy_uwagi = run.czy_uwagi;
    in.narrow = s.suite.p_10_cali;
    if (s.reg) in.pictur = s.reg->pictur;
    in.cp = s.suite.p_pol;
    const ColumnPlan plan = plan_columns(in);
    // The plan's widths replace run.dd and give the columns below their widths.
    run.dd = plan.w;

    std::vector<PageTable> tables;
    for (size_t si = 0; si < plan.strips.size(); ++si) {
      const std::vector<int>& strip = plan.strips[si];
      PageTable t;
      for (int code : strip) t.columns.push_back(column_of(code, plan.w));
      t.span.assign(strip.size() - 1, false);
      // A run from first to last marks span[first] through span[last - 1], joining columns first
      // to last.
      for (const SpanRun& r : plan.spans[si])
        for (size_t j = r.first; j < r.last; ++j) t.span[j] = true;

      auto cell = [&](const PrintColumn& c, std::string_view text) {
        return c.amount() ? run.amount(text, c.width) : run.text(text, c.width);
      };
      static const std::array<std::array<const char*, 4>, 4> kLead = {{
          {"Lp.", "", "", ""},
          {"Data", "wpisu", "", ""},
          {"Data", "uzyskania", "przychodu", ""},
          {"Numer dowodu,", "na podstawie", "kto`rego", "dokonano wpisu"},
      }};
      t.head.push_back(run.rule(t, Rule::kTop));
      for (size_t row = 0; row < 4; ++row) {
        std::vector<std::string> cells;
        for (size_t j = 0; j < strip.size(); ++j) {
          const PrintColumn& c = t.columns[j];
          const int code = strip[j];
          // The first four places are taken as the leading columns and headed from kLead by
          // position.
          if (j < 4) {
            cells.push_back(cell(c, kLead[j][row]));
          } else if (code == kRemarks) {
            cells.push_back(cell(c, row == 0 ? "Uwagi" : ""));
          } else if (code == kTotal) {
            static const char* const kHeads[2] = {"Ogo`l`em", "przychody"};
            cells.push_back(cell(c, row < 2 ? std::string(kHeads[row]) : plan.formula[row - 2]));
          } else if (code == 7) {
            static const char* const kHeads[4] = {"Kwota", "przychodu", "opodatkowana", "wg stawki"};
            cells.push_back(cell(c, kHeads[row]));
          } else {
            // A rate column gets a cell only where a span run starts, and that cell covers the
            // whole run: two amount columns of width 10 print 12 each, so -1 + 13 + 13 = 25, both
            // runs and the vertical between them.
            for (const SpanRun& r : plan.spans[si]) {
              if (r.first != j) continue;
              int width = -1;
              for (size_t x = r.first; x <= r.last; ++x) width += t.columns[x].printed() + 1;
              cells.push_back(run.text(r.lines[row], width));
            }
          }
        }
        t.head.push_back(run.line(cells));
      }
      t.head.push_back(run.rule(t, Rule::kUnderHeads));
      std::vector<std::string> rates, numbers;
      for (size_t j = 0; j < strip.size(); ++j) {
        const PrintColumn& c = t.columns[j];
        // Only rate columns show their rate; the numbers row shows each strip position's number
        // from the plan.
        rates.push_back(c.content == Content::kRate ? run.amount(run.rate(c.rate), c.width) : cell(c, ""));
        numbers.push_back(cell(c, "(" + std::to_string(plan.numbers[si][j]) + ")"));
      }
      t.head.push_back(run.line(rates));
      const std::string inner = run.rule(t, Rule::kInner);
      t.head.push_back(inner);
      t.head.push_back(run.line(numbers));
      t.head.push_back(inner);
      tables.push_back(std::move(t));
    }
    return tables;
  }
};

}  // namespace

bool DR_RYC2022(reg::Session& s) {
  Layout2022 layout;
  return run_printout(s, layout);
}

}  // namespace printouts
