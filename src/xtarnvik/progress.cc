/*
 * Draws a progress bar with its percentage in a fixed window and polls the keyboard for a stop
 * request. INITPROGRES opens the window and records it in the context's progress state. GOPROGRES
 * draws only while that state exists. PRZERWA_Z_INTERWALEM checks for a stop with PRZERWANIE only
 * on every interval-th count.
 */
#include "xtarnvik/progress.h"

#include <algorithm>
#include <string>

#include "screen/keys.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace {
constexpr int kTop = 15, kLeft = 14, kBottom = 17, kRight = 65;
constexpr int kBarLeft = kLeft + 2;
// The bar is 65 - 14 - 9 = 42 cells wide from column 16; the percentage takes the five cells from
// column 59, inside the right border at 65.
constexpr int kBarWidth = kRight - kLeft - 9;  // leaves room for " 100%"
}  // namespace

WindowHandle INITPROGRES(BaseContext& ctx) {
  WindowHandle h = _ROZWIN(ctx, kStylePane, kTop, kLeft, kBottom, kRight, std::nullopt, ctx.current_set());
  ctx.progress() = BaseContext::Progress{h, kTop, kLeft, kBottom, kRight};
  GOPROGRES(ctx, 0, 0);
  return h;
}

void GOPROGRES(BaseContext& ctx, int64_t done, int64_t total) {
  if (!ctx.progress()) return;
  const ColourSet& set = ctx.colour_set(ctx.current_set());
  // done is clamped into 0..total, and a total of 0 or less shows 0%. Example: done 30 of 120
  // gives 25% and 30 * 42 / 120 = 10 filled cells by integer division; done 150 of 120 shows 100%
  // with all 42 cells filled.
  int64_t part = total > 0 ? std::clamp<int64_t>(done, 0, total) : 0;
  int percent = total > 0 ? static_cast<int>(part * 100 / total) : 0;
  int filled = total > 0 ? static_cast<int>(part * kBarWidth / total) : 0;
  // Long work calls this once per record: the cells are only written when
  // the bar changes, and shown at most every few tens of milliseconds.
  if (percent == ctx.progress()->shown_percent) return;
  ctx.progress()->shown_percent = percent;
  screen::CellBuffer& cells = ctx.screen().cells();
  const int row = kTop + 1;
  for (int i = 0; i < kBarWidth; ++i)
    cells.put_glyph(row, kBarLeft + i, i < filled ? screen::Glyph::kBlock : screen::Glyph::kShadeLight,
                    set[ColourSet::kNormal]);
  std::string text = std::to_string(percent) + "%";
  // Right-aligns the percentage in five cells: "25%" gets two blanks before it, "100%" one.
  text = std::string(5 - std::min<size_t>(text.size(), 5), ' ') + text;
  cells.write(row, kBarLeft + kBarWidth + 1, text, set[ColourSet::kNormal]);
  ctx.screen().refresh_if_due();
}

bool PRZERWANIE(BaseContext& ctx, std::optional<std::string_view> question) {
  int k = ctx.screen().inkey(false);
  if (!ctx.screen().leaves_like_esc(k)) return false;
  if (question && !question->empty()) return DECYZJA(ctx, false, *question);
  return true;
}

bool PRZERWA_Z_INTERWALEM(BaseContext& ctx, int interval, int64_t count) {
  // An interval of 1 or less checks on every call; with interval 50, counts 100 and 150 check the
  // keyboard and 101 does not.
  if (interval > 1 && count % interval != 0) return false;
  return PRZERWANIE(ctx);
}

bool PRZERWA_Z_INTERWALEM(BaseContext& ctx, std::nullopt_t, std::nullopt_t, std::nullopt_t,
                          std::nullopt_t, int interval, int64_t count) {
  return PRZERWA_Z_INTERWALEM(ctx, interval, count);
}

}  // namespace xtarnvik
