#include "xtarnvik/base_context.h"

namespace xtarnvik {

ColourSet default_colour_set(int number) {
  ColourSet s;
  auto fill = [&s](screen::Attr normal, screen::Attr emphasis, screen::Attr frame, screen::Attr title,
                   screen::Attr rule, screen::Attr field, screen::Attr active, screen::Attr status) {
    s.colour = {normal, normal, emphasis, frame, title, rule, field, active, status};
  };
  switch (number) {
    case 32:  // full-screen frames
      fill(0x1F, 0x1E, 0x1F, 0x1E, 0x1A, 0x3F, 0x70, 0x30);
      break;
    case 35:  // the browse
      fill(0x17, 0x1F, 0x13, 0x1E, 0x1A, 0x3F, 0x70, 0x30);
      break;
    default:  // 38 and any other: forms and dialogs
      fill(0x1F, 0x1E, 0x1B, 0x1E, 0x1A, 0x3F, 0x70, 0x30);
      break;
  }
  return s;
}

BaseContext::BaseContext(std::unique_ptr<screen::Backend> backend, core::CodePage cp)
    : xmerlo::SystemContext(std::move(backend), cp) {
  select_set(38);
}

const ColourSet& BaseContext::colour_set(int number) {
  auto it = sets_.find(number);
  if (it == sets_.end()) it = sets_.emplace(number, default_colour_set(number)).first;
  return it->second;
}

int BaseContext::select_set(int number) {
  int previous = current_set_;
  current_set_ = number;
  const ColourSet& s = colour_set(number);
  field_colours().normal = s[ColourSet::kField];
  field_colours().active = s[ColourSet::kActive];
  return previous;
}

WindowHandle BaseContext::open_window(int top, int left, int bottom, int right) {
  WindowHandle h = next_handle_++;
  windows_[h] = screen().cells().save(top, left, bottom, right);
  return h;
}

bool BaseContext::close_window(WindowHandle handle) {
  auto it = windows_.find(handle);
  if (it == windows_.end()) return false;
  screen().cells().restore(it->second);
  windows_.erase(it);
  if (progress_ && progress_->handle == handle) progress_.reset();
  return true;
}

}  // namespace xtarnvik
