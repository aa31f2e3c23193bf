/*
 * Chooses the register printout by the period's year and plugs that choice into the register
 * browse's print slot.
 */
#include "printouts/print_register.h"

#include "printouts/layout_2002.h"
#include "printouts/layout_2003.h"
#include "printouts/layout_2016.h"
#include "printouts/layout_2021.h"
#include "printouts/layout_2022.h"
#include "register/routines_above.h"

namespace printouts {

// The thresholds rise, so 2010 fails rok < 2003, passes rok < 2016 and goes to DR_RYC2003.
bool print_register(reg::Session& s, int rok) {
  if (rok < 2003) return DRUK_ZAZIDOV(s);
  if (rok < 2016) return DR_RYC2003(s);
  if (rok < 2021) return DR_RYC2016(s);
  if (rok < 2022) return DR_RYC2021(s);
  return DR_RYC2022(s);
}

// The slot's routine returns nothing, so the printout's answer is dropped.
void install_print_hook(reg::Session& s) {
  reg::routines_above(s).print_register = [](reg::Session& session, int rok) {
    (void)print_register(session, rok);
  };
}

}  // namespace printouts
