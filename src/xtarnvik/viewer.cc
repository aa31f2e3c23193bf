#include "xtarnvik/viewer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "screen/keys.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace key = screen::key;

namespace {

constexpr int kTop = 0, kBottom = screen::kRows - 2;  // the status line stays
constexpr int kLines = kBottom - kTop - 1;
constexpr int kWidth = screen::kCols - 2;

std::string expand_tabs(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') out.append(8 - out.size() % 8, ' ');
    else out += c;
  }
  return out;
}

}  // namespace

void view_lines(BaseContext& ctx, const std::vector<std::string>& lines, std::string_view title) {
  screen::Region saved = ctx.screen().cells().save_all();
  WindowHandle h = _ROZWIN(ctx, kStyleDialog, kTop, 0, kBottom, screen::kCols - 1, title, ctx.current_set());
  STATLINE(ctx, "Esc-Koniec, strzal`ki, PgUp/PgDn, Home/End - przegla`danie");
  const ColourSet& set = ctx.colour_set(ctx.current_set());
  screen::CellBuffer& cells = ctx.screen().cells();
  screen::Screen& scr = ctx.screen();
  const int n = static_cast<int>(lines.size());
  const int last_top = std::max(0, n - kLines);
  size_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  const int last_left = std::max(0, static_cast<int>(widest) - kWidth);
  int first = 0, left = 0;
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  for (;;) {
    for (int i = 0; i < kLines; ++i) {
      int idx = first + i;
      std::string text = idx < n ? core::substr(lines[idx], left + 1, kWidth) : std::string();
      cells.write(kTop + 1 + i, 1, core::padr(text, kWidth), set[ColourSet::kNormal]);
    }
    std::string pos = " " + std::to_string(n == 0 ? 0 : first + 1) + "-" +
                      std::to_string(std::min(n, first + kLines)) + "/" + std::to_string(n) + " ";
    cells.frame(kTop, 0, kBottom, screen::kCols - 1, screen::FrameStyle::kDouble, set[ColourSet::kFrame]);
    cells.write(kBottom, screen::kCols - 2 - static_cast<int>(pos.size()), pos, set[ColourSet::kTitle]);
    int k = scr.inkey(true);
    if (k == key::kEsc || k == key::kCtrlW) break;
    if (k == key::kDown) first = std::min(first + 1, last_top);
    else if (k == key::kUp) first = std::max(first - 1, 0);
    else if (k == key::kPgDn) first = std::min(first + kLines, last_top);
    else if (k == key::kPgUp) first = std::max(first - kLines, 0);
    else if (k == key::kHome) { first = 0; left = 0; }
    else if (k == key::kEnd) first = last_top;
    else if (k == key::kRight) left = std::min(left + 10, last_left);
    else if (k == key::kLeft) left = std::max(left - 10, 0);
  }
  scr.show_cursor(cursor);
  STATLINE(ctx, -1);
  ZWIN(ctx, h);
  cells.restore(saved);
}

bool MK_VIEWER(BaseContext& ctx, const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    KOM3(ctx, std::vector<std::string>{"Nie moz`na odczytac` pliku:", file_name}, 0, 0, 5);
    return false;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(expand_tabs(line));
  }
  view_lines(ctx, lines, file_name);
  return true;
}

}  // namespace xtarnvik
