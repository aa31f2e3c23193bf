// The printed register of 2021: rate columns 7 down to 1 under one
// heading, their total and, when asked for, the remarks (rate column 0 is
// not printed); on a narrow printer every page in two parts.
#pragma once

#include "register/session.h"

namespace printouts {

// DR_RYC2021: false after the structure message or a failure of the
// output, true otherwise.
bool DR_RYC2021(reg::Session& s);

}  // namespace printouts
