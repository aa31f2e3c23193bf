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
#include "register/session.h"
#include "xbase/work_area.h"

namespace reg {

// The add menu for the browsed period's first day: six items before 2019
// (with the stock-taking entry), five from 2019. 7-bit notation.
std::vector<std::string> add_menu_items(const core::Date& mies);

// What an item of the add menu adds.
enum class AddChoice { kNone, kRevenue, kDeductionFromRevenue, kTaxDue, kStockTaking,
                       kDeductionFromTax, kTaxAfterDeductions };
AddChoice add_choice(const core::Date& mies, int item);

// F_ZAZIDOV(mode): 0 leave the browse, 1 go on, 2 go on and redraw.
int F_ZAZIDOV(Session& s, int mode);

// Stores and numbers the saved new entry `zazidov` stands on (appended and
// locked by this station) while the period record is locked: 1 + the
// highest `LP` among the other entries of the browsed range. Only once the
// entry is stored with its number do its amounts go into the period's
// totals (a revenue entry's columns 0 to form_columns - 1; a new deduction
// booked itself when its form stored it). When the period record cannot be
// locked, or its totals cannot be written, the entry is numbered all the
// same and the user is told that the totals must be rebuilt. An entry that
// cannot be stored or searched for its number (told to the user), or whose
// number would pass 99999 (after a message), is refused: marked deleted,
// with what a new deduction booked taken off again. The entry is unlocked
// in every case. False when the entry was refused.
bool number_new_entry(Session& s, xbase::WorkArea& zazidov, int form_columns);

// The highest `LP` of the browsed range (0 when it has no entry); the
// table's error when the range cannot be searched.
core::Result<int> highest_lp_in_range(Session& s, xbase::WorkArea& zazidov);

}  // namespace reg
