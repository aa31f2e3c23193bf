// Windows, the status line and colour sets of the base library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cell_buffer.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// Window styles: -2 a framed dialog (double frame, title in the top edge),
// 1 a pane (single frame), 0 no frame; others draw a single frame.
inline constexpr int kStyleDialog = -2;
inline constexpr int kStylePane = 1;

// _ROZWIN: draws a window over rows top..bottom and columns left..right in the
// colours of `colour_set`, the title (7-bit notation, converted) centred in
// the top edge; returns the handle that ZWIN closes.
WindowHandle _ROZWIN(BaseContext& ctx, int style, int top, int left, int bottom, int right,
                     std::optional<std::string_view> title, int colour_set);
// KOM4: a small centred window with a text (a wait window); no key is read.
WindowHandle KOM4(BaseContext& ctx, std::string_view text);
// The same with a text of several lines, each centred.
WindowHandle KOM4(BaseContext& ctx, const std::vector<std::string>& lines);
// ZWIN: closes the window and restores the screen under it. An unknown or
// already closed handle does nothing.
void ZWIN(BaseContext& ctx, WindowHandle handle);

// STATLINE(text): shows the text on the status line, keeping the one before;
// STATLINE(-1): shows the previous status line again.
void STATLINE(BaseContext& ctx, std::string_view text);
void STATLINE(BaseContext& ctx, int restore);
// The status line of a chooser of one item from a short list.
inline constexpr std::string_view kChooserKeys = "Go`ra/Do`l`, Enter-Wybo`r, Esc-Rezygnacja";
// The status line of a choice field of a form (WYBOR_OP), while it waits.
inline constexpr std::string_view kChoiceKeys =
    "Spacja, Prawo/Lewo-Zmiana, cyfra/litera-Wybo`r, Enter-Dalej, Esc-Rezygnacja";

// K_SET_ZESTAW: selects a colour set; returns the previous set's number.
int K_SET_ZESTAW(BaseContext& ctx, int set);
// K_NORM(): the normal colour of the current set; K_NORM(-1, set): of `set`.
// Each selects it for drawing and returns the colour that was selected.
screen::Attr K_NORM(BaseContext& ctx);
screen::Attr K_NORM(BaseContext& ctx, int mode, int set);
// K_BOLD(): the emphasis colour of the current set; K_BOLD(set) and
// K_BOLD(0, set): of `set`.
screen::Attr K_BOLD(BaseContext& ctx);
screen::Attr K_BOLD(BaseContext& ctx, int set);
screen::Attr K_BOLD(BaseContext& ctx, int mode, int set);
// K_SET_KOLOR(0, set, n): colour n of `set` (5 = values set by a rule).
screen::Attr K_SET_KOLOR(BaseContext& ctx, int mode, int set, int colour);
// DAJ_WZORZEC(nil, pattern): the pattern that window insides are filled with
// from now on ("" = blanks); returns the previous pattern. The first
// argument is a colour set for the pattern (nil = the current one's).
std::string DAJ_WZORZEC(BaseContext& ctx, std::optional<int> set, std::string_view pattern);

// Writes a text (7-bit notation, converted) at a position in the current
// colour: the run time's "@ row, col SAY".
void SAY(BaseContext& ctx, int row, int col, std::string_view text);

}  // namespace xtarnvik
