// The ncursesw back end: UTF-8 output of the cell buffer (bytes read in the
// session's Polish-letter standard), line drawing, PC colours, and keys
// translated to the program's codes.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/status.h"
#include "screen/backend.h"

namespace screen {

class NcursesTerminal : public Backend {
 public:
  // Starts curses on the controlling terminal. A terminal smaller than
  // 80x25, one TERM does not name and one that cannot place the cursor
  // give an error with a readable message and leave the terminal as it was.
  static core::Result<std::unique_ptr<NcursesTerminal>> open();
  ~NcursesTerminal() override;

  void present(const CellBuffer& cells, const Cursor& cursor, core::CodePage cp) override;
  // A look without waiting reads the keyboard at most once every
  // kLookInterval after a look that found nothing (long work looks at every
  // record, and a read of the keyboard costs a system call and curses' own
  // checks); in between it answers key::kNone at once. A key typed is still
  // seen within that time, and the keys behind a key read are read at once.
  int read_key(bool wait) override;
  void flush_input() override;

  static constexpr std::chrono::milliseconds kLookInterval{5};

 private:
  NcursesTerminal() = default;
  void show_too_small();
  bool too_small_ = false;
  bool closed_ = false;  // the terminal is gone: every read answers the close request
  // What was shown last, drawn again when the window grows back.
  CellBuffer last_;
  Cursor last_cursor_;
  bool drawn_ = false;  // curses shows last_ (nothing else drew over it)
  bool have_colour_ = false;
  core::CodePage cp_ = core::CodePage::kNone;
  // Before this a look without waiting does not read the keyboard.
  std::chrono::steady_clock::time_point next_look_{};
};

// The message shown when the terminal is smaller than the screen.
std::string too_small_message(int rows, int cols);
// Why a terminal is refused at the start, and the message (UTF-8) naming
// `term`, the TERM it was asked for (nullptr: none set).
enum class TerminalRefusal { kUnknown, kNoCursorAddressing, kFailed };
std::string terminal_refused_message(TerminalRefusal why, const char* term);

}  // namespace screen
