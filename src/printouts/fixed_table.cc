/*
 * Builds the head block of a fixed-layout table and the span flags its rules use. fixed_table
 * first places each span heading among the table's columns. It then writes the ten head lines
 * through FrameRun's cell, line and rule helpers, so every line is as long as the rules.
 */
#include "printouts/fixed_table.h"

#include <string>

namespace printouts {

PageTable fixed_table(const FrameRun& run, const std::vector<FixedColumn>& columns,
                      const std::vector<SpanHeading>& spans) {
  PageTable t;
  for (const FixedColumn& c : columns) t.columns.push_back(c.column);
  // One flag per gap between neighbouring columns; a set flag tells FrameRun::rule that the gap
  // lies inside a span.
  t.span.assign(columns.empty() ? 0 : columns.size() - 1, false);

  // Where each span stands in this table: first and last position, when
  // all its columns stand here one after another.
  struct Placed {
    const SpanHeading* span;
    size_t from, to;
    int width;  // the amount cells and the separators between them
  };
  std::vector<Placed> placed;
  for (const SpanHeading& s : spans) {
    int from = -1, to = -1;
    for (size_t j = 0; j < columns.size(); ++j) {
      if (columns[j].number == s.first) from = int(j);
      if (columns[j].number == s.last) to = int(j);
    }
    // A span is kept only when both end numbers are found and lie as far apart in position as in
    // number; otherwise its columns keep their own heads. If a number appears twice, its last
    // position is used.
    if (from < 0 || to < from || columns[size_t(to)].number - columns[size_t(from)].number != to - from) continue;
    // Starts at -1 so the cell covers the inner separators but not the outer ones: printed widths
    // 12 and 14 give -1 + 13 + 15 = 27, which is 12 + 1 + 14.
    int width = -1;
    for (int j = from; j <= to; ++j) width += columns[size_t(j)].column.printed() + 1;
    for (int j = from; j < to; ++j) t.span[size_t(j)] = true;
    placed.push_back(Placed{&s, size_t(from), size_t(to), width});
  }
  // With overlapping spans the first placed one wins. Columns inside a span after its first one
  // add no cell, because the span's single cell replaces them.
  auto span_at = [&](size_t j) -> const Placed* {
    for (const Placed& p : placed)
      if (j >= p.from && j <= p.to) return &p;
    return nullptr;
  };

  auto cell = [&](const FixedColumn& c, std::string_view text) {
    return c.column.amount() ? run.amount(text, c.column.width) : run.text(text, c.column.width);
  };
  t.head.push_back(run.rule(t, Rule::kTop));
  for (size_t row = 0; row < 4; ++row) {
    std::vector<std::string> cells;
    for (size_t j = 0; j < columns.size(); ++j) {
      if (const Placed* p = span_at(j)) {
        if (p->from == j) cells.push_back(run.text(p->span->heads[row], p->width));
        continue;
      }
      cells.push_back(cell(columns[j], columns[j].heads[row]));
    }
    t.head.push_back(run.line(cells));
  }
  t.head.push_back(run.rule(t, Rule::kUnderHeads));
  std::vector<std::string> rates, numbers;
  for (const FixedColumn& c : columns) {
    rates.push_back(c.rate_shown ? run.amount(run.rate(*c.rate_shown), c.column.width) : cell(c, ""));
    numbers.push_back(cell(c, "(" + std::to_string(c.number) + ")"));
  }
  t.head.push_back(run.line(rates));
  const std::string inner = run.rule(t, Rule::kInner);
  t.head.push_back(inner);
  t.head.push_back(run.line(numbers));
  t.head.push_back(inner);
  return t;
}

}  // namespace printouts
