// The register key handler `F_ZAZIDOV`: the user function of the register
// browse. It redraws the summary panel at every call, then acts on the last
// key: leave, add (through the add menu), edit, delete, print, transfer
// order, renumber. It keeps the period record's totals in step with the
// entries it adds, edits and deletes, and refuses changes in a closed
// period.
#pragma once

#include <string>
#include <vector>

#include "core/date.h"
#include "core/status.h"
#include "register/booking.h"
#include "register/session.h"
#include "xbase/area/work_area.h"

namespace reg {

// The add menu for the browsed period's first day: six items before 2019
// (with the stock-taking entry), five from 2019. 7-bit notation.
std::vector<std::string> add_menu_items(const core::Date& mies);

// What an item of the add menu adds.
enum class AddChoice { kNone, kRevenue, kDeductionFromRevenue, kTaxDue, kStockTaking,
                       kDeductionFromTax, kTaxAfterDeductions };
AddChoice add_choice(const core::Date& mies, int item);

// F_ZAZIDOV(mode): the browse's user function; answers xtarnvik::kBrowseLeave,
// kBrowseGoOn or kBrowseReread (go on and redraw).
int F_ZAZIDOV(Session& s, int mode);

// Books the saved new entry `zazidov` stands on (appended and locked by
// this station, filled by its form) into the browsed period: written with
// its number, 1 + the highest `LP` of the browsed month or quarter, and its
// amounts in the period's totals (a revenue entry's columns 0 to
// form_columns - 1), as one commit; refused in a period closed by then.
// An entry that does not book (the user was told why) is marked deleted;
// one that another station kept from booking (Booked::kBusy) keeps in its
// record buffer what the form typed, for the form to take up again. The
// entry stays locked.
Booked save_new_entry(Session& s, xbase::WorkArea& zazidov, int form_columns);

}  // namespace reg
