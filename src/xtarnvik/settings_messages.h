// What the user is told about the office's settings files
// (settings_file.h): where in a file a finding lies, a line of the file as
// a message shows it, and the messages of a program that meets settings it
// cannot take. Texts in the 7-bit notation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// The widest line of a settings file a message shows (a message box holds
// 76 characters a line).
inline constexpr size_t kShownSettingWidth = 72;

// "Plik ustawien` FILE, wiersz LINE:", the first line of a finding.
std::string settings_place(std::string_view file, int line);

// A text of a settings file (UTF-8) as a message shows it: the Polish
// letters in the 7-bit notation, every other character past ASCII (and a
// byte that is no UTF-8, and a control byte) as "?", a tab as a blank, a
// grave accent as an apostrophe; a text longer than kShownSettingWidth characters is cut to
// one line ending in "...".
std::string shown_setting(std::string_view text);

// The lines of a settings message (a message holds several, '\n' apart).
std::vector<std::string> message_lines(std::string_view message);

// Tells the user that the office settings cannot be read: the reason as
// the system gave it (`why`, the file's path with it) and what follows from
// it (`effect`, a line in the 7-bit notation). Settings that cannot be read
// are never taken for the defaults without a word.
void tell_unreadable_settings(BaseContext& ctx, const core::Status& why, std::string_view effect);

// Tells at the start of a program that a settings file cannot be taken as
// it is (`why`: the file and what is wrong with it) and that the program
// ends without writing anything.
void tell_settings_refused(BaseContext& ctx, const core::Status& why);

}  // namespace xtarnvik
