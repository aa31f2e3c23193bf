#include "xtarnvik/menu.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "screen/keys.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

using xmerlo::_P;
namespace key = screen::key;

namespace {

// The first non-blank character of an item, in capitals.
int hot_letter(const std::string& item, core::CodePage cp) {
  size_t i = item.find_first_not_of(' ');
  if (i == std::string::npos) return -1;
  return core::to_upper(static_cast<unsigned char>(item[i]), cp);
}

int run_menu(BaseContext& ctx, const std::vector<std::string>& raw_items, std::optional<int> row,
             std::optional<int> col, std::optional<int> selected, int style,
             std::optional<std::string_view> title) {
  if (raw_items.empty()) return 0;
  std::vector<std::string> items;
  for (const std::string& i : raw_items) items.push_back(_P(ctx, i));
  const int n = static_cast<int>(items.size());
  int width = 0;
  for (const std::string& i : items) width = std::max(width, static_cast<int>(i.size()));
  if (title) width = std::max(width, static_cast<int>(_P(ctx, *title).size()) + 2);
  width = std::min(width, screen::kCols - 2);
  const int height = std::min(n, screen::kRows - 3);
  int top = row.value_or(0), left = col.value_or(0);
  if (top == 0 && left == 0) {
    top = (screen::kRows - 1 - (height + 2)) / 2;
    left = (screen::kCols - (width + 2)) / 2;
  }
  top = std::clamp(top, 0, screen::kRows - 1 - (height + 2));
  left = std::clamp(left, 0, screen::kCols - (width + 2));
  WindowHandle h = _ROZWIN(ctx, style == 0 ? kStylePane : style, top, left, top + height + 1,
                           left + width + 1, title, ctx.current_set());
  const ColourSet& set = ctx.colour_set(ctx.current_set());
  screen::CellBuffer& cells = ctx.screen().cells();
  screen::Screen& scr = ctx.screen();
  int current = selected.value_or(1) - 1;
  if (current < 0 || current >= n) current = 0;
  int first = 0;  // first item shown when the list is longer than the window
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  int result = 0;
  for (;;) {
    if (current < first) first = current;
    if (current >= first + height) first = current - height + 1;
    for (int i = 0; i < height; ++i) {
      int item = first + i;
      cells.write(top + 1 + i, left + 1, core::padr(items[item], width),
                  item == current ? set[ColourSet::kActive] : set[ColourSet::kNormal]);
    }
    int k = scr.inkey(true);
    if (scr.leaves_like_esc(k)) { result = 0; break; }
    if (k == key::kEnter) { result = current + 1; break; }
    if (k == key::kUp) current = current == 0 ? n - 1 : current - 1;
    else if (k == key::kDown) current = current == n - 1 ? 0 : current + 1;
    else if (k == key::kHome || k == key::kPgUp) current = 0;
    else if (k == key::kEnd || k == key::kPgDn) current = n - 1;
    else if (k > 32 && k <= 255) {
      int letter = core::to_upper(static_cast<unsigned char>(k), ctx.code_page());
      std::vector<int> matches;
      for (int i = 1; i <= n; ++i) {
        int idx = (current + i) % n;
        if (hot_letter(items[idx], ctx.code_page()) == letter) matches.push_back(idx);
      }
      if (matches.size() == 1) { result = matches[0] + 1; break; }
      if (!matches.empty()) current = matches[0];
    }
  }
  scr.show_cursor(cursor);
  ZWIN(ctx, h);
  return result;
}

}  // namespace

int MENU(BaseContext& ctx, const std::vector<std::string>& items, std::optional<int> row,
         std::optional<int> col, std::optional<int> selected) {
  return run_menu(ctx, items, row, col, selected, kStylePane, std::nullopt);
}

int MENU(BaseContext& ctx, const std::vector<std::string>& items, std::optional<int> row,
         std::optional<int> col, std::optional<int> selected, std::optional<int>, std::optional<int>,
         std::optional<int>, std::optional<int>, std::optional<int> style, std::optional<int>,
         std::optional<std::string_view> title) {
  return run_menu(ctx, items, row, col, selected, style.value_or(kStylePane), title);
}

}  // namespace xtarnvik
