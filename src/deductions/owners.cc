#include "deductions/owners.h"

#include <optional>

#include "core/text.h"
#include "deductions/owners_rules.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace deductions {

namespace {

int year_of(const xbase::WorkArea& a) { return static_cast<int>(a.get_decimal("ROK").to_int64()); }

}  // namespace

bool for_each_owner(reg::Session& s, int year, const OwnerVisitor& each) {
  auto& ctx = s.base();
  // The states are recorded only to switch the orders: the walk leaves the
  // tables where it ends (the callers rely on nothing else).
  xbase::AreaStateList states;
  if (!xtarnvik::ZAP_OBSZAR(ctx, states, "WLASNOSC", 1)) return false;
  if (!xtarnvik::ZAP_OBSZAR(ctx, states, "PODATNIK", 1)) return false;
  xbase::WorkArea* wlasnosc = xtarnvik::find_area(ctx, "WLASNOSC");
  xbase::WorkArea* podatnik = xtarnvik::find_area(ctx, "PODATNIK");

  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  const std::optional<bool> found =
      xtarnvik::seek_or_tell(ctx, *wlasnosc, xbase::Value(przeds + core::str(year, 4)));
  if (!found) return false;
  if (!*found) return true;
  while (!wlasnosc->eof() && wlasnosc->get_char("PRZEDS") == przeds && year_of(*wlasnosc) == year) {
    const std::string id = wlasnosc->get_char("PODATNIK");
    const std::optional<bool> person = xtarnvik::seek_or_tell(ctx, *podatnik, xbase::Value(id));
    if (!person) return false;
    if (*person) {
      each(*wlasnosc, *podatnik);
    } else {
      xtarnvik::KOM3(ctx,
                     std::vector<std::string>{
                         "Bl`a`d w trakcie wyszukiwania wl`as`cicieli przedsie`biorstwa!",
                         "Brak w bazie PODATNIK.dbf podatnika o numerze " + id},
                     0, 0, 5);
    }
    if (!xtarnvik::told_if_unread(ctx, *wlasnosc, wlasnosc->skip(1))) return false;
  }
  return true;
}

bool DAJ_WLASCICIELI(reg::Session& s, int rok, std::vector<std::string>& tab_id,
                     std::vector<std::string>& tab_wlasc) {
  auto& ctx = s.base();
  tab_id.assign(1, no_owner_id());
  tab_wlasc.assign(1, no_owner_list_name());

  return for_each_owner(s, rok, [&](const xbase::WorkArea&, const xbase::WorkArea& podatnik) {
    tab_id.push_back(podatnik.get_char("PODATNIK"));
    const std::string name = owner_name(podatnik.get_char("NAZWISKO"), podatnik.get_char("IMIE1"),
                                        podatnik.get_char("IMIE2"));
    tab_wlasc.push_back(owner_list_name(xmerlo::_P(ctx, name)));
  });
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
      // Drawn for every row the browse shows: a message per row would stand
      // in the browse's way, so a person that cannot be read shows blanks.
      if (const core::Result<bool> found = podatnik->seek(xbase::Value(id)); found.is_ok() && found.value())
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
  // A table that cannot be read is told: the 0 proposed then is no
  // contribution found.
  if (xtarnvik::seek_or_tell(ctx, *podatn_s, xbase::Value(key)).value_or(false))
    result = health_deduction(podatn_s->get_decimal("UBEZP_ZDR"));
  xtarnvik::ODTW_OBSZAR(ctx, states);
  return result;
}

}  // namespace deductions
