// The data-lock gate `BLOKADA`.
//
// The office's administrator can lock an enterprise's data for a while (a
// copy being taken, a year being closed in another program) by a setting in
// the office settings ([locks] in ZAZIDOV.CFG, office_settings.h):
//
//   lock 0 (or none)  nothing is stopped;
//   lock 1            everything that asks the gate is stopped: editing,
//                     printing and reports (level 1) as well as deleting,
//                     renumbering, removing and closing (level 2);
//   lock 2            only the level-2 operations are stopped; entries can
//                     still be edited and the register printed.
//
// In short: the gate stops an operation of level L when the enterprise has a
// lock l with 0 < l <= L. Operations that ask no gate are never stopped.
//
// The settings are read at every call, so a lock set while the program runs
// holds from the next operation on. A settings file that is missing, cannot
// be read or does not read (settings_file.h) stops everything: the lock it
// may hold cannot be known.
//
// A line of [locks] names every enterprise whose code is the same as
// enterprise_code_key compares codes (ignoring case): a lock written in
// another case than the tables hold the code locks all the same, and so
// does one an earlier office tool wrote in the tables' code page (the gate
// reads the file in the code page it is given, office_settings.h). A line
// that names no enterprise of the office is told when the program starts
// (locks_of_no_enterprise): it would lock nothing.
//
// Every operation the user asks for asks the gate in the form that tells a
// refusal and its reason: an operation that silently does nothing would
// look like a fault of the program.
#pragma once

#include <string_view>

#include "xtarnvik/base_context.h"
#include <vector>

#include "core/codepage.h"
#include "xtarnvik/office_settings.h"

namespace xtarnvik {

inline constexpr int kLockNone = 0;
inline constexpr int kLockAll = 1;
inline constexpr int kLockLevel2 = 2;

// The lock level the settings give the enterprise `przds` (its code as the
// tables hold it, in the code page `cp`, padded or not).
int lock_level(const OfficeSettings& settings, std::string_view przds, core::CodePage cp);

// The gate's answer for settings already read: true = do not run now.
bool gate_closed(const core::Result<OfficeSettings>& settings, std::string_view przds, core::CodePage cp,
                 int level);

// The lines of [locks] that name none of the enterprises `codes` (UTF-8,
// as the tables hold them), in file order.
std::vector<EnterpriseLock> locks_of_no_enterprise(const OfficeSettings& settings,
                                                   const std::vector<std::string>& codes);

// BLOKADA: true when the operation of `level` (1 or 2) must not run now for
// the enterprise `przds` (code page `cp`). It shows no message: the answer
// alone.
bool BLOKADA(int level, std::string_view przds, core::CodePage cp);

// BLOKADA for an operation the user asked for (the code in the session's
// code page): the same answer, and when it refuses, one message tells the user why (the enterprise's data are locked
// by the office, or the office settings cannot be read).
bool BLOKADA(BaseContext& ctx, int level, std::string_view przds);

}  // namespace xtarnvik
