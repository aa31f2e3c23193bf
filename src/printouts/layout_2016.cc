/*
 * Describes the register of 2016 to 2020 as fixed-layout data. Columns 5 to 10 carry rate columns
 * 5, 4, 3, 2, 1 and 6, 11 their total, 12 rate column 0 and 13 the remarks. On a narrow page there
 * are two parts: the first ends at column 9 without remarks and at column 10 with them.
 */
#include "printouts/layout_2016.h"

#include "printouts/fixed_layout.h"

namespace printouts {
namespace {

const FixedLayoutDescriptor& descriptor_2016() {
  static const SpanHeading kSpan{5, 10, {"Kwota przychodu opodatkowana wg stawki", "", "", ""}};
  // Without remarks on a narrow page, column 10 moves to the second part, so the span stops at
  // column 9; the heading lines stay those of kSpan.
  static const SpanHeading kSpanNarrow{5, 9, kSpan.heads};
  static const FixedLayoutDescriptor d{
      .frame = fixed_descriptor("DR_RYC2016",
                                {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "PRZYCH_5", "PRZYCH_4",
                                 "PRZYCH_3", "PRZYCH_2", "PRZYCH_1", "PRZYCH_6", "PRZYCH_1", "PRZYCH_0", "UWAGI"},
                                true),
      .columns = after_leading_columns({
          rate_def(5, 5),
          rate_def(6, 4),
          rate_def(7, 3),
          rate_def(8, 2),
          rate_def(9, 1),
          // Under the span but on the narrow page without remarks, where it
          // opens the second part.
          rate_def(10, 6, {"Kwota", "przychodu", "opodatkow.)", "wg stawki"}),
          total_def(11, {6, 5, 4, 3, 2, 1}, {"Ogo`l`em", "przychody", "(5+6+7+8+9+10)", ""}),
          rate_def(12, 0, {"Kwota", "przychodu", "opodatkowana", "wg stawki"}),
          remarks_def(13),
      }),
      .wide = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {kSpan}, {}}},
      .wide_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {kSpan}, {}}},
      .narrow = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {kSpanNarrow}, {}}, {{1, 2, 3, 4, 10, 11, 12}, {}, {}}},
      .narrow_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {kSpan}, {}}, {{1, 2, 3, 4, 11, 12, 13}, {}, {}}},
  };
  return d;
}

}  // namespace

bool DR_RYC2016(reg::Session& s) { return run_fixed_layout(s, descriptor_2016()); }

}  // namespace printouts
