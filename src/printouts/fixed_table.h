// Page tables of the fixed layouts: numbered columns with four heading
// lines each, span headings over runs of amount columns, a rate line and a
// column number line. The head block is the top rule, the four
// heading text lines, the rule under them (the span opens downwards), the
// rate line, a rule, the column number line and the same rule again.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "printouts/frame.h"

namespace printouts {

struct FixedColumn {
  int number = 0;                         // printed in the column number line
  PrintColumn column;
  std::array<std::string_view, 4> heads;  // heading lines 8 to 11 (not under the span)
  std::optional<int> rate_shown;          // rate column whose rate the rate line shows
};

// A span heading over the columns numbered first to last.
struct SpanHeading {
  int first = 0, last = 0;
  std::array<std::string_view, 4> heads;
};

// The table of the given columns, in order; a span heads its columns when
// they all stand in the table, one after another (a part that holds only
// some of them shows their own heads).
PageTable fixed_table(const FrameRun& run, const std::vector<FixedColumn>& columns,
                      const std::vector<SpanHeading>& spans);

}  // namespace printouts
