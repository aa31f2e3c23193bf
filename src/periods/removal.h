// The removal of old periods (`RYCZ_RED`): every register entry and every
// period record of the current enterprise and plant up to and including the
// month before a chosen one is marked deleted, open and closed periods
// alike. Nothing is packed; other enterprises and plants are untouched.
//
// The removal goes month by month, oldest first (entries without a revenue
// date count as the oldest), and a month is removed whole or not at all:
// its entries and then its period record are marked as one commit of the
// two tables, each record under its own lock, taken with one attempt. A
// month with a record that another station holds is tried again after a
// pause, as many times as the session's lock retry says; when it stays
// locked the removal stops there with a message naming its period: the
// months before it stay removed, it and the later ones stay whole.
//
// The data-lock gate is asked at level 2 before the month is chosen; a
// refusal is told with its reason (xtarnvik/gate.h).
#pragma once

#include "register/session.h"

namespace periods {

void RYCZ_RED(reg::Session& s);

}  // namespace periods
