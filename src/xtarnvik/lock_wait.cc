#include "xtarnvik/lock_wait.h"

#include <vector>

#include "core/ascii.h"
#include "screen/keys.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

std::string table_of_file(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return core::ascii_upper(name);
}

std::vector<std::string> lock_wait_lines(std::string_view path) {
  const std::string table = table_of_file(path);
  return {(table.empty() ? std::string("Baza") : "Baza " + table) +
              " jest zaje`ta przez inne stanowisko.",
          "Czekam na jej zwolnienie.  Esc - rezygnacja"};
}

void LockWaitWindow::waiting(std::string_view path) {
  if (shown_) ZWIN(ctx_, window_);
  window_ = KOM4(ctx_, lock_wait_lines(path));
  shown_ = true;
}

bool LockWaitWindow::keep_waiting() {
  // Straight from the terminal, not through the key routine: a hot key's
  // action must not run in the middle of a table call. Other keys are
  // dropped: typed at a window that asks to wait, they were never meant
  // for what comes after it.
  screen::Screen& scr = ctx_.screen();
  const int k = scr.backend().read_key(false);
  return k == screen::key::kNone || !scr.leaves_like_esc(k);
}

void LockWaitWindow::wait_over() {
  if (!shown_) return;
  ZWIN(ctx_, window_);
  ctx_.screen().refresh();
  shown_ = false;
}

}  // namespace xtarnvik
