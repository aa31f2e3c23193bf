// The data-lock gate `BLOKADA`.
//
// The office's administrator can lock an enterprise's data for a while (a
// copy being taken, a year being closed in another program) by a setting in
// the office settings ([locks] in ZAZIDOV.CFG, settings.h):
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
// be read or does not read (settings.h) stops everything: the lock it may
// hold cannot be known.
//
// Every operation the user asks for asks the gate in the form that tells a
// refusal and its reason: an operation that silently does nothing would
// look like a fault of the program.
#pragma once

#include <string_view>

#include "xtarnvik/base_context.h"
#include "xtarnvik/settings.h"

namespace xtarnvik {

inline constexpr int kLockNone = 0;
inline constexpr int kLockAll = 1;
inline constexpr int kLockLevel2 = 2;

// The lock level the settings give the enterprise (code compared without the
// blanks that pad it to its field width).
int lock_level(const OfficeSettings& settings, std::string_view przds);

// The gate's answer for settings already read: true = do not run now.
bool gate_closed(const core::Result<OfficeSettings>& settings, std::string_view przds, int level);

// BLOKADA: true when the operation of `level` (1 or 2) must not run now for
// the enterprise `przds`. It shows no message: the answer alone.
bool BLOKADA(int level, std::string_view przds);

// BLOKADA for an operation the user asked for: the same answer, and when it
// refuses, one message tells the user why (the enterprise's data are locked
// by the office, or the office settings cannot be read).
bool BLOKADA(BaseContext& ctx, int level, std::string_view przds);

}  // namespace xtarnvik
