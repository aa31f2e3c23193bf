#include "exports/client_zone.h"

#include <array>
#include <optional>
#include <string>

#include "core/text.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/ini_file.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/tables.h"

namespace exports {

namespace {

using core::Decimal;

constexpr const char* kSet = "RYCZ_STA | ZAZIDOV | RYCZAL_S";
// The columns in the order of the keys.
constexpr std::array<int, 6> kColumns = {1, 2, 3, 4, 5, 0};

void number(xtarnvik::IniDocument& ini, const char* section, const std::string& key,
            const Decimal& value) {
  xtarnvik::WRITEININUMERIC(ini, section, key, value, 2);
}

// Writes the six columns of `prefix` + k from `read`, then their sum under
// "Suma" when `with_sum`.
template <typename Read>
void columns(xtarnvik::IniDocument& ini, const char* section, const std::string& key_prefix,
             Read read, bool with_sum) {
  Decimal sum;
  for (int k : kColumns) {
    const Decimal v = read(k);
    number(ini, section, key_prefix + std::to_string(k), v);
    sum += v;
  }
  if (with_sum) number(ini, section, "Suma", sum);
}

// The month's last entry of `kind`, walking back from the month's last
// entry; the register then stands on it.
bool last_entry_of_kind(reg::Session& s, xbase::WorkArea& z, int year, int month,
                        const char* kind) {
  auto& ctx = s.base();
  if (!z.set_order(1)) return false;
  if (!xtarnvik::CMXSEEKLAST(ctx, z, xbase::Value(xveldra::period_key(
                                          s.suite.p_przds, s.suite.p_zkld, year, month)))) {
    return false;
  }
  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  while (!z.eof() && !z.bof()) {
    const core::Date d = z.get_date("DATA_PRZCH");
    if (d.year() != year || d.month() != month || z.get_char("ZAKLAD") != s.suite.p_zkld ||
        z.get_char("PRZEDS") != przeds) {
      return false;
    }
    if (z.get_char("STATUS_POZ") == kind) return true;
    if (!z.skip(-1)) return false;
  }
  return false;
}

}  // namespace

bool EKSP2STRKL(reg::Session& s) {
  auto& ctx = s.base();
  xbase::WorkArea& okres = *xtarnvik::find_area(ctx, "RYCZAL_S");
  xbase::WorkArea& rates = *xtarnvik::find_area(ctx, "RYCZ_STA");
  xbase::WorkArea& z = *xtarnvik::find_area(ctx, "ZAZIDOV");
  const int year = int(okres.get_decimal("ROK").to_int64());
  const int month = int(okres.get_decimal("MIESIAC").to_int64());

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych do eksportu...");
  bool result = false;
  const std::string dir =
      xtarnvik::INTEXPORTPATH(s.suite.p_przds, core::Date::from_ymd(year, month, 1));
  if (xtarnvik::MAKEPATH(dir)) {
    xtarnvik::IniDocument ini = xtarnvik::CREATEINIFILE(dir + "zazidov.ini", s.suite.p_pol);
    result = true;
    xtarnvik::WRITEINI(ini, "Deklaracja", "wzor", "1");
    (void)rates.set_order(1);
    auto found = rates.seek(xbase::Value(core::str(year, 4)));
    if (!found.is_ok()) {
      xtarnvik::report_table_error(ctx, "Bl`a`d wyszukiwania w bazie RYCZ_STA", found.status());
      result = false;
    } else if (found.value()) {
      columns(ini, "Stawki", "Rycz_",
              [&](int k) { return rates.get_decimal("RYCZ_" + std::to_string(k)); }, false);
    } else {
      xtarnvik::KOM3(ctx, "Nie zdefiniowano stawek zazido`vu na rok: " + core::str(year, 4) + "!",
                     0, 0, 3);
      result = false;
    }
    if (result) {
      columns(ini, "Przychod", "przych_",
              [&](int k) { return okres.get_decimal("PRZYCH_" + std::to_string(k)); }, true);
      if (last_entry_of_kind(s, z, year, month, "p")) {
        columns(ini, "PodatekNalezny", "podatek_",
                [&](int k) { return z.get_decimal("PRZYCH_" + std::to_string(k)); }, true);
      } else {
        xtarnvik::KOM3(ctx, "Brak wpisu podatku nalex`nego za miesia`c!", 0, 0, 3);
        result = false;
      }
    }
    if (result) {
      columns(ini, "Odliczenia", "Odliczenie_",
              [&](int k) { return okres.get_decimal("ODLICZ_" + std::to_string(k)); }, true);
      number(ini, "OdliczeniePodatku", "Odliczenie", okres.get_decimal("ODL_PODAT"));
      if (last_entry_of_kind(s, z, year, month, "s")) {
        number(ini, "OdliczeniePodatku", "PodatekPoOdliczeniu", z.get_decimal("PRZYCH_1"));
      } else {
        xtarnvik::KOM3(ctx, "Brak wpisu podatku po odliczeniu za miesia`c!", 0, 0, 3);
        result = false;
      }
    }
    if (result) {
      if (const core::Status st = xtarnvik::UPDATEINIFILE(ini); !st.is_ok()) {
        xtarnvik::KOM3(ctx, {"Nie moz`na zapisac` pliku " + dir + "zazidov.ini", st.to_string()},
                       0, 0, 5);
        result = false;
      }
    }
    xtarnvik::DESTROYINIFILE(ini);
  }
  xtarnvik::ZWIN(ctx, wait);
  return result;
}

bool STREFAKL(reg::Session& s) {
  auto& ctx = s.base();
  xtarnvik::Okres period;
  if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, period, true)) return false;
  const int month = xtarnvik::_MIESIAC(period);
  const int year = xtarnvik::_ROK(period);
  if (!xtarnvik::_OPEN_SET(ctx, kSet, "SSS")) return false;
  bool result = false;
  xbase::WorkArea& okres = *xtarnvik::find_area(ctx, "RYCZAL_S");
  (void)okres.set_order(1);
  auto found = okres.seek(
      xbase::Value(xveldra::period_key(s.suite.p_przds, s.suite.p_zkld, year, month)));
  if (!found.is_ok()) {
    xtarnvik::report_table_error(ctx, "Bl`a`d wyszukiwania w bazie RYCZAL_S", found.status());
  } else if (!found.value()) {
    xtarnvik::KOM3(ctx,
                   {"Brak podsumowania miesa`ca " + std::to_string(month) + "!",
                    "Wykonaj porza`dkowanie bazy RYCZAL_S lub", "wprowadz` dane za miesa`c."},
                   0, 0, 5);
  } else if (okres.get_decimal("STATUS") == Decimal::from_int(2)) {
    result = EKSP2STRKL(s);
  } else {
    xtarnvik::KOM3(ctx,
                   {"Przed wyeksportowanie danych do strefy klienta nalex`y", "zamkna`c` miesia`c!"},
                   0, 0, 3);
  }
  xtarnvik::_CLOSE_SET(ctx, "RYCZ_STA");
  return result;
}

}  // namespace exports
