// The form that the two new-deduction routines share (`ODL_PRZYCH`,
// `ODL_PODAT`): the window "Odliczenie od przychodu" or "... od podatku"
// from row 7 to 15, the fields entry date, mark (kind or social-insurance
// yes/no), title, owner (only with several owners) and amount, the field
// loop with its Esc question, the owner lists fetched on opening, and the
// saving: the entry written, then its amounts booked into the period record.
// What differs (the mark field, the amount field, the columns of the
// amount) comes in as steps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "deductions/owners_rules.h"
#include "register/session.h"
#include "register/totals.h"

namespace deductions {

inline constexpr int kTitleWidth = 16;

// The working values of a new-deduction form.
struct NewDeduction {
  core::Date data_wpisu;                           // `_data_wpisu`
  std::string tresc = std::string(kTitleWidth, ' ');  // the title
  core::Decimal liczba;                            // the amount
  OwnerState owner;                                // `_wlasciciel` and the marks
  std::vector<std::string> tab_id, tab_wlasc;      // the owner lists
  int list_size() const { return static_cast<int>(tab_id.size()); }
};

struct NewDeductionSteps {
  DeductionForm form;  // kNewFromRevenue or kNewFromTax
  // Field 2 at row 10 (the title may follow it at row 11, column 31).
  std::function<void(NewDeduction&)> edit_mark;
  // The amount field at row 14, column 28.
  std::function<void(NewDeduction&)> edit_amount;
  // The entry's `PRZYCH_0` .. `PRZYCH_9` when the form is saved, from the
  // period record's totals as the booking reads them; nullopt refuses the
  // entry: nothing is written and the user is told `no_columns`.
  std::function<std::optional<reg::EntryAmounts>(const NewDeduction&, const reg::PeriodTotals&)>
      columns;
  std::vector<std::string_view> no_columns;
};

// Runs the form; true when the entry was booked (written with its number
// and its amounts in the period's totals, as one commit). A period closed
// meanwhile, a refused spread or a failed write books nothing and is told;
// the form then ends unsaved. A booking another station kept out
// (reg::Booked::kBusy) is told too, and the form goes on with what was
// typed.
bool run_new_deduction(reg::Session& s, const NewDeductionSteps& steps);

// Shows a title that a mark choice filled in (converted, padded to 16) at
// row 11, column 31 in the colour of values set by a rule.
void show_title_filled(reg::Session& s, NewDeduction& f, const std::string& title_7bit);

}  // namespace deductions
