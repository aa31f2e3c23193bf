#include "deductions/hooks.h"

#include "deductions/editor10.h"
#include "deductions/editor8.h"
#include "deductions/new_revenue_deduction.h"
#include "deductions/new_tax_deduction.h"
#include "deductions/owners.h"
#include "deductions/transfer.h"
#include "register/routines_above.h"

namespace deductions {

void install_deduction_hooks(reg::Session& s) {
  reg::RoutinesAbove& hooks = reg::routines_above(s);
  hooks.ODL_PRZYCH = [](reg::Session& session) { return ODL_PRZYCH(session); };
  hooks.ODL_PODAT = [](reg::Session& session) { return ODL_PODAT(session); };
  hooks.ED_ODLICZ = [](reg::Session& session, int rok) { return ED_ODLICZ(session, rok); };
  hooks.ED_ODL_NEW = [](reg::Session& session, int rok) { return ED_ODL_NEW(session, rok); };
  hooks.ZROB_PRZEL = [](reg::Session& session, int rok) { ZROB_PRZEL(session, rok); };
  hooks.ZUS_WLASC = [](reg::Session& session) { return ZUS_WLASC(session); };
}

}  // namespace deductions
