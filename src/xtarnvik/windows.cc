/*
 * Draws and removes windows on the session's cell buffer, keeps a stack of status-line texts and
 * sets drawing colours from colour sets. _ROZWIN fills a rectangle with the context's fill
 * pattern, frames it by style and centres the converted title in its top row. KOM4 sizes a pane to
 * its longest converted line and writes the lines into it through _ROZWIN. STATLINE saves the
 * bottom row before the first pushed text and puts it back when the last one is popped; the stack
 * and the saved row live in the context. The K_ functions pass a colour of a set to the screen's
 * set_colour and return what it returns.
 */
#include "xtarnvik/windows.h"

#include <algorithm>

#include "core/text.h"

namespace xtarnvik {

using xmerlo::_P;

WindowHandle _ROZWIN(BaseContext& ctx, int style, int top, int left, int bottom, int right,
                     std::optional<std::string_view> title, int colour_set) {
  const ColourSet& set = ctx.colour_set(colour_set);
  WindowHandle h = ctx.open_window(top, left, bottom, right);
  screen::CellBuffer& cells = ctx.screen().cells();
  const std::string& pattern = ctx.pattern();
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // The pattern repeats along each row from the window's left column: with pattern "ab", the
      // first column gets 'a', the next 'b', then 'a' again, and every row starts over at 'a'. An
      // empty pattern fills the window with blanks.
      unsigned char ch = pattern.empty() ? ' ' : static_cast<unsigned char>(pattern[(c - left) % pattern.size()]);
      cells.put(r, c, ch, set[ColourSet::kNormal]);
    }
  // A frame needs at least two rows and two columns, so style 0 and one-row or one-column windows
  // get none; kStyleDialog gets a double frame and any other nonzero style a single one.
  if (style != 0 && bottom > top && right > left) {
    cells.frame(top, left, bottom, right,
                style == kStyleDialog ? screen::FrameStyle::kDouble : screen::FrameStyle::kSingle,
                set[ColourSet::kFrame]);
  }
  if (title && !title->empty()) {
    std::string t = " " + _P(ctx, *title) + " ";
    int width = right - left + 1;
    // The title is cut to width - 2 so that it stays off the corner cells: with a width of 10, a
    // padded title of 11 characters is cut to 8.
    if (static_cast<int>(t.size()) > width - 2) t = t.substr(0, std::max(0, width - 2));
    // Continuing the example, (10 - 8) / 2 = 1 puts the title one column right of the left corner.
    int col = left + (width - static_cast<int>(t.size())) / 2;
    cells.write(top, col, t, set[ColourSet::kTitle]);
  }
  return h;
}

WindowHandle KOM4(BaseContext& ctx, std::string_view text) {
  return KOM4(ctx, std::vector<std::string>{std::string(text)});
}

WindowHandle KOM4(BaseContext& ctx, const std::vector<std::string>& lines) {
  std::vector<std::string> shown;
  size_t longest = 0;
  for (const std::string& l : lines) {
    shown.push_back(_P(ctx, l));
    longest = std::max(longest, shown.back().size());
  }
  // Three columns on each side hold the frame and two blanks of margin, so the longest line of 20
  // characters gives width 26 and inner 20. The screen width caps the window, and lines are then
  // cut to the inner width.
  const int width = std::min(static_cast<int>(longest) + 6, screen::kCols);
  const int inner = width - 6;
  const int left = (screen::kCols - width) / 2;
  // The window always starts at row 10 and is as tall as the lines plus two frame rows.
  const int top = 10;
  const int rows = static_cast<int>(shown.size());
  WindowHandle h = _ROZWIN(ctx, kStylePane, top, left, top + rows + 1, left + width - 1, std::nullopt,
                           ctx.current_set());
  for (int i = 0; i < rows; ++i) {
    const std::string& t = shown[size_t(i)];
    // A single line is only cut to the inner width; with several lines, each is centred in the
    // inner width.
    ctx.screen().cells().write(top + 1 + i, left + 3,
                               rows == 1 ? t.substr(0, size_t(inner)) : core::padc(t, inner).substr(0, size_t(inner)),
                               ctx.colour_set(ctx.current_set())[ColourSet::kNormal]);
  }
  ctx.screen().refresh();
  return h;
}

void ZWIN(BaseContext& ctx, WindowHandle handle) { ctx.close_window(handle); }

namespace {

void draw_status(BaseContext& ctx) {
  std::string t = core::padr(_P(ctx, ctx.status_text()), screen::kCols);
  ctx.screen().cells().write(screen::kRows - 1, 0, t,
                             ctx.colour_set(ctx.current_set())[ColourSet::kStatus]);
}

}  // namespace

void STATLINE(BaseContext& ctx, std::string_view text) {
  // The bottom row is saved only on the first push, so nested texts still restore the row as it
  // was before all of them.
  if (ctx.status_stack().empty())
    ctx.status_base() = ctx.screen().cells().save(screen::kRows - 1, 0, screen::kRows - 1, screen::kCols - 1);
  ctx.status_stack().push_back(ctx.status_text());
  ctx.status_text() = std::string(text);
  draw_status(ctx);
}

void STATLINE(BaseContext& ctx, int restore) {
  // Only -1 pops a text; every other value does nothing.
  if (restore != -1) return;
  if (ctx.status_stack().empty()) return;
  ctx.status_text() = ctx.status_stack().back();
  ctx.status_stack().pop_back();
  // Once the last text is popped, the saved row is restored instead of drawing the popped text.
  if (ctx.status_stack().empty() && ctx.status_base()) {
    // Back to the row as it was before any status text.
    ctx.screen().cells().restore(*ctx.status_base());
    ctx.status_base().reset();
    return;
  }
  draw_status(ctx);
}

int K_SET_ZESTAW(BaseContext& ctx, int set) { return ctx.select_set(set); }

screen::Attr K_NORM(BaseContext& ctx) {
  return ctx.screen().set_colour(ctx.colour_set(ctx.current_set())[ColourSet::kNormal]);
}

// The mode is not used.
screen::Attr K_NORM(BaseContext& ctx, int mode, int set) {
  return ctx.screen().set_colour(ctx.colour_set(set)[ColourSet::kNormal]);
}

screen::Attr K_BOLD(BaseContext& ctx) {
  return ctx.screen().set_colour(ctx.colour_set(ctx.current_set())[ColourSet::kEmphasis]);
}

screen::Attr K_BOLD(BaseContext& ctx, int set) {
  return ctx.screen().set_colour(ctx.colour_set(set)[ColourSet::kEmphasis]);
}

screen::Attr K_BOLD(BaseContext& ctx, int mode, int set) { return K_BOLD(ctx, set); }

screen::Attr K_SET_KOLOR(BaseContext& ctx, int mode, int set, int colour) {
  return ctx.screen().set_colour(ctx.colour_set(set)[colour]);
}

// The set is not used. The new pattern takes effect only for windows that _ROZWIN draws later.
std::string DAJ_WZORZEC(BaseContext& ctx, std::optional<int> set, std::string_view pattern) {
  std::string previous = ctx.pattern();
  ctx.pattern() = std::string(pattern);
  return previous;
}

void SAY(BaseContext& ctx, int row, int col, std::string_view text) {
  ctx.screen().write(row, col, _P(ctx, text));
}

}  // namespace xtarnvik
