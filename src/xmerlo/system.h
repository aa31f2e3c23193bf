// The system library's share of the session: the screen (which carries the
// Polish-letter standard `p_pol`) and the colours that forms draw fields in.
// The base library's context (xtarnvik::BaseContext) is built on it, so any
// routine that takes a SystemContext also takes a BaseContext.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "screen/screen.h"

namespace xmerlo {

struct FieldColours {
  screen::Attr normal = 0x70;  // a field not being edited
  screen::Attr active = 0x1F;  // the field being edited
};

class SystemContext {
 public:
  SystemContext(std::unique_ptr<screen::Backend> backend, core::CodePage cp)
      : screen_(std::make_unique<screen::Screen>(std::move(backend), cp)) {}
  virtual ~SystemContext() = default;
  SystemContext(const SystemContext&) = delete;
  SystemContext& operator=(const SystemContext&) = delete;

  screen::Screen& screen() { return *screen_; }
  const screen::Screen& screen() const { return *screen_; }
  core::CodePage code_page() const { return screen_->code_page(); }
  void set_code_page(core::CodePage cp) { screen_->set_code_page(cp); }

  FieldColours& field_colours() { return field_colours_; }

  // A short notice on the top row (a refused range, a bad date) and what it
  // covered; the form editor removes it at the next key.
  void show_notice(std::string_view text);
  void clear_notice();

 private:
  std::optional<screen::Region> notice_;
  std::unique_ptr<screen::Screen> screen_;
  FieldColours field_colours_;
};

// _P: a text in the 7-bit notation ("Bl`a`d") in the session's standard;
// text already converted passes unchanged.
std::string _P(const SystemContext& ctx, std::string_view text);

// K_CLOSE: true when the key asks to close the window: Esc, Ctrl+W, Alt+F4,
// Ctrl+F1 and the terminal's own close request.
bool K_CLOSE(int key);

}  // namespace xmerlo
