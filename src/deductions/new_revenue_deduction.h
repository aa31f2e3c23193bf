// `ODL_PRZYCH`: the form of a new deduction from revenue (entry kind "o"):
// a social-insurance or health-insurance contribution, or another
// deduction, spread over the rate columns by the period's revenue and
// booked into the period's deduction totals.
//
// Called by the register key handler on the blank entry it has just
// appended and locked (enterprise, plant and a first entry date set), with
// `RYCZAL_S` standing on the browsed period's record. True when the entry
// was written; the key handler then numbers and unlocks it, on false it
// deletes it. A period whose revenue over columns 1 to 9 is zero refuses
// the deduction. When the period record cannot take the amounts the entry
// stays saved and the user is told that the totals miss it.
//
// In the amount field F2 proposes, for a health contribution, half of the
// health contribution of the month before the entry date's month, of the
// owner chosen in the form (with one owner, that owner).
#pragma once

#include "register/session.h"

namespace deductions {

bool ODL_PRZYCH(reg::Session& s);

}  // namespace deductions
