#include "deductions/owners.h"

#include "core/text.h"
#include "deductions/owners_rules.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace deductions {

namespace {

int year_of(const xbase::WorkArea& a) { return static_cast<int>(a.get_decimal("ROK").to_int64()); }

bool seek(xbase::WorkArea& area, const std::string& key) {
  auto found = area.seek(xbase::Value(key));
  return found.is_ok() && found.value();
}

}  // namespace

void for_each_owner(reg::Session& s, int year, const OwnerVisitor& each) {
  auto& ctx = s.base();
  // The states are recorded only to switch the orders: the walk leaves the
  // tables where it ends (the callers rely on nothing else).
  xbase::AreaStateList states;
  if (!xtarnvik::ZAP_OBSZAR(ctx, states, "WLASNOSC", 1)) return;
  if (!xtarnvik::ZAP_OBSZAR(ctx, states, "PODATNIK", 1)) return;
  xbase::WorkArea* wlasnosc = xtarnvik::find_area(ctx, "WLASNOSC");
  xbase::WorkArea* podatnik = xtarnvik::find_area(ctx, "PODATNIK");

  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  if (!seek(*wlasnosc, przeds + core::str(year, 4))) return;
  while (!wlasnosc->eof() && wlasnosc->get_char("PRZEDS") == przeds && year_of(*wlasnosc) == year) {
    const std::string id = wlasnosc->get_char("PODATNIK");
    if (seek(*podatnik, id)) {
      each(*wlasnosc, *podatnik);
    } else {
      xtarnvik::KOM3(ctx,
                     std::vector<std::string>{
                         "Bl`a`d w trakcie wyszukiwania wl`as`cicieli przedsie`biorstwa!",
                         "Brak w bazie PODATNIK.dbf podatnika o numerze " + id},
                     0, 0, 5);
    }
    if (!wlasnosc->skip(1)) break;
  }
}

bool DAJ_WLASCICIELI(reg::Session& s, int rok, std::vector<std::string>& tab_id,
                     std::vector<std::string>& tab_wlasc) {
  auto& ctx = s.base();
  tab_id.assign(1, no_owner_id());
  tab_wlasc.assign(1, no_owner_list_name());

  for_each_owner(s, rok, [&](const xbase::WorkArea&, const xbase::WorkArea& podatnik) {
    tab_id.push_back(podatnik.get_char("PODATNIK"));
    const std::string name = owner_name(podatnik.get_char("NAZWISKO"), podatnik.get_char("IMIE1"),
                                        podatnik.get_char("IMIE2"));
    tab_wlasc.push_back(owner_list_name(xmerlo::_P(ctx, name)));
  });
  return true;
}

std::string ZUS_WLASC(reg::Session& s) {
  auto& ctx = s.base();
  xbase::WorkArea* zazidov = xtarnvik::find_area(ctx, "ZAZIDOV");
  if (zazidov == nullptr) return owner_column(false, "", "");
  const bool zus = zazidov->get_logical("ZUS_WLAS");
  const std::string id = zazidov->get_char("WLASCICIEL");
  std::string name;
  if (zus && !core::alltrim(id).empty()) {
    xbase::AreaStateList states;
    if (xtarnvik::ZAP_OBSZAR(ctx, states, "PODATNIK", 1)) {
      xbase::WorkArea* podatnik = xtarnvik::find_area(ctx, "PODATNIK");
      if (seek(*podatnik, id))
        name = owner_name(podatnik->get_char("NAZWISKO"), podatnik->get_char("IMIE1"),
                          podatnik->get_char("IMIE2"));
      xtarnvik::ODTW_OBSZAR(ctx, states);
    }
  }
  return owner_column(zus, id, name);
}

core::Decimal DAJ_ODL_ZDR(reg::Session& s, std::string_view id, int year, int month) {
  auto& ctx = s.base();
  core::Decimal result;
  xbase::AreaStateList states;
  if (!xtarnvik::ZAP_OBSZAR(ctx, states, "PODATN_S", 1)) return result;
  xbase::WorkArea* podatn_s = xtarnvik::find_area(ctx, "PODATN_S");
  const YearMonth before = health_contribution_month(year, month);
  const std::string key = core::padr(id, xveldra::kPersonIdWidth) + core::str(before.year, 4) +
                          core::strzero(before.month, 2);
  if (seek(*podatn_s, key)) result = health_deduction(podatn_s->get_decimal("UBEZP_ZDR"));
  xtarnvik::ODTW_OBSZAR(ctx, states);
  return result;
}

}  // namespace deductions
