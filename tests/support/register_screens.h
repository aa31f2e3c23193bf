// What the end-to-end tests read and do on the real zazidov's register
// browse in tmux.
#pragma once

#include <optional>
#include <string>

#include "core/decimal.h"
#include "tmux_session.h"

namespace tmux_support {

// The revenue total of the summary panel ("Razem:" line), or nullopt.
inline std::optional<core::Decimal> revenue_total(const std::string& screen) {
  const size_t at = screen.find("Razem:");
  if (at == std::string::npos) return std::nullopt;
  std::string digits;
  for (size_t i = at + 6; i < screen.size() && screen[i] != '\n'; ++i) {
    const char c = screen[i];
    if (c == ' ' && !digits.empty() && digits.find('.') != std::string::npos) break;
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits += c;
  }
  return core::Decimal::parse(digits);
}

// From the menu bar, Ewidencja / Ewidencja przychodów and the month the
// chooser offers (the working month), or the same month `years_back` years
// before it; true once the chooser took it (the browse is then opening).
inline bool open_register(Tmux& t, int years_back = 0) {
  t.keys("E");
  if (!t.wait_for("Ewidencja przychod")) return false;
  t.keys("E");
  if (!t.wait_for("Wybierz miesi")) return false;
  for (int i = 0; i < years_back; ++i) t.keys("Left");
  t.keys("Enter");
  return true;
}

// Leaves the register browse with Esc, the question (when the question level
// asks it) answered no; true once the browse's status line, recognised by
// `browse_keys` (a text only it shows), is gone.
inline bool leave_browse(Tmux& t, const std::string& browse_keys) {
  t.keys("Escape");
  if (!t.wait_until([&](const std::string& s) {
        return s.find("przegl") != std::string::npos || s.find(browse_keys) == std::string::npos;
      }))
    return false;
  if (t.screen().find("przegl") != std::string::npos) t.keys("Enter");
  return t.wait_until([&](const std::string& s) { return s.find(browse_keys) == std::string::npos; });
}

}  // namespace tmux_support
