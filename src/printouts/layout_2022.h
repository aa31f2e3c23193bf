// The printed register from 2022: the rate columns in the enterprise's
// order, every page printed as the strips of the column plan
// (column_plan.h), each strip on a printed page of its own.
#pragma once

#include "register/session.h"

namespace printouts {

// DR_RYC2022: false after the structure message or a failure of the
// output, true otherwise.
bool DR_RYC2022(reg::Session& s);

}  // namespace printouts
