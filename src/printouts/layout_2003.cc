#include "printouts/layout_2003.h"

#include "printouts/fixed_layout.h"

namespace printouts {
namespace {

const FixedLayoutSpec& spec_2003() {
  static const SpanHeading kSpan{5, 9, {"Kwota przychodu opodatkowana wg stawki", "", "", ""}};
  static const FixedLayoutSpec spec{
      .frame = fixed_descriptor("DR_RYC2003",
                                {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "PRZYCH_5", "PRZYCH_4",
                                 "PRZYCH_3", "PRZYCH_2", "PRZYCH_1", "PRZYCH_1", "PRZYCH_0", "UWAGI"},
                                false),
      .columns = after_leading_columns({
          rate_spec(5, 5),
          rate_spec(6, 4),
          rate_spec(7, 3),
          rate_spec(8, 2),
          rate_spec(9, 1),
          total_spec(10, {5, 4, 3, 2, 1}, {"Ogo`l`em", "przychody", "(5+6+7+8+9)", ""}),
          rate_spec(11, 0, {"Kwota", "przychodu", "opodatkowana", "wg stawki"}),
          remarks_spec(12),
      }),
      .wide = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {kSpan}, {}}},
      .wide_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {kSpan}, {}}},
      .narrow = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {kSpan}, {}}, {{1, 2, 3, 4, 10, 11}, {}, {}}},
      .narrow_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {kSpan}, {}}, {{1, 2, 3, 4, 10, 11, 12}, {}, {}}},
  };
  return spec;
}

}  // namespace

bool DR_RYC2003(reg::Session& s) { return run_fixed_layout(s, spec_2003()); }

}  // namespace printouts
