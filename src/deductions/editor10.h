// `ED_ODL_NEW(_rok)`: the deduction editor of periods from January 2022
// (ten rate columns, in the enterprise's column order); see
// editor_common.h. A deduction from revenue has one amount row per place of
// the column order that names a column 0 to 9 (each row keeps its own
// column), and its kind (none, social, health) is chosen instead of the
// social-insurance mark alone.
#pragma once

#include "register/session.h"

namespace deductions {

bool ED_ODL_NEW(reg::Session& s, int rok);

}  // namespace deductions
