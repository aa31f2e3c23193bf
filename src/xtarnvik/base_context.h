// The base library's session: everything its interactive services keep
// between calls (screen, keyboard and hot keys through xmerlo::SystemContext;
// colour sets, open windows, the status line) and a place where the other
// services of the library keep their own state (device settings, the
// configuration directory, the data-lock gate, the service mode) without
// this file knowing them: BaseContext::part<T>().
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "screen/cell_buffer.h"
#include "xmerlo/system.h"

namespace xtarnvik {

// Colours of one colour set, numbered as the library numbers them.
struct ColourSet {
  enum Index {
    kNormal = 1,     // texts and window insides
    kEmphasis = 2,   // values shown but not edited (K_BOLD)
    kFrame = 3,      // window frames
    kTitle = 4,      // window titles
    kRule = 5,       // values set by a rule between edits
    kField = 6,      // fields not being edited
    kActive = 7,     // the field being edited, the chosen menu item
    kStatus = 8,     // the status line
  };
  std::array<screen::Attr, 9> colour{};  // [0] unused
  screen::Attr operator[](int i) const { return colour[(i >= 1 && i <= 8) ? i : 1]; }
};

// The colour set used for a number the library does not define.
ColourSet default_colour_set(int number);

using WindowHandle = int;

class BaseContext : public xmerlo::SystemContext {
 public:
  BaseContext(std::unique_ptr<screen::Backend> backend, core::CodePage cp);

  // Colour sets.
  int current_set() const { return current_set_; }
  // Selects a set (its field colours too) and returns the previous number.
  int select_set(int number);
  const ColourSet& colour_set(int number);
  void define_set(int number, const ColourSet& set) { sets_[number] = set; }

  // Windows: what each open window covered, by handle.
  WindowHandle open_window(int top, int left, int bottom, int right);
  bool close_window(WindowHandle handle);

  // The status line (bottom row) and the texts it showed before.
  std::string& status_text() { return status_text_; }
  std::vector<std::string>& status_stack() { return status_stack_; }
  // The bottom row as it was before the first status text.
  std::optional<screen::Region>& status_base() { return status_base_; }

  // The background pattern that window insides are filled with (DAJ_WZORZEC).
  std::string& pattern() { return pattern_; }

  // The progress window that GOPROGRES draws in, if one is open.
  struct Progress {
    WindowHandle handle = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    int shown_percent = -1;  // what the bar shows now
  };
  std::optional<Progress>& progress() { return progress_; }

  // State of other services, created on first use and kept for the session:
  //   struct GateState { ... };  ctx.part<GateState>().level = 2;
  template <typename T>
  T& part() {
    auto it = parts_.find(std::type_index(typeid(T)));
    if (it == parts_.end())
      it = parts_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::make_shared<T>())).first;
    return *static_cast<T*>(it->second.get());
  }

 private:
  int current_set_ = 38;
  std::map<int, ColourSet> sets_;
  std::map<WindowHandle, screen::Region> windows_;
  WindowHandle next_handle_ = 1;
  std::string status_text_;
  std::vector<std::string> status_stack_;
  std::optional<screen::Region> status_base_;
  std::string pattern_;
  std::optional<Progress> progress_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
};

}  // namespace xtarnvik
