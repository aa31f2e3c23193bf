// The read-only text viewer of the base library.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/area/work_area.h"
#include "xbase/format/value.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// MK_VIEWER: shows a text file (bytes of the session's standard, lines ended
// by LF or CR LF) in a full-screen window: Up/Down, PgUp/PgDn, Home/End
// scroll, Left/Right move sideways for long lines, Esc (or Ctrl+W) leaves
// and the screen comes back. A file that cannot be read is reported with
// KOM3 and the result is false; otherwise true when the viewer is closed.
bool MK_VIEWER(BaseContext& ctx, const std::string& file_name);
// The same over lines already in memory, with a title. `frames` (when not
// empty, one mask per line) marks the bytes that are code page 852 frame
// characters whatever the session's standard: they are shown as frames.
void view_lines(BaseContext& ctx, const std::vector<std::string>& lines, std::string_view title,
                const std::vector<std::vector<bool>>& frames = {});

// The browse E_DBEDIT: a table viewer over the records of a work area in
// its controlling order and scopes.

// One browse column: its heading (";" breaks it into lines; shown through
// _P), its display picture and its value for the
// record the area stands on (the column expression).
struct BrowseColumn {
  std::string heading;
  std::string picture;
  std::function<xbase::Value(xbase::WorkArea&)> value;
};

// Browse modes handed to the user function.
inline constexpr int kBrowseIdle = 0;       // keys handled, nothing waiting
inline constexpr int kBrowseHitTop = 1;     // Up or PgUp at the first record
inline constexpr int kBrowseHitBottom = 2;  // Down or PgDn at the last record
inline constexpr int kBrowseEmpty = 3;      // the range holds no record
inline constexpr int kBrowseException = 4;  // a key the browse does not handle
// The user function: given the mode (LASTKEY() tells the key), answers
// one of these.
inline constexpr int kBrowseLeave = 0;   // leave the browse
inline constexpr int kBrowseGoOn = 1;    // go on
inline constexpr int kBrowseReread = 2;  // go on after reading the rows anew
using BrowseUserFunction = std::function<int(int mode)>;

// E_DBEDIT(top, left, bottom, right, columns, user function, heading
// separator, column separator): headings at the top of the area, then the
// heading separator line, then one row per record from the current record's
// page. Up/Down, PgUp/PgDn, Ctrl+PgUp/Ctrl+PgDn move between records,
// Left/Right/Home/End between columns; every other key goes to the user
// function (mode 4, or 3 when the range is empty), and after each key the
// browse calls it once more in mode 0 (3 when empty) when no key is
// waiting. A stuffed key 0 only clears LASTKEY. Separators are given as
// code page 852 bytes (C4 C2 C4, " " B3 " "): line-drawing bytes show as
// lines in every standard. Returns when the user function answers
// kBrowseLeave, or once a read of the browse was given up (the user left a
// wait for another station's lock with Esc; told as any failure).
void E_DBEDIT(BaseContext& ctx, xbase::WorkArea& area, int top, int left, int bottom, int right,
              const std::vector<BrowseColumn>& columns, const BrowseUserFunction& user_function,
              std::string_view heading_separator = "\xC4\xC2\xC4",
              std::string_view column_separator = " \xB3 ");

}  // namespace xtarnvik
