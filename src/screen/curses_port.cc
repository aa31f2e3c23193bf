#include "screen/curses_port.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
// term.h names every capability as a macro; two of them are names here.
#undef lines
#undef columns
#include <poll.h>

#include <cerrno>
#include <cstdio>


namespace curses_port {
namespace {

short curses_colour(int pc) {
  static const short kMap[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kMap[pc & 7];
}

// Codes that curses gave the Ctrl+key combinations the terminal describes
// (extended capabilities such as "kNXT5"); 0 when it describes none.
struct CtrlKeys {
  int pg_up = 0, pg_dn = 0, left = 0, right = 0;
};
CtrlKeys ctrl_keys;

int extended_key(const char* name) {
  const char* seq = tigetstr(name);
  if (seq == nullptr || seq == reinterpret_cast<const char*>(-1)) return 0;
  const int code = key_defined(seq);
  return code > 0 ? code : 0;
}

int function_key(int ch) {
  if (ch != 0) {
    if (ch == ctrl_keys.pg_up) return kCtrlPgUp;
    if (ch == ctrl_keys.pg_dn) return kCtrlPgDn;
    if (ch == ctrl_keys.left) return kCtrlLeft;
    if (ch == ctrl_keys.right) return kCtrlRight;
  }
  switch (ch) {
    case KEY_UP: return kUp;
    case KEY_DOWN: return kDown;
    case KEY_LEFT: return kLeft;
    case KEY_RIGHT: return kRight;
    case KEY_HOME: return kHome;
    case KEY_END: return kEnd;
    case KEY_PPAGE: return kPgUp;
    case KEY_NPAGE: return kPgDn;
    case KEY_IC: return kIns;
    case KEY_DC: return kDel;
    case KEY_BACKSPACE: return kBackspace;
    case KEY_ENTER: return kEnter;
    case KEY_BTAB: return kBackTab;
    default: break;
  }
  if (ch >= KEY_F(1) && ch <= KEY_F(10)) return kF1 + (ch - KEY_F(1));
  // xterm and tmux report Alt+Fn as F(48 + n).
  if (ch >= KEY_F(49) && ch <= KEY_F(58)) return kAltF1 + (ch - KEY_F(49));
  return 0;
}

}  // namespace

Start start() {
  // Looked at first with an answer asked for: curses itself would end the
  // program with a message of its own on a terminal it does not know.
  int found = 0;
  if (setupterm(nullptr, fileno(stdout), &found) != OK) return Start::kUnknownTerminal;
  const char* cup = tigetstr("cup");
  const bool addressing = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  if (!addressing) return Start::kNoCursorAddressing;
  if (initscr() == nullptr) return Start::kFailed;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  ctrl_keys = CtrlKeys{extended_key("kPRV5"), extended_key("kNXT5"), extended_key("kLFT5"),
                       extended_key("kRIT5")};
  return Start::kStarted;
}

void stop() { endwin(); }
int lines() { return LINES; }
int cols() { return COLS; }

bool start_colours() {
  if (!has_colors()) return false;
  start_color();
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 8; ++fg)
      init_pair(static_cast<short>(1 + fg + 8 * bg), curses_colour(fg), curses_colour(bg));
  return true;
}

void put(int row, int col, char32_t ch, int fg, int bg, bool colour) {
  wchar_t wc[2] = {static_cast<wchar_t>(ch < 0x20 ? U' ' : ch), 0};
  attr_t a = A_NORMAL;
  short pair = 0;
  if (colour) {
    pair = static_cast<short>(1 + (fg & 7) + 8 * (bg & 7));
    if (fg & 8) a |= A_BOLD;
  } else if (bg != 0) {
    a |= A_REVERSE;
  }
  cchar_t cc;
  setcchar(&cc, wc, a, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

void put_text(int row, int col, const char* utf8) { mvaddstr(row, col, utf8); }
void erase_all() { erase(); }

void cursor(int row, int col, bool visible) {
  curs_set(visible ? 1 : 0);
  if (visible) move(row, col);
}

void flush() { refresh(); }
void force_redraw() { clearok(stdscr, TRUE); }
void flush_input() { flushinp(); }

Got get(bool wait, int* code) {
  timeout(wait ? -1 : 0);
  wint_t wch = 0;
  errno = 0;
  int rc = get_wch(&wch);
  if (rc == ERR) {
    // A wait that ends without a key and without a signal: the input is at
    // its end or the terminal was hung up. Polled, such an input reports
    // that at once; waiting on it again would only spin.
    if (!wait || errno == EINTR) return Got::kNone;
    pollfd in{0, POLLIN, 0};
    const bool gone = errno == EIO || errno == EBADF ||
                      (poll(&in, 1, 0) >= 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
    return gone ? Got::kClosed : Got::kNone;
  }
  if (rc == KEY_CODE_YES) {
    if (wch == KEY_RESIZE) return Got::kResize;
    *code = function_key(static_cast<int>(wch));
    return *code == 0 ? Got::kNone : Got::kFunction;
  }
  if (wch == 27) {
    // Alt+key comes as Esc and the key; a lone Esc stays Esc.
    timeout(0);
    wint_t next = 0;
    int rc2 = get_wch(&next);
    if (rc2 == KEY_CODE_YES) {
      int k = function_key(static_cast<int>(next));
      if (k >= kF1 && k < kF1 + 10) k = kAltF1 + (k - kF1);  // Esc+Fn is Alt+Fn
      *code = k;
      return k == 0 ? Got::kNone : Got::kFunction;
    }
    if (rc2 != ERR) unget_wch(next);
  }
  *code = static_cast<int>(wch);
  return Got::kChar;
}

}  // namespace curses_port
