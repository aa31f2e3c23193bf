// What the deduction forms share: the status line, the Esc question, the
// colours of values shown and the booking of a new entry's amounts into the
// period record.
#pragma once

#include <string>
#include <string_view>

#include "register/session.h"
#include "register/totals.h"

namespace deductions {

inline constexpr std::string_view kFormStatus = "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja";
inline constexpr int kFormSet = 38;

// After Esc in a form: true when the user wants to go on editing (asked only
// when `p_query` is above 1, No preselected).
bool continue_after_esc(reg::Session& s);

// After a field of a hand-made form: `INC_OPCJE(opcja, il_opcji, 3)` moves
// the field number; the form goes on with the next field, is abandoned
// (Esc, and no to going on), or is to be saved.
enum class FormStep { kNext, kAbandon, kSave };
FormStep after_field(reg::Session& s, int& opcja, int il_opcji);

// Shows a text (7-bit notation or converted) at (row, col) in the emphasis
// colour of set 38 (`K_BOLD(0, 38)`) or in colour 5 of that set (a value set
// by a rule, `K_SET_KOLOR(0, 38, 5)`); the drawing colour is put back.
void say_bold(reg::Session& s, int row, int col, std::string_view text);
void say_rule(reg::Session& s, int row, int col, std::string_view text);
// The same in the normal colour of the current set.
void say(reg::Session& s, int row, int col, std::string_view text);

// Adds `delta` to the current period record under its record lock. When
// the lock or the write fails the user is told that the totals miss the
// entry; false then.
bool book_into_period(reg::Session& s, const reg::PeriodTotals& delta);

}  // namespace deductions
