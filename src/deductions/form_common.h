// What the deduction forms share: the field loop with its status line and
// Esc question, and the colours of values shown.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "register/session.h"
#include "register/totals.h"

namespace deductions {

inline constexpr int kFormSet = 38;

// What saving a form came to: saved, failed (the form ends unsaved), or back
// to the form (after a message about a value, or about a save another
// station kept out).
enum class SaveOutcome { kSaved, kFailed, kBackToForm };

// The field loop of a hand-made form, under the status line
// "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja": `edit` edits the field
// numbered `opcja` (from 1), `INC_OPCJE(opcja, il_opcji, 3)` moves on; Esc
// leaves unsaved unless the user goes back (asked only when `p_query` is
// above 1); any other way out asks `save`. True when saved.
bool run_field_loop(reg::Session& s, int il_opcji, const std::function<void(int opcja)>& edit,
                    const std::function<SaveOutcome()>& save);

// Shows a text (7-bit notation or converted) at (row, col) in the emphasis
// colour of set 38 (`K_BOLD(0, 38)`) or in colour 5 of that set (a value set
// by a rule, `K_SET_KOLOR(0, 38, 5)`); the drawing colour is put back.
void say_bold(reg::Session& s, int row, int col, std::string_view text);
void say_rule(reg::Session& s, int row, int col, std::string_view text);
// The same in the normal colour of the current set.
void say(reg::Session& s, int row, int col, std::string_view text);

// The texts of the contribution choice of a deduction from revenue from
// 2022 (not concerned, social, health), converted.
std::vector<std::string> contribution_choices(reg::Session& s);

}  // namespace deductions
