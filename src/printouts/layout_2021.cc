/*
 * Describes the register of 2021 as fixed-layout data: columns 5 to 11 carry rate columns 7 down
 * to 1, 12 their total and 13 the remarks. On a wide page the span heading covers 5 to 11. On a
 * narrow page the first part spans 5 to 9 or 5 to 10, and without remarks the second part gives 10
 * and 11 a four-line span of its own.
 */
#include "printouts/layout_2021.h"

#include "printouts/fixed_layout.h"

namespace printouts {
namespace {

const FixedLayoutDescriptor& descriptor_2021() {
  static const Heads kSpanHeads{"Przychody opodatkowane zazido`vem od przychodo`w", "ewidencjonowanych wg stawki", "",
                                ""};
  // There are thirteen field names, one per column number; the total's place, 12, repeats
  // PRZYCH_1. With remarks on a narrow page, column 11 stands outside any span and shows its own
  // four heading lines.
  static const FixedLayoutDescriptor d{
      .frame = fixed_descriptor("DR_RYC2021",
                                {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "PRZYCH_7", "PRZYCH_6",
                                 "PRZYCH_5", "PRZYCH_4", "PRZYCH_3", "PRZYCH_2", "PRZYCH_1", "PRZYCH_1", "UWAGI"},
                                true),
      // Rate column 0 has no column in this layout.
      .columns = after_leading_columns({
          rate_def(5, 7),
          rate_def(6, 6),
          rate_def(7, 5),
          rate_def(8, 4),
          rate_def(9, 3),
          rate_def(10, 2),
          rate_def(11, 1, {"Kwota", "przychodu", "opodatkowana", "wg stawki"}),
          total_def(12, {7, 6, 5, 4, 3, 2, 1}, {"Ogo`l`em", "przychody", "(5+6+7+8+", "9+10+11)"}),
          remarks_def(13),
      }),
      .wide = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {{5, 11, kSpanHeads}}, {}}},
      .wide_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {{5, 11, kSpanHeads}}, {}}},
      .narrow = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {{5, 9, kSpanHeads}}, {}},
                 {{1, 2, 3, 4, 10, 11, 12},
                  {{10, 11, {"Przychody opodatkowane", "zazido`vem od przychodo`w", "ewidencjonowanych", "wedl`ug stawki"}}},
                  {}}},
      // The second part's total heading reads "+9+10+11)" on its last line.
      .narrow_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {{5, 10, kSpanHeads}}, {}},
                         {{1, 2, 3, 4, 11, 12, 13}, {}, {{12, {"Ogo`l`em", "przychody", "(5+6+7+8+", "+9+10+11)"}}}}},
  };
  return d;
}

}  // namespace

bool DR_RYC2021(reg::Session& s) { return run_fixed_layout(s, descriptor_2021()); }

}  // namespace printouts
