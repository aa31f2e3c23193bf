#include "screen/ncurses_terminal.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core/codepage.h"
#include "core/stop_signals.h"
#include "screen/curses_port.h"
#include "screen/keys.h"

namespace screen {
namespace {

bool locale_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

int program_key(int named) {
  using namespace curses_port;
  switch (named) {
    case kUp: return key::kUp;
    case kDown: return key::kDown;
    case kLeft: return key::kLeft;
    case kRight: return key::kRight;
    case kHome: return key::kHome;
    case kEnd: return key::kEnd;
    case kPgUp: return key::kPgUp;
    case kPgDn: return key::kPgDn;
    case kIns: return key::kIns;
    case kDel: return key::kDel;
    case kBackspace: return key::kBackspace;
    case kEnter: return key::kEnter;
    case kBackTab: return key::kShiftTab;
    case kCtrlPgUp: return key::kCtrlPgUp;
    case kCtrlPgDn: return key::kCtrlPgDn;
    case kCtrlLeft: return key::kCtrlLeft;
    case kCtrlRight: return key::kCtrlRight;
    default: break;
  }
  if (named >= kF1 && named < kF1 + 10) return key::f(named - kF1 + 1);
  if (named >= kAltF1 && named < kAltF1 + 10) return key::alt_f(named - kAltF1 + 1);
  return key::kNone;
}

bool fits() { return curses_port::lines() >= kRows && curses_port::cols() >= kCols; }

// A text of the 7-bit notation as UTF-8, for curses (the terminal is
// opened so) and for the standard error of a program refused a terminal.
std::string utf8(const std::string& text) {
  return core::to_utf8(core::polish(text, core::CodePage::kCp852), core::CodePage::kCp852);
}

}  // namespace

std::string too_small_message(int rows, int cols) {
  return utf8("Za mal`e okno terminala: potrzeba 80x25 znako`w, jest " + std::to_string(cols) + "x" +
              std::to_string(rows) + ". Powie`ksz okno.");
}

std::string terminal_refused_message(TerminalRefusal why, const char* term) {
  const std::string name = term == nullptr ? std::string("(brak)") : std::string(term);
  switch (why) {
    case TerminalRefusal::kUnknown:
      return utf8("Nieznany typ terminala: TERM=" + name +
                  ". Ustaw TERM terminala, na kto`rym pracujesz (np. xterm-256color).");
    case TerminalRefusal::kNoCursorAddressing:
      return utf8("Terminal TERM=" + name +
                  " nie ustawia kursora na ekranie, a program potrzebuje terminala "
                  "pel`noekranowego (np. TERM=xterm-256color).");
    case TerminalRefusal::kFailed:
      break;
  }
  return utf8("Nie mox`na uruchomic` terminala TERM=" + name + ".");
}

core::Result<std::unique_ptr<NcursesTerminal>> NcursesTerminal::open() {
  std::setlocale(LC_ALL, "");
  if (!locale_is_utf8()) std::setlocale(LC_ALL, "C.UTF-8");
  switch (curses_port::start()) {
    case curses_port::Start::kStarted:
      break;
    case curses_port::Start::kUnknownTerminal:
      return core::Status::invalid(terminal_refused_message(TerminalRefusal::kUnknown, std::getenv("TERM")));
    case curses_port::Start::kNoCursorAddressing:
      return core::Status::invalid(
          terminal_refused_message(TerminalRefusal::kNoCursorAddressing, std::getenv("TERM")));
    case curses_port::Start::kFailed:
      return core::Status::io(terminal_refused_message(TerminalRefusal::kFailed, std::getenv("TERM")));
  }
  if (!fits()) {
    int rows = curses_port::lines(), cols = curses_port::cols();
    curses_port::stop();
    return core::Status::invalid(too_small_message(rows, cols));
  }
  std::unique_ptr<NcursesTerminal> t(new NcursesTerminal());
  t->have_colour_ = curses_port::start_colours();
  return core::Result<std::unique_ptr<NcursesTerminal>>(std::move(t));
}

NcursesTerminal::~NcursesTerminal() { curses_port::stop(); }

void NcursesTerminal::show_too_small() {
  drawn_ = false;
  curses_port::erase_all();
  curses_port::put_text(0, 0, too_small_message(curses_port::lines(), curses_port::cols()).c_str());
  curses_port::flush();
}

// Only the cells that changed since the last picture go to curses, and a
// picture that did not change costs one comparison: long runs present the
// screen every few tens of milliseconds while they work.
void NcursesTerminal::present(const CellBuffer& cells, const Cursor& cursor, core::CodePage cp) {
  const bool again = &cells == &last_;  // a resize shows the remembered picture anew
  if (!fits()) {
    if (!again) {
      last_ = cells;
      last_cursor_ = cursor;
    }
    cp_ = cp;
    too_small_ = true;
    show_too_small();
    return;
  }
  too_small_ = false;
  const bool all = again || !drawn_ || cp != cp_;
  const bool cursor_same = cursor.row == last_cursor_.row && cursor.col == last_cursor_.col &&
                           cursor.visible == last_cursor_.visible;
  bool changed = all || !cursor_same;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = cells.at(r, c);
      if (!all && cell == last_.at(r, c)) continue;
      changed = true;
      char32_t u = cell.glyph != Glyph::kNone ? glyph_unicode(cell.glyph) : core::to_unicode(cell.ch, cp);
      curses_port::put(r, c, u, attr_fg(cell.attr), attr_bg(cell.attr), have_colour_);
    }
  if (!again) {
    last_ = cells;
    last_cursor_ = cursor;
  }
  cp_ = cp;
  drawn_ = true;
  if (!changed) return;
  curses_port::cursor(cursor.row, cursor.col, cursor.visible);
  curses_port::flush();
}

void NcursesTerminal::flush_input() { curses_port::flush_input(); }

int NcursesTerminal::read_key(bool wait) {
  for (;;) {
    // A stop signal counts as the terminal closing (core/stop_signals.h).
    if (core::stop_signal() != 0) closed_ = true;
    if (closed_) return key::kWindowClose;
    const auto now = std::chrono::steady_clock::now();
    if (!wait && now < next_look_) return key::kNone;
    int code = 0;
    switch (curses_port::get(wait, &code)) {
      case curses_port::Got::kNone:
        if (!wait) {
          next_look_ = now + kLookInterval;
          return key::kNone;
        }
        continue;
      case curses_port::Got::kClosed:
        closed_ = true;
        return key::kWindowClose;
      case curses_port::Got::kResize:
        // A window that became too small shows the message until it grows;
        // the program's screen comes back at its next refresh.
        if (!fits()) {
          too_small_ = true;
          show_too_small();
        } else {
          curses_port::force_redraw();
          present(last_, last_cursor_, cp_);
        }
        if (!wait) return key::kNone;
        continue;
      case curses_port::Got::kFunction:
        if (too_small_ || program_key(code) == key::kNone) continue;
        return program_key(code);
      case curses_port::Got::kChar:
        if (too_small_) continue;
        if (code == 127) return key::kBackspace;
        if (code == '\n' || code == '\r') return key::kEnter;
        if (code < 0x80) return code;
        // A letter outside ASCII becomes its byte in the session's
        // standard; one the standard lacks is not typed.
        if (auto byte = core::from_unicode(static_cast<char32_t>(code), cp_)) return *byte;
        continue;
    }
  }
}

}  // namespace screen
