#include "deductions/transfer.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "register/records.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace deductions {

namespace {

bool seek(xbase::WorkArea& area, const std::string& key) {
  auto found = area.seek(xbase::Value(key));
  return found.is_ok() && found.value();
}

// Finds the owner for the order; true with `WLASNOSC` on that owner.
bool choose_owner(reg::Session& s, xbase::WorkArea& w, int rok) {
  auto& ctx = s.base();
  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  const std::string year = core::str(rok, 4);
  auto of_year = [&] {
    return !w.eof() && w.get_char("PRZEDS") == przeds && w.get_decimal("ROK").to_int64() == rok;
  };
  if (!seek(w, przeds + year)) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{
                       "Nie okres`lono wl`as`ciciela przedsie`biorstwa w roku " + year + ".",
                       "Przejdz` do modul`u STROMIK i ustal wl`as`ciciela!"},
                   0, 0, 7);
    return false;
  }
  const uint32_t first = w.recno();
  (void)w.skip(1);
  const bool several = of_year();
  (void)w.go_to(first);
  if (!several) return true;  // the only owner, whatever its mark
  for (; of_year(); (void)w.skip(1)) {
    if (w.get_decimal("WYBRANY").to_int64() == 1) return true;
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
      if (!seek(person, id)) {
        xtarnvik::KOM3(ctx,
                       "Nie znaleziono podatnika o indeksie wewme`trznym: " +
                           std::string(core::alltrim(id)) + " !",
                       0, 0, 5);
      } else if (const std::string code = person.get_char("SKARBOWY");
                 !core::alltrim(code).empty() && seek(office, code)) {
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
