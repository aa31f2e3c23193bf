// The menu and the choosers of the base library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xtarnvik/base_context.h"

namespace xtarnvik {

inline constexpr std::nullopt_t kNil = std::nullopt;

// MENU(items, row, col, selected): a vertical menu of the items (7-bit
// notation, converted) in a framed window whose top left corner is at
// (row, col) (nil or 0 and 0: centred), item `selected` preselected.
// Up/Down/Home/End move, Enter chooses, the first letter or digit of an item
// chooses it at once. Returns the item number, 0 after Esc (or the
// terminal's close request).
int MENU(BaseContext& ctx, const std::vector<std::string>& items, std::optional<int> row = kNil,
         std::optional<int> col = kNil, std::optional<int> selected = 1);
// The eleven-argument form: items, row, col, selected, four arguments that
// this program passes as nil (accepted, not used), the window style (-2 a
// framed dialog), one more nil, and the window's title.
int MENU(BaseContext& ctx, const std::vector<std::string>& items, std::optional<int> row,
         std::optional<int> col, std::optional<int> selected, std::optional<int> arg5,
         std::optional<int> arg6, std::optional<int> arg7, std::optional<int> arg8,
         std::optional<int> style, std::optional<int> arg10,
         std::optional<std::string_view> title);

}  // namespace xtarnvik
