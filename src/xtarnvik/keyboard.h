// The keyboard as the program sees it: last key, stuffed keys, hot keys.
#pragma once

#include <string_view>

#include "screen/screen.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// CLEAR_KEYBOARD: empties the keyboard buffer (stuffed keys).
void CLEAR_KEYBOARD(BaseContext& ctx);
// KEYBOARD: puts keys into the buffer, read before anything typed.
void KEYBOARD(BaseContext& ctx, int key);
void KEYBOARD(BaseContext& ctx, std::string_view keys);
// LASTKEY: the code of the last key read (hot keys included).
int LASTKEY(const BaseContext& ctx);
// INKEY: the next key, waiting for it (wait) or 0 when none is ready.
int INKEY(BaseContext& ctx, bool wait = true);
// SETKEY: binds an action to a key for every key wait of the program (an
// empty action unbinds it); returns the action bound before, which a caller
// passes back to SETKEY to restore it.
screen::HotKeyAction SETKEY(BaseContext& ctx, int key, screen::HotKeyAction action);

}  // namespace xtarnvik
