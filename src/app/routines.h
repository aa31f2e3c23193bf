// The routines of `zazidov` reached by name: the menu's entry routines and
// the names the program's own screens call. One table (routines.cc) lists
// them all; registering it fills the session's registry and seals it.
#pragma once

#include <string>
#include <vector>

#include "register/session.h"
#include "xtarnvik/registry.h"

namespace app {

// The names of the table, in its order.
std::vector<std::string> routine_names();

// Registers every routine of the table for the session, seals the
// registry and plugs the deduction routines into the register's slots.
void register_routines(reg::Session& s);

}  // namespace app
