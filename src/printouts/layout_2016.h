// The printed register of the years 2016 to 2020: rate columns 5, 4, 3, 2,
// 1 and 6 under one heading, their total, rate column 0 and, when asked
// for, the remarks; on a narrow printer every page in two parts.
#pragma once

#include "register/session.h"

namespace printouts {

// DR_RYC2016: false after the structure message or a failure of the
// output, true otherwise.
bool DR_RYC2016(reg::Session& s);

}  // namespace printouts
