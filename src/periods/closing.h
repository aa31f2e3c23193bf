// Closing and reopening of the settlement periods of the working year
// (`RYCZ_ZAM` for a monthly taxpayer, `ZAM_KWART` for a quarterly one):
// the screen shows the state of every period; a chosen open period is
// closed when the one before it in the same year is closed, its revenue and
// deduction columns recomputed from its entries and `STATUS` set to 2 in one
// write under the record's lock (`ODL_PODAT` keeps the running total); a
// closed period is reopened (`STATUS` 0, nothing else changed) only in
// service mode, which is good for one attempt. A period is closed when its
// `STATUS` is 2 or more. The data-lock gate is asked at level 2 first; a
// refusal is told with its reason (xtarnvik/gate.h) and nothing is shown
// after it.
#pragma once

#include "register/session.h"

namespace periods {

// The menu entry; hands a quarterly taxpayer over to ZAM_KWART.
void RYCZ_ZAM(reg::Session& s);
// The quarters' screen.
void ZAM_KWART(reg::Session& s);

}  // namespace periods
