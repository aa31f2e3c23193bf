// The read-only text viewer of the base library.
#pragma once

#include <string>
#include <vector>

#include "xtarnvik/base_context.h"

namespace xtarnvik {

// MK_VIEWER: shows a text file (bytes of the session's standard, lines ended
// by LF or CR LF) in a full-screen window: Up/Down, PgUp/PgDn, Home/End
// scroll, Left/Right move sideways for long lines, Esc (or Ctrl+W) leaves
// and the screen comes back. A file that cannot be read is reported with
// KOM3 and the result is false; otherwise true when the viewer is closed.
bool MK_VIEWER(BaseContext& ctx, const std::string& file_name);
// The same over lines already in memory, with a title.
void view_lines(BaseContext& ctx, const std::vector<std::string>& lines, std::string_view title);

}  // namespace xtarnvik
