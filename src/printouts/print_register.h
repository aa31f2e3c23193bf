// The printed register of the browsed period, by the period's year (F6 in
// the register browse), and the slot through which the browse reaches it.
#pragma once

#include "register/session.h"

namespace printouts {

// Calls the printout of the year `rok`: before 2003 DRUK_ZAZIDOV, before
// 2016 DR_RYC2003, before 2021 DR_RYC2016, in 2021 DR_RYC2021, from 2022
// DR_RYC2022. The result of the printout is the answer (false: nothing or
// not all was printed).
bool print_register(reg::Session& s, int rok);

// Plugs print_register into the register's print slot. Called once at
// start-up, after the session exists.
void install_print_hook(reg::Session& s);

}  // namespace printouts
