// The routines of the layers above the register that the register calls:
// the add menu's deduction items, the editing of deduction entries, the
// transfer order (Ctrl+P), the owner column of the browse (the deductions)
// and the printing of the register (F6, the printouts). Those layers sit
// above the register, so the register reaches them through these slots;
// they plug their routines in at start-up. A slot left empty answers as
// "not available": a message (the owner column: blanks).
//
// The slots live in the base library's context, one set per session.
#pragma once

#include <functional>
#include <string>

#include "register/session.h"

namespace reg {

struct RoutinesAbove {
  // New deduction from revenue / from tax: fill the blank, locked entry the
  // key handler appended, book it into the period record; true = saved.
  std::function<bool(Session&)> ODL_PRZYCH;
  std::function<bool(Session&)> ODL_PODAT;
  // Deduction editors (up to eight / ten rate columns) of the current
  // entry; true = saved.
  std::function<bool(Session&, int rok)> ED_ODLICZ;
  std::function<bool(Session&, int rok)> ED_ODL_NEW;
  // Transfer order of the current tax after deductions entry.
  std::function<void(Session&, int rok)> ZROB_PRZEL;
  // The owner column of the current register row (55 characters).
  std::function<std::string(Session&)> ZUS_WLASC;
  // Prints the register of the browsed period (F6).
  std::function<void(Session&, int rok)> print_register;
};

// The session's slots (empty until a subsystem fills them).
inline RoutinesAbove& routines_above(Session& s) { return s.base().part<RoutinesAbove>(); }

// Shown when a slot is empty.
inline constexpr const char* kNotAvailable = "Funkcja jeszcze niedoste`pna !";

bool call_ODL_PRZYCH(Session& s);
bool call_ODL_PODAT(Session& s);
bool call_ED_ODLICZ(Session& s, int rok);
bool call_ED_ODL_NEW(Session& s, int rok);
void call_ZROB_PRZEL(Session& s, int rok);
std::string call_ZUS_WLASC(Session& s);
void call_print_register(Session& s, int rok);

}  // namespace reg
