#include "xtarnvik/settings_messages.h"

#include "core/codepage.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/reasons.h"

namespace xtarnvik {

std::string settings_place(std::string_view file, int line) {
  return "Plik ustawien` " + std::string(file) + ", wiersz " + std::to_string(line) + ":";
}

std::string shown_setting(std::string_view text) {
  // A grave accent of the text itself is not to be read as the accent of
  // the letter before it.
  std::string plain(text);
  for (char& c : plain) {
    if (c == '`') c = '\'';
    else if (c == '\t') c = ' ';
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  const std::string notation = core::utf8_to_notation(plain);
  // A pair of the notation is one character of the message.
  std::string out;
  size_t shown = 0;
  size_t cut_at = 0;  // where "..." goes when the text is too long
  for (size_t i = 0; i < notation.size(); ++i) {
    if (shown == kShownSettingWidth - 3) cut_at = out.size();
    if (++shown > kShownSettingWidth) return out.substr(0, cut_at) + "...";
    out += notation[i];
    if (i + 1 < notation.size() && notation[i + 1] == '`') out += notation[++i];
  }
  return out;
}

std::vector<std::string> message_lines(std::string_view message) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    const size_t nl = message.find('\n', pos);
    lines.emplace_back(message.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

void tell_unreadable_settings(BaseContext& ctx, const core::Status& why, std::string_view effect) {
  std::vector<std::string> lines = {"Nie mox`na odczytac` ustawien` biura:"};
  for (std::string& l : message_lines(reason(why))) lines.push_back(l);
  lines.emplace_back(effect);
  KOM3(ctx, lines, 0, 0, 7);
}

void tell_settings_refused(BaseContext& ctx, const core::Status& why) {
  std::vector<std::string> lines = message_lines(why.message());
  lines.emplace_back();
  lines.emplace_back("Program kon`czy prace` bez zapisu. Opis pliko`w ustawien`: README.");
  KOM3(ctx, lines, 0, 0, 7);
}

}  // namespace xtarnvik
