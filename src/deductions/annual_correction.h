// `ODL_KOR`: the annual correction of deductions, a menu entry. The year's
// deductions from revenue are spread again over rate columns 1 to 9 by the
// year's revenue and the difference is written as one deduction-from-revenue
// entry ("KOREKTA ODLICZEN`"), whose columns add up to zero, dated by the
// user and booked into the period record of its month (for a quarterly
// taxpayer, of its quarter).
//
// The routine opens its own table set "RYCZ_STA | ZAZIDOV | RYCZAL_S" and
// closes it. The entry is written, numbered one above the highest `LP` of
// the settlement period and booked into the receiving period record (found,
// or appended with every number 0) as one commit (register/booking.h), the
// period's state notwithstanding; so an entry is only ever written together
// with its booking. A year whose revenue is zero is refused with the
// message of a new deduction; nothing is written then, nor when the entry
// cannot be booked, and the user is told.
#pragma once

#include "register/session.h"

namespace deductions {

void ODL_KOR(reg::Session& s);

}  // namespace deductions
