// `ED_ODLICZ(_rok)`: the deduction editor of periods before 2022 (three,
// six, seven and eight rate columns); see editor_common.h. A deduction from
// revenue shows the rate columns 5, 4, 3, 2, 1, 0, 6 (seven) or 7 to 0
// (eight, from 2021). The health mark is neither shown nor changed; a
// health contribution keeps its stored owner.
#pragma once

#include "register/session.h"

namespace deductions {

bool ED_ODLICZ(reg::Session& s, int rok);

}  // namespace deductions
