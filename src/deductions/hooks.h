// Plugs the deduction routines into the register's slots (the add menu's
// deductions, the deduction editors, the transfer order and the browse's
// owner column). Called once at start-up, after the session exists.
#pragma once

#include "register/session.h"

namespace deductions {

void install_deduction_hooks(reg::Session& s);

}  // namespace deductions
