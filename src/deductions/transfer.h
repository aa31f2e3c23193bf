// `ZROB_PRZEL`: has the suite print the transfer order of the tax after
// deductions to the tax office, for the entry on which `ZAZIDOV` stands.
//
// The order is made out for the owner of the enterprise in the year: the
// only owner, or of several the first (in the first order of `WLASNOSC`)
// marked `WYBRANY` 1; the person's tax office comes from `PODATNIK` and
// `SKARBOWY`. When no owner, person or tax office can be found the user is
// told why and no order is printed. `WLASNOSC`, `PODATNIK` and `SKARBOWY`
// are put back as they were; nothing is written.
#pragma once

#include "register/session.h"
#include "xveldra/transfer_order.h"

namespace deductions {

// With the suite's transfer orders.
bool ZROB_PRZEL(reg::Session& s, int rok);
// With the given transfer-order service. Always true.
bool ZROB_PRZEL(reg::Session& s, int rok, xveldra::TransferOrders& orders);

}  // namespace deductions
