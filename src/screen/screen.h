// The screen of the program: the cell buffer with the current colour and
// output position, the keyboard (stuffed keys, LASTKEY, hot keys) and a back
// end that shows the buffer and delivers keys.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "screen/backend.h"
#include "screen/cell_buffer.h"
#include "screen/keys.h"

namespace screen {

// What a hot-key action is told about the moment it fires: the running
// procedure, its line and the variable being edited (empty outside a form).
struct HotKeyCall {
  std::string procedure;
  int line = 0;
  std::string variable;
  int key = 0;
};
using HotKeyAction = std::function<void(const HotKeyCall&)>;

class Screen {
 public:
  Screen(std::unique_ptr<Backend> backend, core::CodePage cp);

  Backend& backend() { return *backend_; }
  core::CodePage code_page() const { return cp_; }
  void set_code_page(core::CodePage cp) { cp_ = cp; }

  CellBuffer& cells() { return cells_; }
  const CellBuffer& cells() const { return cells_; }

  // Current drawing colour (what SETCOLOR selects).
  Attr colour() const { return colour_; }
  // Returns the previous colour.
  Attr set_colour(Attr attr);

  // Writes bytes at (row, col) in the current or a given colour and leaves
  // the output position after them (ROW(), COL()).
  int write(int row, int col, std::string_view text);
  int write(int row, int col, std::string_view text, Attr attr);
  int row() const { return out_row_; }
  int col() const { return out_col_; }

  void set_cursor(int row, int col) { cursor_.row = row; cursor_.col = col; }
  void show_cursor(bool visible) { cursor_.visible = visible; }
  const Cursor& cursor() const { return cursor_; }

  // Hands the buffer to the back end.
  void refresh();
  // refresh() when the last one is older than the refresh interval: long
  // work that draws or polls the keyboard at every record shows its picture
  // at that pace instead of at every record (a back end compares the whole
  // screen to show one).
  void refresh_if_due();
  void set_refresh_interval(std::chrono::steady_clock::duration d) { refresh_interval_ = d; }

  // INKEY: the next key, stuffed keys first. With `wait` it shows the
  // screen and waits for a key; without it answers key::kNone when none is
  // ready, and shows the screen only when due (refresh_if_due). A key bound as a hot
  // key runs its action and the wait goes on (a poll then answers kNone).
  // Every key read, hot keys included, becomes LASTKEY.
  int inkey(bool wait = true);
  int last_key() const { return last_key_; }
  // True for the keys that leave a dialog as Esc does: Esc and the
  // terminal's close request (key::kWindowClose). After a close request
  // LASTKEY() reads Esc, so that a caller testing LASTKEY() == 27 abandons
  // as after Esc instead of keeping what was half typed; the terminal
  // answers every later wait with the request again.
  bool leaves_like_esc(int key);
  // KEYBOARD: keys appended to the stuffed queue.
  void stuff(int key) { stuffed_.push_back(key); }
  void stuff(std::string_view bytes);
  // CLEAR_KEYBOARD: stuffed keys and keys typed but not read are dropped.
  void clear_keyboard();
  bool stuffed_pending() const { return !stuffed_.empty(); }

  // SETKEY: binds an action to a key (an empty action unbinds it) and
  // returns the previous action (empty when there was none).
  HotKeyAction set_key(int key, HotKeyAction action);
  bool has_hot_key(int key) const { return hot_keys_.count(key) != 0; }

  // The procedure and the variable that hot keys are told about; a form
  // sets them while a field is edited (see ReadScope).
  HotKeyCall& read_context() { return read_context_; }

  // Run after every hot-key action, before the wait goes on: a form redraws
  // the field whose value the action may have changed. Returns the previous.
  std::function<void()> set_after_hot_key(std::function<void()> f) {
    std::swap(f, after_hot_key_);
    return f;
  }

 private:
  std::unique_ptr<Backend> backend_;
  core::CodePage cp_;
  std::chrono::steady_clock::duration refresh_interval_ = std::chrono::milliseconds(30);
  std::chrono::steady_clock::time_point last_refresh_{};
  CellBuffer cells_;
  Attr colour_ = kDefaultAttr;
  int out_row_ = 0;
  int out_col_ = 0;
  Cursor cursor_;
  int last_key_ = 0;
  std::deque<int> stuffed_;
  std::map<int, HotKeyAction> hot_keys_;
  std::map<int, int> running_;  // hot keys whose action runs now
  HotKeyCall read_context_;
  std::function<void()> after_hot_key_;
};

// Sets the procedure and variable that hot keys see while it lives. The
// program names its running procedure (ReadScope(s, "RYCZ_EWI", "")); the
// form editor names only the variable and keeps the procedure
// (ReadScope::variable(s, "liczba")).
class ReadScope {
 public:
  ReadScope(Screen& s, std::string procedure, std::string variable);
  static ReadScope variable(Screen& s, std::string variable) {
    return ReadScope(s, s.read_context().procedure, std::move(variable));
  }
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  Screen& screen_;
  HotKeyCall saved_;
};

}  // namespace screen
