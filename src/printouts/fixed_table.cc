#include "printouts/fixed_table.h"

#include <string>

namespace printouts {

PageTable fixed_table(const FrameRun& run, const std::vector<FixedColumn>& columns,
                      const std::optional<SpanHeading>& span) {
  PageTable t;
  // Where the span stands in this table: [from, to] positions, or none.
  int from = -1, to = -1;
  if (span) {
    for (size_t j = 0; j < columns.size(); ++j) {
      if (columns[j].number == span->first) from = int(j);
      if (columns[j].number == span->last) to = int(j);
    }
    if (from < 0 || to < from || columns[size_t(to)].number - columns[size_t(from)].number != to - from) from = to = -1;
  }
  for (const FixedColumn& c : columns) t.columns.push_back(c.column);
  t.span.assign(columns.empty() ? 0 : columns.size() - 1, false);
  for (int j = from; j >= 0 && j < to; ++j) t.span[size_t(j)] = true;

  int span_width = -1;  // amount cells and the separators between them
  for (int j = from; j >= 0 && j <= to; ++j) span_width += columns[size_t(j)].column.printed() + 1;

  auto cell = [&](const FixedColumn& c, std::string_view text) {
    return c.column.amount() ? run.amount(text, c.column.width) : run.text(text, c.column.width);
  };
  t.head.push_back(run.rule(t, Rule::kTop));
  for (size_t row = 0; row < 4; ++row) {
    std::vector<std::string> cells;
    for (size_t j = 0; j < columns.size(); ++j) {
      if (int(j) == from) cells.push_back(run.text(span->heads[row], span_width));
      if (int(j) >= from && int(j) <= to && from >= 0) continue;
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
