#include "register/routines_above.h"

#include "xtarnvik/dialogs.h"

namespace reg {
namespace {

// Calls a filled slot; an empty one says so and gives `fallback`.
template <typename R, typename... Args>
R call_or_tell(Session& s, const std::function<R(Session&, Args...)>& slot, R fallback,
               Args... args) {
  if (slot) return slot(s, args...);
  xtarnvik::KOM3(s.base(), kNotAvailable, 0, 0, 3);
  return fallback;
}

}  // namespace

bool call_ODL_PRZYCH(Session& s) { return call_or_tell(s, routines_above(s).ODL_PRZYCH, false); }

bool call_ODL_PODAT(Session& s) { return call_or_tell(s, routines_above(s).ODL_PODAT, false); }

bool call_ED_ODLICZ(Session& s, int rok) {
  return call_or_tell(s, routines_above(s).ED_ODLICZ, false, rok);
}

bool call_ED_ODL_NEW(Session& s, int rok) {
  return call_or_tell(s, routines_above(s).ED_ODL_NEW, false, rok);
}

void call_ZROB_PRZEL(Session& s, int rok) {
  const auto& slot = routines_above(s).ZROB_PRZEL;
  if (slot) slot(s, rok);
  else xtarnvik::KOM3(s.base(), kNotAvailable, 0, 0, 3);
}

std::string call_ZUS_WLASC(Session& s) {
  const auto& slot = routines_above(s).ZUS_WLASC;
  return slot ? slot(s) : std::string(55, ' ');
}

void call_print_register(Session& s, int rok) {
  const auto& slot = routines_above(s).print_register;
  if (slot) slot(s, rok);
  else xtarnvik::KOM3(s.base(), kNotAvailable, 0, 0, 3);
}

}  // namespace reg
