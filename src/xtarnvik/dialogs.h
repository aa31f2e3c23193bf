// Messages and questions of the base library. Texts are given in the 7-bit
// notation and shown converted.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "xtarnvik/base_context.h"

namespace xtarnvik {

// KOM3: a message box of one text or of lines; row and column 0 centre it.
// `size` (3, 5, 7, 10; 0 = none) widens the box for longer texts. A line
// wider than the screen's widest box is broken over the next lines after a
// blank or a path separator (core::wrap_message), every character kept, so
// that a path or an error text from the system is shown whole. Returns
// when the user acknowledges it with a key (the key is LASTKEY()).
void KOM3(BaseContext& ctx, const std::vector<std::string>& lines, int row = 0, int col = 0,
          int size = 0);
// One text. (A template, so that a braced list of lines always means lines.)
template <typename Text>
  requires std::convertible_to<const Text&, std::string_view>
void KOM3(BaseContext& ctx, const Text& text, int row = 0, int col = 0, int size = 0) {
  KOM3(ctx, std::vector<std::string>{std::string(std::string_view(text))}, row, col, size);
}

// The status line while a question waits.
inline constexpr std::string_view kQuestionStatus =
    "T-Tak,N-Nie,Strzal`ki-Zmiana odpowiedzi,Enter-Potwierdzenie,Esc-Nie";

// DECYZJA: a yes/no question with `yes_default` preselected, and note lines
// shown under it (one line of note is a list of one). Left/Right/Tab move
// between the answers, T/Y and N choose at once, Enter takes the chosen one,
// Esc (or the terminal's close request) answers no. True = yes. The status
// line tells these keys while the question waits.
bool DECYZJA(BaseContext& ctx, bool yes_default, std::string_view question, int row = 0,
             int col = 0, const std::vector<std::string>& note = {});

}  // namespace xtarnvik
