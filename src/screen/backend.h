// The seam between the screen and a terminal: a back end shows a cell
// buffer and hands over keys. ncursesw serves people, the virtual terminal
// serves tests.
#pragma once

#include "core/codepage.h"
#include "screen/cell_buffer.h"

namespace screen {

struct Cursor {
  int row = 0;
  int col = 0;
  bool visible = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the buffer; bytes are characters of `cp`.
  virtual void present(const CellBuffer& cells, const Cursor& cursor, core::CodePage cp) = 0;
  // The next key (codes of screen/keys.h). With `wait` false it answers
  // key::kNone at once when no key is ready.
  virtual int read_key(bool wait) = 0;
  // Drops keys typed but not yet read (a scripted terminal keeps its script:
  // the script is what the user types later).
  virtual void flush_input() {}
};

}  // namespace screen
