// Start-up of `zazidov` and its working state: the start window (`APPSYS`),
// the main routine (`MAIN`), the program parameters of the current
// enterprise and plant (`INI_ZAZIDOV`) and the change of enterprise and
// plant (`_WYB_ZAKL`).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "register/session.h"
#include "screen/backend.h"

namespace reg {

// The caption of the start window, as stored (7-bit notation).
inline constexpr std::string_view kStartCaption = "System VELDRA - program ZAZIDO`V";
// The version the suite is set up with.
inline constexpr std::string_view kVersion = "32.02d";

// APPSYS: the screen object on the terminal and the start window; the
// session holds it for the whole run.
std::unique_ptr<Session> APPSYS(std::unique_ptr<screen::Backend> terminal);

// MAIN: the run from the configuration directory (the first command-line
// argument; without one "C:\TARN_VIK") to the end of the main screen.
// The routines reached by name must be registered in the session's
// registry before (the program's main does it). Returns 0; 1 when the run
// ends at its start: no office there, a settings file that cannot be taken
// as it is (missing, empty, not text, a value that does not read), tables
// in another letter standard than the settings', or no enterprise chosen
// where the settings name one the tables do not hold. Nothing is written
// then.
int MAIN(Session& s, std::optional<std::string> first_argument);

// The lines of the program's form on the main screen: enterprise, plant,
// working date.
std::vector<std::string> main_form_lines(const Session& s);

// INI_ZAZIDOV: the four program parameters at their defaults, restored from
// the parameter file of `p_przds` and `p_zkld` when it exists (parameters.h),
// the suite's rates set up, and Alt+F7 bound to the service mode (`A_B_C`).
// A parameter file that cannot be read, or rates that cannot be set up, are
// reported in a message; the defaults stay in force.
void INI_ZAZIDOV(Session& s);

// _WYB_ZAKL: the user chooses the enterprise and plant (`WYB_ZAKL`); when
// the pair changed, the program parameters, rates and column order of the
// new pair are set up. Keeping the pair or leaving the choice reads nothing.
void _WYB_ZAKL(Session& s);

}  // namespace reg
