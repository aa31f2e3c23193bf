// The printed register of the browsed period, by the period's year (F6 in
// the register browse), and the slot through which the browse reaches it.
#pragma once

#include "register/session.h"

namespace printouts {

// Calls the printout of the year `rok`: before 2003 DRUK_ZAZIDOV, before
// 2016 DR_RYC2003, from 2022 DR_RYC2022; the years 2016 to 2021 tell that
// their printout is not available yet (their layouts, DR_RYC2016 before
// 2021 and DR_RYC2021, take their place here). The result of the printout
// is the answer (false: nothing or not all was printed).
bool print_register(reg::Session& s, int rok);

// Plugs print_register into the register's print slot. Called once at
// start-up, after the session exists.
void install_print_hook(reg::Session& s);

}  // namespace printouts
