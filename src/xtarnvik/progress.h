// Progress display and the user's stop request during long work.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "xtarnvik/base_context.h"

namespace xtarnvik {

// INITPROGRES: opens the progress window (closed with ZWIN) and returns it.
WindowHandle INITPROGRES(BaseContext& ctx);
// GOPROGRES: shows done of total in the open progress window (a bar and the
// percentage); done above total shows as full. Without a window: nothing.
void GOPROGRES(BaseContext& ctx, int64_t done, int64_t total);
// PRZERWANIE: looks at the keyboard without waiting (the screen is shown
// only when due: Screen::refresh_if_due); true when the user
// pressed Esc. Given a non-empty question, Esc asks it (No preselected) and
// only yes is a stop. A key read that is not Esc is dropped (one a call);
// the terminal's close request counts as Esc.
bool PRZERWANIE(BaseContext& ctx, std::optional<std::string_view> question = std::nullopt);
// PRZERWA_Z_INTERWALEM: PRZERWANIE() only every `interval`-th count
// (count divisible by the interval); false in between. The six-argument
// form takes the four leading arguments that the program passes as nil.
bool PRZERWA_Z_INTERWALEM(BaseContext& ctx, int interval, int64_t count);
bool PRZERWA_Z_INTERWALEM(BaseContext& ctx, std::nullopt_t, std::nullopt_t, std::nullopt_t,
                          std::nullopt_t, int interval, int64_t count);

}  // namespace xtarnvik
