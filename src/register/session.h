// The working state of one run of `zazidov`: the screen object with the
// base library's context, the suite context, the four program parameters
// and the register context. Every routine of the program takes the Session
// by reference; nothing of it lives in globals.
//
// What does live once per process, beside the Session: the configuration
// directory of the office (xtarnvik/paths.h: one office per run), the flag
// of a stop signal (core/stop_signals.h: a signal handler reaches nothing
// else), the codes curses gave the terminal's keys (curses keeps one
// terminal per process), and the table layer's own (the file-system Env,
// the machine's boot id as read once, and the table of open journals: the
// hooks every read and write of a table's files calls find the commit
// under way by the file's descriptor alone).
// How tables commit (synced or not) is the office's choice, given at start
// to the table services and the suite context, which pass it to every
// table they open.
//
//   Session
//   ├── TarnEkran      the screen object (APPSYS creates it, it owns the
//   │                  base library's context: screen, keys, windows)
//   ├── suite          the suite context (VELDRA builds it; only the suite
//   │                  library's routines change it)
//   ├── params         `ryc_zaok`, `ryc_zpodst`, `ryc_zprzegl`, `ryc_zdr_zdr`
//   │                  (INI_ZAZIDOV creates them, PAR_RYCZ edits them)
//   └── reg            the register context: present only while the
//                      register browse runs (RegisterScope)
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/date.h"
#include "xtarnvik/base_context.h"
#include "xtarnvik/main_screen.h"
#include "xveldra/suite_context.h"

namespace reg {

// The four program parameters of the current enterprise and plant.
struct ProgramParameters {
  int ryc_zaok = 3;          // round the computed tax: 1 always, 2 never, 3 ask
  int ryc_zpodst = 3;        // round the tax base: 1 always, 2 never, 3 ask
  int ryc_zprzegl = 1;       // summary panel: 1 per-rate lines, 2 tax total, 3 none
  bool ryc_zdr_zdr = false;  // health contribution in its own base (kept, not used)

  bool operator==(const ProgramParameters&) const = default;
};

// The register context: what the register browse creates for everything
// run from it.
struct RegisterContext {
  int _rok = 0;             // year of the period
  int mc = 0;               // its month (a quarter's first month)
  core::Date mies;          // first day of month `mc`
  int mies_p = 0;           // first month of the chosen quarter, 0 = monthly
  int mies_k = 0;           // last month of the chosen quarter, 0 = monthly
  int rok_p = 0;            // year of the chosen quarter, 0 = monthly
  std::string pictur = "9 999 999.99 ";  // the amount picture
  int dbe_y2 = 0;           // row dividing the browse pane from the summary
  int l_st_wysw = 0;        // rate lines of the summary panel (ten columns)
};

struct Session {
  // Takes the screen object (APPSYS makes it).
  explicit Session(std::unique_ptr<xtarnvik::TFONTEKRAN> screen_object)
      : TarnEkran(std::move(screen_object)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  xtarnvik::BaseContext& base() { return TarnEkran->context(); }

  std::unique_ptr<xtarnvik::TFONTEKRAN> TarnEkran;
  xveldra::SuiteContext suite;
  ProgramParameters params;
  std::optional<RegisterContext> reg;
};

// The register context for the lifetime of the scope (the browse creates
// it; it disappears when the browse returns). Scopes nest: an inner one
// hides the outer one's values until it ends.
class RegisterScope {
 public:
  RegisterScope(Session& s, RegisterContext values) : session_(s), saved_(std::move(s.reg)) {
    s.reg = std::move(values);
  }
  ~RegisterScope() { session_.reg = std::move(saved_); }
  RegisterScope(const RegisterScope&) = delete;
  RegisterScope& operator=(const RegisterScope&) = delete;

 private:
  Session& session_;
  std::optional<RegisterContext> saved_;
};

}  // namespace reg
