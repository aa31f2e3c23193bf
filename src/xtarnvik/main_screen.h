// The main screen of a program of the suite: the screen object
// (`TFONTEKRAN`), the start-up services (`_KAT_INI` lives in paths.h,
// `K_ZMIEN_PALETE`, `E_POLZNAK`, `STATION_NR`), the main menu built from the
// program's menu description (`FEKRAN`), the program's form on it
// (`FORMATKA`) and the end handling (`MFKONIEC`).
//
// Menu description: a text file "<program>.mnu" (lower-case program name),
// looked for in the description directories (set_description_dirs; by
// default the directory of the running executable). Texts are in the 7-bit
// notation ("Ewidencja przychodo`w") and shown converted. One entry a line:
//
//   # comment (also "; comment"); blank lines are ignored
//   title = <caption of the program's window>
//   [<pad of the menu bar>]            a pull-down of the bar
//   <item text> = <ROUTINE>            an entry: the routine's name
//   <item text> = <ROUTINE>(<number>)  an entry with one whole-number argument
//
// A routine name is letters, digits and '_' (not starting with a digit);
// the routine is looked up in the program's registry of routines when the
// entry is chosen: nothing in the file is evaluated. A line that breaks the
// layout makes the whole description invalid (its line number is reported).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "screen/backend.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// --- The screen object -----------------------------------------------------

class TFONTEKRAN {
 public:
  // `New`: the screen object on a terminal back end; it owns the base
  // library's context for the whole run.
  static std::unique_ptr<TFONTEKRAN> New(std::unique_ptr<screen::Backend> backend,
                                         core::CodePage cp = core::CodePage::kCp852);

  BaseContext& context() { return *ctx_; }

  // OknoStart: the start window: the screen cleared, the caption (7-bit
  // notation) centred in a framed box. Shown at once.
  void OknoStart(std::string_view caption);
  // RysOknoZPliku: the program's window drawn from its description: the
  // title row with the description's caption, the background and the
  // status row. Without a description the start caption is the title.
  void RysOknoZPliku();

 private:
  explicit TFONTEKRAN(std::unique_ptr<BaseContext> ctx) : ctx_(std::move(ctx)) {}
  std::unique_ptr<BaseContext> ctx_;
};

// --- Menu description ------------------------------------------------------

struct MenuEntry {
  std::string text;              // 7-bit notation
  std::string routine;           // name in the registry
  std::optional<int> argument;   // the one whole-number argument, if any
};

struct MenuPad {
  std::string text;
  std::vector<MenuEntry> entries;
};

struct MenuDescription {
  std::string title;
  std::vector<MenuPad> pads;
};

core::Result<MenuDescription> parse_menu_description(std::string_view text);

// The program whose description RysOknoZPliku draws (by default the
// running executable's name; FEKRAN sets it too).
void set_program_name(BaseContext& ctx, std::string_view program);
// Where descriptions are looked for, in order.
void set_description_dirs(BaseContext& ctx, std::vector<std::string> host_dirs);
// The host path of "<program>.mnu" in the first directory that has it,
// or not_found.
core::Result<std::string> find_menu_description(BaseContext& ctx, std::string_view program);
core::Result<MenuDescription> load_menu_description(BaseContext& ctx, std::string_view program);

// --- Start-up services -----------------------------------------------------

// K_ZMIEN_PALETE: sets the palette: the colour sets of the main screen,
// the browse and the dialogs, in colour, or in black and white when the
// environment asks for it (NO_COLOR set, or ZAZIDOV_PALETTE=mono).
void K_ZMIEN_PALETE(BaseContext& ctx);

// E_POLZNAK(on): Polish letters shown in the suite's standard (on) or as
// plain Latin letters (off). Returns the setting before.
bool E_POLZNAK(BaseContext& ctx, bool on);
// The suite's Polish-letter standard (the suite's set-up gives it); shown
// when Polish letters are on.
void set_polish_standard(BaseContext& ctx, core::CodePage cp);

// STATION_NR: the number of this station: ZAZIDOV_STATION from the
// environment when it is a number 1 to 999, else 1. Kept for the run.
int STATION_NR(BaseContext& ctx);

// --- The main screen -------------------------------------------------------

// FORMATKA: the program's form on the main screen: the lines (texts in the
// session's standard or the 7-bit notation) in a framed box in the middle
// of the background.
void FORMATKA(BaseContext& ctx, const std::vector<std::string>& lines);

// FEKRAN(program, action): runs the main screen of the program: the window
// from the description, the menu bar with its pull-downs, and `action`
// (which draws the program's form) at the start and after every entry.
// A chosen entry calls its routine by name in the session's registry of
// routines (registry.h); a name the registry does not know is reported,
// not run. Esc on the menu bar asks
// whether to end the work; yes returns. A description that cannot be
// found or read is reported and FEKRAN returns at once (false).
bool FEKRAN(BaseContext& ctx, std::string_view program, const std::function<void()>& action);

// MFKONIEC(status): the end handling: windows and status line gone, the
// screen cleared and shown.
void MFKONIEC(BaseContext& ctx, std::string_view status);

}  // namespace xtarnvik
