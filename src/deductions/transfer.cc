#include "deductions/transfer.h"

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "register/records.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace deductions {

namespace {

// Finds the owner for the order; true with `WLASNOSC` on that owner. An
// owner table that cannot be read is told and makes no order: the owner
// found might not be the one marked for it.
bool choose_owner(reg::Session& s, xbase::WorkArea& w, int rok) {
  auto& ctx = s.base();
  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  const std::string year = core::str(rok, 4);
  auto of_year = [&] {
    return !w.eof() && w.get_char("PRZEDS") == przeds && w.get_decimal("ROK").to_int64() == rok;
  };
  const std::optional<bool> found = xtarnvik::seek_or_tell(ctx, w, xbase::Value(przeds + year));
  if (!found) return false;
  if (!*found) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{
                       "Nie okres`lono wl`as`ciciela przedsie`biorstwa w roku " + year + ".",
                       "Przejdz` do modul`u STROMIK i ustal wl`as`ciciela!"},
                   0, 0, 7);
    return false;
  }
  const uint32_t first = w.recno();
  if (!xtarnvik::told_if_unread(ctx, w, w.skip(1))) return false;
  const bool several = of_year();
  if (!xtarnvik::told_if_unread(ctx, w, w.go_to(first))) return false;
  if (!several) return true;  // the only owner, whatever its mark
  for (; of_year();) {
    if (w.get_decimal("WYBRANY").to_int64() == 1) return true;
    if (!xtarnvik::told_if_unread(ctx, w, w.skip(1))) return false;
  }
  xtarnvik::KOM3(ctx,
                 std::vector<std::string>{
                     "Przedsie`biorstwo ma wie`cej nix` jednego wl`as`ciciela",
                     "w roku " + year + ", jednak nie okres`lono, kto`ry",
                     "wl`as`ciciel ma widniec` na przelewie do urze`du skarbowego.",
                     "Przejdz` do modul`u STROMIK i ustal podatnika,",
                     "kto`rego nazwisko be`dzie na przelewie."},
                 0, 0, 10);
  return false;
}

}  // namespace

bool ZROB_PRZEL(reg::Session& s, int rok) {
  xveldra::SuiteTransferOrders orders(s.base(), s.suite);
  return ZROB_PRZEL(s, rok, orders);
}

bool ZROB_PRZEL(reg::Session& s, int rok, xveldra::TransferOrders& orders) {
  auto& ctx = s.base();
  xbase::AreaStateList states;
  if (xtarnvik::ZAP_OBSZAR(ctx, states, "WLASNOSC", 1)) {
    xbase::WorkArea& w = *xtarnvik::find_area(ctx, "WLASNOSC");
    if (choose_owner(s, w, rok) && xtarnvik::ZAP_OBSZAR(ctx, states, "PODATNIK", 1) &&
        xtarnvik::ZAP_OBSZAR(ctx, states, "SKARBOWY", 1)) {
      xbase::WorkArea& person = *xtarnvik::find_area(ctx, "PODATNIK");
      xbase::WorkArea& office = *xtarnvik::find_area(ctx, "SKARBOWY");
      const std::string id = w.get_char("PODATNIK");
      // A person or an office that cannot be read is told as such (the
      // seek answers nothing), not as one that is not there.
      const std::optional<bool> person_found = xtarnvik::seek_or_tell(ctx, person, xbase::Value(id));
      const std::string code = person_found.value_or(false) ? person.get_char("SKARBOWY") : "";
      const std::optional<bool> office_found =
          core::alltrim(code).empty() ? std::optional<bool>(false)
                                      : xtarnvik::seek_or_tell(ctx, office, xbase::Value(code));
      if (!person_found || !office_found) {
        // Told already; no order.
      } else if (!*person_found) {
        xtarnvik::KOM3(ctx,
                       "Nie znaleziono podatnika o indeksie wewme`trznym: " +
                           std::string(core::alltrim(id)) + " !",
                       0, 0, 5);
      } else if (*office_found) {
        const xbase::WorkArea* zazidov = reg::zazidov_area(s);
        orders.INI_ORGPRZEL();
        orders.PRZEL_DEKLAR(zazidov ? zazidov->get_decimal("PRZYCH_1") : core::Decimal(),
                            core::Date::today(), s.reg ? s.reg->mc : 0, rok, std::nullopt, false,
                            true);
        orders.REL_ORGPRZEL();
      } else {
        xtarnvik::KOM3(ctx, "Nie okres`lono urze`du skarbowego dla podatnika!", 0, 0, 3);
      }
    }
  }
  xtarnvik::ODTW_OBSZAR(ctx, states);
  return true;
}

}  // namespace deductions
