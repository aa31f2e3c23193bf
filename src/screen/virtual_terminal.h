// A terminal for tests: keys come from a script, and what the program showed
// is kept as cell buffers, one for every moment it waited for a key.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screen/backend.h"

namespace screen {

// Thrown when the program waits for a key and the script has none left:
// a test must end with the dialogs it opened closed.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("key script exhausted while waiting for a key") {}
};

class VirtualTerminal : public Backend {
 public:
  VirtualTerminal() = default;
  explicit VirtualTerminal(std::initializer_list<int> keys) : script_(keys) {}

  void add_key(int key) { script_.push_back(key); }
  void add_keys(std::initializer_list<int> keys) { script_.insert(script_.end(), keys); }
  // Every byte of the text as one key.
  void add_text(std::string_view text);
  size_t keys_left() const { return script_.size(); }

  void present(const CellBuffer& cells, const Cursor& cursor, core::CodePage cp) override;
  int read_key(bool wait) override;

  // What was shown last, and what was shown when the n-th waiting read
  // (0-based) asked for its key.
  const CellBuffer& shown() const { return shown_; }
  const Cursor& cursor() const { return cursor_; }
  const std::vector<CellBuffer>& at_wait() const { return at_wait_; }
  // The first screen (at a wait, from the `from`-th on) whose text contains
  // `needle`; nullptr if none.
  const CellBuffer* first_showing(std::string_view needle, size_t from = 0) const;
  // A row of what was shown last: bytes, glyphs as ASCII stand-ins.
  std::string row(int r) const { return shown_.row_text(r); }
  // A row as UTF-8, bytes read in the code page last used.
  std::string row_utf8(int r) const;

 private:
  std::deque<int> script_;
  CellBuffer shown_;
  Cursor cursor_;
  core::CodePage cp_ = core::CodePage::kNone;
  std::vector<CellBuffer> at_wait_;
};

}  // namespace screen
