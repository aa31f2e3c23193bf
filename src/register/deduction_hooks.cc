#include "register/deduction_hooks.h"

#include "xtarnvik/dialogs.h"

namespace reg {
namespace {

void not_available(Session& s) { xtarnvik::KOM3(s.base(), kNotAvailable, 0, 0, 3); }

}  // namespace

bool call_ODL_PRZYCH(Session& s) {
  auto& f = deduction_hooks(s).ODL_PRZYCH;
  if (!f) {
    not_available(s);
    return false;
  }
  return f(s);
}

bool call_ODL_PODAT(Session& s) {
  auto& f = deduction_hooks(s).ODL_PODAT;
  if (!f) {
    not_available(s);
    return false;
  }
  return f(s);
}

bool call_ED_ODLICZ(Session& s, int rok) {
  auto& f = deduction_hooks(s).ED_ODLICZ;
  if (!f) {
    not_available(s);
    return false;
  }
  return f(s, rok);
}

bool call_ED_ODL_NEW(Session& s, int rok) {
  auto& f = deduction_hooks(s).ED_ODL_NEW;
  if (!f) {
    not_available(s);
    return false;
  }
  return f(s, rok);
}

void call_ZROB_PRZEL(Session& s, int rok) {
  auto& f = deduction_hooks(s).ZROB_PRZEL;
  if (!f) {
    not_available(s);
    return;
  }
  f(s, rok);
}

std::string call_ZUS_WLASC(Session& s) {
  auto& f = deduction_hooks(s).ZUS_WLASC;
  return f ? f(s) : std::string(55, ' ');
}

void call_print_register(Session& s, int rok) {
  auto& f = deduction_hooks(s).print_register;
  if (f) f(s, rok);
}

}  // namespace reg
