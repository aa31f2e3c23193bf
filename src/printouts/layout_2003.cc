/*
 * Describes the register of 2003 to 2015 as fixed-layout data and runs it through
 * run_fixed_layout(). Columns 5 to 9 carry rate columns 5 down to 1 under one span heading, 10
 * their total, 11 rate column 0 with headings of its own, and 12 the remarks. A wide printer gets
 * one table; a narrow one gets two parts, each repeating columns 1 to 4.
 */
#include "printouts/layout_2003.h"

#include "printouts/fixed_layout.h"

namespace printouts {
namespace {

const FixedLayoutDescriptor& descriptor_2003() {
  static const SpanHeading kSpan{5, 9, {"Kwota przychodu opodatkowana wg stawki", "", "", ""}};
  // There are twelve field names, one per column number; the total's place, 10, repeats PRZYCH_1.
  static const FixedLayoutDescriptor d{
      .frame = fixed_descriptor("DR_RYC2003",
                                {"LP", "DATA_WPISU", "DATA_PRZCH", "NR_DOW_SPR", "PRZYCH_5", "PRZYCH_4",
                                 "PRZYCH_3", "PRZYCH_2", "PRZYCH_1", "PRZYCH_1", "PRZYCH_0", "UWAGI"},
                                false),
      .columns = after_leading_columns({
          rate_def(5, 5),
          rate_def(6, 4),
          rate_def(7, 3),
          rate_def(8, 2),
          rate_def(9, 1),
          total_def(10, {5, 4, 3, 2, 1}, {"Ogo`l`em", "przychody", "(5+6+7+8+9)", ""}),
          rate_def(11, 0, {"Kwota", "przychodu", "opodatkowana", "wg stawki"}),
          remarks_def(12),
      }),
      .wide = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {kSpan}, {}}},
      .wide_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {kSpan}, {}}},
      .narrow = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {kSpan}, {}}, {{1, 2, 3, 4, 10, 11}, {}, {}}},
      .narrow_remarks = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {kSpan}, {}}, {{1, 2, 3, 4, 10, 11, 12}, {}, {}}},
  };
  return d;
}

}  // namespace

bool DR_RYC2003(reg::Session& s) { return run_fixed_layout(s, descriptor_2003()); }

}  // namespace printouts
