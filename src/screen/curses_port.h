// A thin wrapper over ncursesw. curses declares a global `struct screen`,
// which collides with this folder's namespace, so only curses_port.cc sees
// curses and nothing in it sees namespace screen.
#pragma once

#include <cstdint>

namespace curses_port {

// Starts curses on the terminal TERM names. A terminal that is not known,
// or that cannot place the cursor (a full-screen program would draw blind
// on it), is refused before curses touches it.
enum class Start { kStarted, kUnknownTerminal, kNoCursorAddressing, kFailed };
Start start();
void stop();
int lines();
int cols();
bool start_colours();  // false without colour support
// One cell: a Unicode character, PC foreground (0-15) and background (0-7).
void put(int row, int col, char32_t ch, int fg, int bg, bool colour);
void put_text(int row, int col, const char* utf8);
void erase_all();
void cursor(int row, int col, bool visible);
void flush();
void force_redraw();
void flush_input();

// kClosed: the terminal is gone (hung up or its input ended); no key will
// come again.
enum class Got { kNone, kChar, kFunction, kResize, kClosed };
// Function keys as this wrapper names them; F1..F10 are kF1 + 0..9.
enum Named : int {
  kUp = 1, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kBackspace, kEnter,
  kBackTab, kCtrlPgUp, kCtrlPgDn, kCtrlLeft, kCtrlRight, kF1 = 100, kAltF1 = 200,
};
// The next input: a character (Unicode) or a named function key (with
// Alt+Fn as kAltF1 + n - 1); waits when `wait`, else kNone at once.
Got get(bool wait, int* code);

}  // namespace curses_port
