// `ODL_PODAT`: the form of a new deduction from tax (entry kind "z"): the
// entry date, whether it is an owner's social-insurance contribution, a
// title, the owner and one amount, booked into the period's `ODL_PODAT`.
//
// Called by the register key handler on the blank entry it has just
// appended and locked, with `RYCZAL_S` standing on the browsed period's
// record. True when the entry was written (the key handler numbers and
// unlocks it; on false it deletes it). When the period record cannot take
// the amount the entry stays saved and the user is told that the totals
// miss it.
#pragma once

#include "register/session.h"

namespace deductions {

bool ODL_PODAT(reg::Session& s);

}  // namespace deductions
