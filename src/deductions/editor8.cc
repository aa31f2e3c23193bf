#include "deductions/editor8.h"

#include "deductions/editor_common.h"

namespace deductions {

bool ED_ODLICZ(reg::Session& s, int rok) { return edit_deduction(s, rok, false); }

}  // namespace deductions
