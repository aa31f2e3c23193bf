// The removal of old periods (`RYCZ_RED`): every register entry and every
// period record of the current enterprise and plant up to and including the
// month before a chosen one is marked deleted, open and closed periods
// alike. Nothing is packed; other enterprises and plants are untouched.
//
// Each record is marked under its own record lock. A record that another
// station holds is tried again after a pause, as many times as the
// session's lock retry says; when it stays locked the removal stops there
// with a message naming its period (what was removed before stays
// removed, being older: the oldest records go first).
#pragma once

#include "register/session.h"

namespace periods {

void RYCZ_RED(reg::Session& s);

}  // namespace periods
