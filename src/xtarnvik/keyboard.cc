#include "xtarnvik/keyboard.h"

namespace xtarnvik {

void CLEAR_KEYBOARD(BaseContext& ctx) { ctx.screen().clear_keyboard(); }
void KEYBOARD(BaseContext& ctx, int key) { ctx.screen().stuff(key); }
void KEYBOARD(BaseContext& ctx, std::string_view keys) { ctx.screen().stuff(keys); }
int LASTKEY(const BaseContext& ctx) { return ctx.screen().last_key(); }
int INKEY(BaseContext& ctx, bool wait) { return ctx.screen().inkey(wait); }

screen::HotKeyAction SETKEY(BaseContext& ctx, int key, screen::HotKeyAction action) {
  return ctx.screen().set_key(key, std::move(action));
}

}  // namespace xtarnvik
