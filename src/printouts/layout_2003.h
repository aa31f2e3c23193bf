// The printed register of the years 2003 to 2015: rate columns 5 to 1 under
// one heading, their total, rate column 0 and, when asked for, the
// remarks; on a narrow printer every page in two parts.
#pragma once

#include "register/session.h"

namespace printouts {

// DR_RYC2003: false after the structure message or a failure of the
// output, true otherwise.
bool DR_RYC2003(reg::Session& s);

}  // namespace printouts
