#include "xveldra/wyb_zakl.h"

#include <algorithm>

#include "core/text.h"
#include "xbase/area/work_area.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/windows.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"
#include "xveldra/veldra.h"

namespace xveldra {

namespace {

constexpr int kNameWidth = 50;
constexpr std::string_view kNoEnterprise = "W kartotece nie ma x`adnej firmy.";
// The card files belong to the suite's own program; the office tool makes an
// office with enterprises to try the program on.
constexpr std::string_view kDemoOffice = "Biuro z przykl`adowymi firmami: zazidov-office demo KATALOG";
// MENU's keys: the arrows, Home/End, the first letter of an item.
constexpr std::string_view kEnterpriseKeys =
    "Go`ra/Do`l`, pierwsza litera-Firma, Enter-Wybo`r, Esc-Rezygnacja";
constexpr std::string_view kPlantKeys =
    "Go`ra/Do`l`, pierwsza litera-Zakl`ad, Enter-Wybo`r, Esc-Rezygnacja";

// A name from the tables shown in a list: a grave accent there is a
// character of the name, not the 7-bit notation, so it is shown as an
// apostrophe rather than joined with the letter before it.
std::string shown(std::string_view name) {
  std::string out(core::rtrim(name));
  std::replace(out.begin(), out.end(), '`', '\'');
  return out;
}

}  // namespace

core::Result<std::vector<EnterpriseChoice>> enterprise_choices(const SuiteContext& suite) {
  auto e = open_suite_table_to_read(suite, "PRZEDS");
  if (!e) return e.status();
  auto z = open_suite_table_to_read(suite, "ZAKLAD");
  if (!z) return z.status();
  xbase::WorkArea& przeds = **e;
  xbase::WorkArea& zaklad = **z;
  if (auto st = przeds.set_order(1); !st) return st;
  if (auto st = zaklad.set_order(1); !st) return st;

  std::vector<EnterpriseChoice> out;
  if (auto st = przeds.go_top(); !st) return st;
  while (!przeds.eof()) {
    EnterpriseChoice c;
    c.code = przeds_code(przeds.get_char("PRZEDS"));
    c.name = shown(przeds.get_char("NAZWA_SKR"));
    if (c.name.empty()) c.name = shown(przeds.get_char("NAZWA"));
    auto found = zaklad.seek(xbase::Value(c.code));
    if (!found) return found.status();
    while (*found && !zaklad.eof() && przeds_code(zaklad.get_char("PRZEDS")) == c.code) {
      c.plants.push_back({core::padr(zaklad.get_char("ZAKLAD"), kZakladWidth),
                          shown(zaklad.get_char("NAZWA"))});
      if (auto st = zaklad.skip(1); !st) return st;
    }
    out.push_back(std::move(c));
    if (auto st = przeds.skip(1); !st) return st;
  }
  return out;
}

core::Result<bool> pair_held(const SuiteContext& suite) {
  auto choices = enterprise_choices(suite);
  if (!choices) return choices.status();
  const std::string przeds = przeds_code(suite.p_przds);
  const std::string plant = core::padr(suite.p_zkld, kZakladWidth);
  for (const EnterpriseChoice& c : *choices) {
    if (c.code != przeds) continue;
    if (c.plants.empty()) return plant == "1";
    for (const PlantChoice& p : c.plants) {
      if (p.code == plant) return true;
    }
    return false;
  }
  return false;
}

bool WYB_ZAKL(xtarnvik::BaseContext& ctx, SuiteContext& suite) {
  auto choices = enterprise_choices(suite);
  if (!choices) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{"Nie mox`na odczytac` kartoteki firm:",
                                            xtarnvik::reason(choices.status())},
                   0, 0, 7);
    return false;
  }
  if (choices->empty()) {
    xtarnvik::KOM3(ctx, std::vector<std::string>{std::string(kNoEnterprise), std::string(kDemoOffice)}, 0,
                   0, 5);
    return false;
  }

  std::vector<std::string> items;
  int selected = 1;
  for (size_t i = 0; i < choices->size(); ++i) {
    const EnterpriseChoice& c = (*choices)[i];
    items.push_back(" " + c.code + "  " + core::padr(c.name, kNameWidth) + " ");
    if (c.code == przeds_code(suite.p_przds)) selected = int(i) + 1;
  }
  // The status line names the chooser's keys, not those of the menu.
  xtarnvik::STATLINE(ctx, kEnterpriseKeys);
  const int e = xtarnvik::MENU(ctx, items, xtarnvik::kNil, xtarnvik::kNil, selected, xtarnvik::kNil,
                               xtarnvik::kNil, xtarnvik::kNil, xtarnvik::kNil,
                               xtarnvik::kStyleDialog, xtarnvik::kNil, "Wybo`r firmy");
  xtarnvik::STATLINE(ctx, -1);
  if (e == 0) return false;
  const EnterpriseChoice& chosen = (*choices)[size_t(e - 1)];

  std::string plant = "1";
  if (chosen.plants.size() == 1) {
    plant = chosen.plants.front().code;
  } else if (chosen.plants.size() > 1) {
    std::vector<std::string> plant_items;
    int current = 1;
    for (size_t i = 0; i < chosen.plants.size(); ++i) {
      const PlantChoice& p = chosen.plants[i];
      plant_items.push_back(" " + p.code + "  " + core::padr(p.name, kNameWidth) + " ");
      if (chosen.code == przeds_code(suite.p_przds) && p.code == suite.p_zkld) current = int(i) + 1;
    }
    xtarnvik::STATLINE(ctx, kPlantKeys);
    const int z = xtarnvik::MENU(ctx, plant_items, xtarnvik::kNil, xtarnvik::kNil, current,
                                 xtarnvik::kNil, xtarnvik::kNil, xtarnvik::kNil, xtarnvik::kNil,
                                 xtarnvik::kStyleDialog, xtarnvik::kNil, "Wybo`r zakl`adu");
    xtarnvik::STATLINE(ctx, -1);
    if (z == 0) return false;
    plant = chosen.plants[size_t(z - 1)].code;
  }

  suite.p_przds = chosen.code;
  suite.p_zkld = plant;
  set_working_period(ctx, suite);
  if (auto st = load_enterprise(suite); !st && st.code() != core::Status::Code::kNotFound) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{"Nie mox`na odczytac` danych firmy:", xtarnvik::reason(st)}, 0,
                   0, 7);
  }
  return true;
}

bool enterprise_chosen(xtarnvik::BaseContext& ctx, const SuiteContext& suite) {
  if (!suite.p_przds.empty()) return true;
  xtarnvik::KOM3(ctx, std::vector<std::string>{std::string(kNoEnterprise), std::string(kDemoOffice)}, 0,
                   0, 5);
  return false;
}

}  // namespace xveldra
