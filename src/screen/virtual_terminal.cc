/*
 * Runs a terminal for tests. add_text feeds the key script one byte per key, and present records
 * the last buffer, cursor and code page. read_key copies that buffer at every waiting read before
 * it hands out the next scripted key. first_showing and row_utf8 read back what the program
 * showed.
 */
#include "screen/virtual_terminal.h"

namespace screen {

void VirtualTerminal::add_text(std::string_view text) {
  for (unsigned char ch : text) script_.push_back(ch);
}

void VirtualTerminal::present(const CellBuffer& cells, const Cursor& cursor, core::CodePage cp) {
  shown_ = cells;
  cursor_ = cursor;
  cp_ = cp;
}

int VirtualTerminal::read_key(bool wait) {
  // The copy is taken before the script is checked, so a wait that throws ScriptExhausted still
  // leaves the screen it stopped on in at_wait_.
  if (wait) at_wait_.push_back(shown_);
  if (script_.empty()) {
    if (wait) throw ScriptExhausted();
    return 0;
  }
  int key = script_.front();
  script_.pop_front();
  return key;
}

const CellBuffer* VirtualTerminal::first_showing(std::string_view needle, size_t from) const {
  for (size_t i = from; i < at_wait_.size(); ++i)
    for (int r = 0; r < kRows; ++r)
      if (at_wait_[i].row_text(r).find(needle) != std::string::npos) return &at_wait_[i];
  return nullptr;
}

std::string VirtualTerminal::row_utf8(int r) const {
  std::string out;
  for (int c = 0; c < kCols; ++c) {
    const Cell& cell = shown_.at(r, c);
    if (cell.glyph != Glyph::kNone) {
      char32_t u = glyph_unicode(cell.glyph);
      // Box drawing lies in U+2500..U+25FF: three UTF-8 bytes.
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += core::to_utf8(std::string(1, static_cast<char>(cell.ch)), cp_);
    }
  }
  return out;
}

}  // namespace screen
