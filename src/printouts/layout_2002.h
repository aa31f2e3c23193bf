// The printed register of the years before 2003: rate columns 3, 2 and 1
// under one heading, their total and, when asked for, the remarks; the
// widths are those of the register's fields by their place in its
// structure.
#pragma once

#include "register/session.h"

namespace printouts {

// DRUK_ZAZIDOV: its caller ignores the answer (false: a failure of the
// output was shown, or the structure has fewer fields than the columns).
bool DRUK_ZAZIDOV(reg::Session& s);

}  // namespace printouts
