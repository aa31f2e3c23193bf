// The entry forms of the register: `EDYCJA_ZAZIDOV` for periods with three
// to eight rate columns (before 2022) and `ED_RYCZ_NEW` for ten rate
// columns in the enterprise's column order. Both edit the current `ZAZIDOV`
// record in place (a new revenue entry, or an existing entry that is not a
// deduction), which the caller has locked; they take no lock, append and
// delete nothing and leave the period record alone. A tax due ("p") or tax
// after deductions ("s") entry is recomputed from the period record when
// the form opens and its tax rounded after acceptance.
#pragma once

#include <optional>
#include <vector>

#include "register/session.h"

namespace reg {

// The rows of a form's rate lines and the window's bottom row.
struct EntryFormLayout {
  int top = 7;                              // the form's top row (the window starts one above)
  int bottom = 0;                          // last row of the window
  std::vector<std::optional<int>> columns;  // rate column per row from row top + 6
  int remarks_row = 0;
  int recomputed_columns = 8;               // columns the recomputation covers
};

// The layout of EDYCJA_ZAZIDOV for the browsed period's first day.
EntryFormLayout fixed_form_layout(const core::Date& mies);
// The layout of ED_RYCZ_NEW for a column order (places naming no column 0
// to 9 keep their row but get no field).
EntryFormLayout ten_form_layout(const std::vector<int>& order);

// True when the user accepted the form, false after Esc (the caller then
// undoes what the form wrote).
bool EDYCJA_ZAZIDOV(Session& s, bool nowy, int rok);
bool ED_RYCZ_NEW(Session& s, bool nowy, int rok);

}  // namespace reg
