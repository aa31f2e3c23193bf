#include "deductions/editor10.h"

#include "deductions/editor_common.h"

namespace deductions {

bool ED_ODL_NEW(reg::Session& s, int rok) { return edit_deduction(s, rok, true); }

}  // namespace deductions
