#include "screen/screen.h"

namespace screen {

Screen::Screen(std::unique_ptr<Backend> backend, core::CodePage cp)
    : backend_(std::move(backend)), cp_(cp) {}

Attr Screen::set_colour(Attr attr) {
  Attr old = colour_;
  colour_ = attr;
  return old;
}

int Screen::write(int row, int col, std::string_view text) { return write(row, col, text, colour_); }

int Screen::write(int row, int col, std::string_view text, Attr attr) {
  out_row_ = row;
  out_col_ = cells_.write(row, col, text, attr);
  return out_col_;
}

void Screen::refresh() {
  last_refresh_ = std::chrono::steady_clock::now();
  backend_->present(cells_, cursor_, cp_);
}

void Screen::refresh_if_due() {
  if (std::chrono::steady_clock::now() - last_refresh_ >= refresh_interval_) refresh();
}

void Screen::stuff(std::string_view bytes) {
  for (unsigned char ch : bytes) stuffed_.push_back(ch);
}

void Screen::clear_keyboard() {
  stuffed_.clear();
  // Keys already typed but not read are dropped too, as clearing a PC's
  // keyboard buffer does.
  backend_->flush_input();
}

HotKeyAction Screen::set_key(int key, HotKeyAction action) {
  HotKeyAction previous;
  auto it = hot_keys_.find(key);
  if (it != hot_keys_.end()) {
    previous = std::move(it->second);
    hot_keys_.erase(it);
  }
  if (action) hot_keys_[key] = std::move(action);
  return previous;
}

int Screen::inkey(bool wait) {
  for (;;) {
    int key;
    if (!stuffed_.empty()) {
      key = stuffed_.front();
      stuffed_.pop_front();
    } else {
      if (wait) refresh();
      else refresh_if_due();
      key = backend_->read_key(wait);
      if (!wait && key == key::kNone) return key::kNone;
    }
    last_key_ = key;
    auto it = hot_keys_.find(key);
    // An action is not started again while it runs (its own waits see the
    // key as an ordinary key).
    if (it != hot_keys_.end() && running_[key] == 0) {
      HotKeyCall call = read_context_;
      call.key = key;
      HotKeyAction action = it->second;  // the action may rebind its own key
      ++running_[key];
      action(call);
      --running_[key];
      if (after_hot_key_) after_hot_key_();
      if (!wait) return key::kNone;
      continue;
    }
    return key;
  }
}

bool Screen::leaves_like_esc(int key) {
  if (key == key::kWindowClose) last_key_ = key::kEsc;
  return key == key::kEsc || key == key::kWindowClose;
}

ReadScope::ReadScope(Screen& s, std::string procedure, std::string variable)
    : screen_(s), saved_(s.read_context()) {
  s.read_context().procedure = std::move(procedure);
  s.read_context().variable = std::move(variable);
}

ReadScope::~ReadScope() { screen_.read_context() = saved_; }

}  // namespace screen
