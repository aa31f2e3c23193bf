/*
 * Draws the library's modal message box and its yes/no question. Both first build their text
 * lines, size a framed box with place, open it with _ROZWIN in the dialog style and write the
 * lines into the screen's cells. Then they hide the cursor, wait for keys, put the cursor's
 * visibility back and pass the window to ZWIN. DECYZJA also surrounds its key loop with a pair of
 * STATLINE calls.
 */
#include "xtarnvik/dialogs.h"

#include <algorithm>

#include "core/text.h"
#include "core/wrap.h"
#include "screen/keys.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

using xmerlo::_P;
namespace key = screen::key;

namespace {

// Inclusive screen coordinates of the frame's corners.
struct Box {
  int top, left, bottom, right;
};

// A box of `inner_width` x `inner_height` inside a double frame, at (row,
// col) or centred when both are 0, kept on the screen above the status line.
Box place(int row, int col, int inner_width, int inner_height) {
  // Four extra columns hold the frame and one blank on each side, since text starts at left + 2;
  // two extra rows hold the top and bottom frame. Capping the height at kRows - 1 leaves the last
  // row free and keeps the clamp bounds below non-negative.
  int width = std::min(inner_width + 4, screen::kCols);
  int height = std::min(inner_height + 2, screen::kRows - 1);
  int top = row, left = col;
  if (row == 0 && col == 0) {
    // Were kRows 25, a box of 3 inner lines (height 5) would get top (24 - 5) / 2 = 9.
    top = (screen::kRows - 1 - height) / 2;
    left = (screen::kCols - width) / 2;
  }
  // A requested position that would run off the screen is pulled back, so the bottom stays above
  // the last row.
  top = std::clamp(top, 0, screen::kRows - 1 - height);
  left = std::clamp(left, 0, screen::kCols - width);
  return Box{top, left, top + height - 1, left + width - 1};
}

int longest(const std::vector<std::string>& lines) {
  size_t w = 0;
  for (const std::string& l : lines) w = std::max(w, l.size());
  return static_cast<int>(w);
}

}  // namespace

void KOM3(BaseContext& ctx, const std::vector<std::string>& lines, int row, int col, int size) {
  // A line wider than the widest box goes on over the next lines, every
  // character kept: a path or a system's error text is shown whole. Its
  // lines leave the box a margin on the screen.
  constexpr size_t kWidest = screen::kCols - 4;
  constexpr size_t kBroken = screen::kCols - 8;
  std::vector<std::string> shown;
  for (const std::string& l : lines) {
    std::string line = _P(ctx, l);
    if (line.size() <= kWidest) {
      shown.push_back(std::move(line));
      continue;
    }
    for (std::string& part : core::wrap_message(line, kBroken)) shown.push_back(std::move(part));
  }
  // `size` widens by six columns per step (size 5 gives 30) but never past kWidest; a longer text
  // line still sets the width.
  int inner = std::max(longest(shown), size > 0 ? std::min(size * 6, int(kWidest)) : 0);
  inner = std::min(inner, int(kWidest));
  Box b = place(row, col, inner, static_cast<int>(shown.size()));
  WindowHandle h = _ROZWIN(ctx, kStyleDialog, b.top, b.left, b.bottom, b.right, std::nullopt, ctx.current_set());
  const screen::Attr attr = ctx.colour_set(ctx.current_set())[ColourSet::kNormal];
  // Stops before the bottom frame row, so lines that do not fit in the capped height are not
  // drawn.
  for (size_t i = 0; i < shown.size() && b.top + 1 + static_cast<int>(i) < b.bottom; ++i)
    ctx.screen().cells().write(b.top + 1 + static_cast<int>(i), b.left + 2,
                               core::padc(shown[i], inner), attr);
  screen::Screen& scr = ctx.screen();
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  // Any key ends the wait; the key itself is not used here.
  while (scr.inkey(true) == key::kNone) {
  }
  scr.show_cursor(cursor);
  ZWIN(ctx, h);
}

bool DECYZJA(BaseContext& ctx, bool yes_default, std::string_view question, int row, int col,
             const std::vector<std::string>& note) {
  std::vector<std::string> lines{_P(ctx, question)};
  // An empty line separates the question from its note lines.
  if (!note.empty()) lines.emplace_back();
  for (const std::string& n : note) lines.push_back(_P(ctx, n));
  const std::string yes = " Tak ", no = " Nie ";
  // At least 20 columns, so the two buttons fit: 5 + 2 + 5 = 12 columns, centred by (inner - 12) /
  // 2. With 20, " Tak " starts at left + 6 and " Nie " at left + 13.
  int inner = std::max(longest(lines), 20);
  inner = std::min(inner, screen::kCols - 4);
  // Two more rows give one blank row under the lines and the buttons row, at bottom - 1.
  Box b = place(row, col, inner, static_cast<int>(lines.size()) + 2);
  WindowHandle h = _ROZWIN(ctx, kStyleDialog, b.top, b.left, b.bottom, b.right, std::nullopt, ctx.current_set());
  const ColourSet& set = ctx.colour_set(ctx.current_set());
  screen::CellBuffer& cells = ctx.screen().cells();
  for (size_t i = 0; i < lines.size(); ++i)
    cells.write(b.top + 1 + static_cast<int>(i), b.left + 2,
                i == 0 ? core::padc(lines[i], inner) : core::padr(lines[i], inner), set[ColourSet::kNormal]);
  const int buttons_row = b.bottom - 1;
  const int yes_col = b.left + 2 + (inner - 12) / 2;
  const int no_col = yes_col + 7;
  bool answer = yes_default;
  screen::Screen& scr = ctx.screen();
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  // The keys of the screen below do not work while the question waits.
  STATLINE(ctx, kQuestionStatus);
  for (;;) {
    // Both buttons are redrawn after every key, the current answer in the active colour.
    cells.write(buttons_row, yes_col, yes, answer ? set[ColourSet::kActive] : set[ColourSet::kNormal]);
    cells.write(buttons_row, no_col, no, answer ? set[ColourSet::kNormal] : set[ColourSet::kActive]);
    int k = scr.inkey(true);
    if (k == 'T' || k == 't' || k == 'Y' || k == 'y') { answer = true; break; }
    if (k == 'N' || k == 'n') { answer = false; break; }
    if (k == key::kEnter) break;
    if (scr.leaves_like_esc(k)) { answer = false; break; }
    // With only two answers, each moving key toggles; keys not listed are ignored.
    if (k == key::kLeft || k == key::kRight || k == key::kTab || k == key::kShiftTab || k == ' ')
      answer = !answer;
  }
  STATLINE(ctx, -1);
  scr.show_cursor(cursor);
  ZWIN(ctx, h);
  return answer;
}

}  // namespace xtarnvik
