#include "printouts/column_plan.h"

#include <algorithm>

#include "core/codepage.h"
#include "xtarnvik/numbers.h"

namespace printouts {
namespace {

constexpr int kTotal = 6;
constexpr int kRemarks = 5;
constexpr int kZero = 7;

bool rate_other_than_zero(int code) { return code >= 8 && code <= 16; }

// The formula in at most two lines: whole when it fits the field, cut at
// the field's width when half of it fits, else split in the middle with
// the middle character in both lines.
std::array<std::string, 2> split_formula(const std::string& s, int w) {
  const int n = static_cast<int>(s.size());
  if (n <= w) return {s, ""};
  if (n <= 2 * w) return {s.substr(0, size_t(w)), s.substr(size_t(w))};
  const int p = n % 2 == 0 ? n / 2 : (n - 1) / 2;  // half rounded away from zero is above h
  return {s.substr(0, size_t(p)), s.substr(size_t(p - 1))};
}

}  // namespace

int ILE_RAZ_T(std::string_view pictur, int w) { return w + xtarnvik::NUMTOKEN(pictur, " ") - 1; }

int ILE_RAZ_T(std::string_view pictur, const std::vector<int>& widths) {
  const int g = xtarnvik::NUMTOKEN(pictur, " ");
  int sum = 0;
  for (int w : widths) sum += w + g;
  return sum - 1;
}

std::array<std::string, 4> span_heading_lines(size_t columns, int wrap, core::CodePage cp) {
  if (columns == 1) return {"Przychody", "opodatkowane", "ryczaltem", "wg stawki"};
  const std::string words[8] = {"Przychody",  "opodatkowane",      "ryczaltem", "od",
                                core::polish("przychodo`w", cp), "ewidencjonowanych", "wg", "stawki"};
  std::array<std::string, 4> lines;
  size_t done = 0;
  std::string cur = words[0];
  for (size_t i = 1; i < 8; ++i) {
    if (static_cast<int>(cur.size() + 1 + words[i].size()) <= wrap) {
      cur += " " + words[i];
      continue;
    }
    lines[done++] = cur;
    if (done == 4) return lines;  // the words left over are left out
    cur = words[i];
  }
  lines[done] = cur;
  return lines;
}

ColumnPlan plan_columns(const PlanInput& in) {
  ColumnPlan plan;
  plan.w = in.dd;
  plan.w.resize(17, 0);

  // The order of placement.
  std::vector<int> places;
  for (int k : in.order)
    if (k >= 0 && k <= 9) places.push_back(k);
  std::vector<int> seq;
  const bool zero_last = !places.empty() && places.back() == 0;
  for (size_t i = 0; i < places.size(); ++i) {
    if (zero_last && i + 1 == places.size()) seq.push_back(kTotal);
    seq.push_back(places[i] + 7);
  }
  if (!zero_last) seq.push_back(kTotal);
  if (in.czy_uwagi) seq.push_back(kRemarks);

  // Numbers run on from 5 in the order of placement, whatever the strips.
  std::string formula = "(";
  for (size_t i = 0; i < seq.size(); ++i) {
    if (!rate_other_than_zero(seq[i])) continue;
    if (formula.size() > 1) formula += "+";
    formula += std::to_string(5 + i);
  }
  formula += ")";
  plan.formula = split_formula(formula, in.dd.size() > 6 ? in.dd[6] : 0);
  // Never narrower than its field: the sums it prints need the field's width.
  plan.w[kTotal] = std::max({static_cast<int>(plan.formula[0].size()), static_cast<int>(plan.formula[1].size()),
                             in.dd.size() > 6 ? in.dd[6] : 0});

  const int line_width = in.narrow ? 128 : 192;
  const int lead = plan.w[1] + plan.w[2] + plan.w[3] + plan.w[4] + 5;  // dates at their field length
  int count = lead;
  plan.strips.push_back({1, 2, 3, 4});
  plan.numbers.push_back({1, 2, 3, 4});
  for (size_t i = 0; i < seq.size(); ++i) {
    const int c = seq[i];
    count += ILE_RAZ_T(in.pictur, plan.w[size_t(c)]);
    if (count >= line_width) {
      plan.strips.push_back({1, 2, 3, 4});
      plan.numbers.push_back({1, 2, 3, 4});
      count = lead + ILE_RAZ_T(in.pictur, plan.w[size_t(c)]);
    }
    plan.strips.back().push_back(c);
    plan.numbers.back().push_back(static_cast<int>(5 + i));
  }
  plan.w[2] = plan.w[3] = 12;

  // A span heading over every run of rate columns other than 0.
  for (const std::vector<int>& strip : plan.strips) {
    std::vector<SpanRun> runs;
    for (size_t j = 4; j < strip.size(); ++j) {
      if (!rate_other_than_zero(strip[j])) continue;
      size_t last = j;
      while (last + 1 < strip.size() && rate_other_than_zero(strip[last + 1])) ++last;
      std::vector<int> widths;
      for (size_t x = j; x <= last; ++x) widths.push_back(plan.w[size_t(strip[x])]);
      SpanRun run{j, last, span_heading_lines(widths.size(), ILE_RAZ_T(in.pictur, widths) - 2, in.cp)};
      runs.push_back(run);
      j = last;
    }
    plan.spans.push_back(std::move(runs));
  }
  return plan;
}

}  // namespace printouts
