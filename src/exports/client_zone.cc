#include "exports/client_zone.h"

#include <array>
#include <string>

#include "core/text.h"
#include "register/periods.h"
#include "register/quarter_chooser.h"
#include "register/records.h"
#include "register/totals.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/ini_file.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace exports {

namespace {

using core::Decimal;

// A seek in the table's first order; an order that cannot be set fails the
// seek, which tells it.
core::Result<bool> seek_in_first_order(xbase::WorkArea& area, const xbase::Value& key) {
  if (core::Status st = area.set_order(1); !st) return st;
  return area.seek(key);
}

constexpr const char* kSet = "RYCZ_STA | ZAZIDOV | RYCZAL_S";
// The columns in the order of the keys: the client zone first knew columns
// 1 to 5 and 0; 6 to 9 came later and follow them (after "Suma", so that
// every key of a reader of the old file keeps its place).
constexpr std::array<int, 6> kFirstColumns = {1, 2, 3, 4, 5, 0};
constexpr std::array<int, 4> kLaterColumns = {6, 7, 8, 9};

// The settlement period of the file: a month, or for a quarterly taxpayer
// the quarter of months `first` to `last` (its record is that of `last`).
struct Span {
  int year = 0;
  int first = 0;
  int last = 0;
  bool quarter = false;
  // "miesia`c" or "kwartal`" as the messages name the period.
  const char* noun() const { return quarter ? "kwartal`" : "miesia`c"; }
};

Span span_of(const reg::Session& s, int year, int last_month) {
  const bool quarter = xveldra::CZY_KWARTAL(s.suite);
  return Span{year, quarter ? reg::MIES_PK(last_month) : last_month, last_month, quarter};
}

void number(xtarnvik::IniDocument& ini, const char* section, const std::string& key,
            const Decimal& value) {
  xtarnvik::WRITEININUMERIC(ini, section, key, value, 2);
}

// Writes the ten columns of `prefix` + k from `read`, with the sum of all
// ten under "Suma" when `with_sum`.
template <typename Read>
void columns(xtarnvik::IniDocument& ini, const char* section, const std::string& key_prefix,
             Read read, bool with_sum) {
  Decimal sum;
  for (int k = 0; k < reg::kColumns; ++k) sum += read(k);
  for (int k : kFirstColumns) number(ini, section, key_prefix + std::to_string(k), read(k));
  if (with_sum) number(ini, section, "Suma", sum);
  for (int k : kLaterColumns) number(ini, section, key_prefix + std::to_string(k), read(k));
}

// The span's last entry of `kind`, walking back from the span's last entry;
// the register then stands on it.
bool last_entry_of_kind(reg::Session& s, xbase::WorkArea& z, const Span& span, const char* kind) {
  auto& ctx = s.base();
  if (!z.set_order(1)) return false;
  // The span's last entry is the last entry of its latest month that has one.
  bool found = false;
  for (int m = span.last; m >= span.first && !found; --m) {
    found = xtarnvik::CMXSEEKLAST(
        ctx, z, xbase::Value(xveldra::period_key(s.suite.p_przds, s.suite.p_zkld, span.year, m)));
  }
  if (!found) return false;
  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  while (!z.eof() && !z.bof()) {
    const core::Date d = z.get_date("DATA_PRZCH");
    if (d.year() != span.year || d.month() < span.first || d.month() > span.last ||
        z.get_char("ZAKLAD") != s.suite.p_zkld || z.get_char("PRZEDS") != przeds) {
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
  const Span span = span_of(s, int(okres.get_decimal("ROK").to_int64()),
                            int(okres.get_decimal("MIESIAC").to_int64()));

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych do eksportu...");
  bool result = false;
  const std::string dir =
      xtarnvik::INTEXPORTPATH(s.suite.p_przds, s.suite.p_zkld,
                              core::Date::from_ymd(span.year, span.last, 1));
  if (xtarnvik::MAKEPATH(dir)) {
    xtarnvik::IniDocument ini = xtarnvik::CREATEINIFILE(dir + "zazidov.ini", s.suite.p_pol);
    result = true;
    xtarnvik::WRITEINI(ini, "Deklaracja", "wzor", "1");
    auto found = seek_in_first_order(rates, xbase::Value(core::str(span.year, 4)));
    if (!found.is_ok()) {
      xtarnvik::report_table_error(ctx, "Bl`a`d wyszukiwania w bazie RYCZ_STA", found.status());
      result = false;
    } else if (found.value()) {
      columns(ini, "Stawki", "Rycz_",
              [&](int k) { return rates.get_decimal("RYCZ_" + std::to_string(k)); }, false);
    } else {
      xtarnvik::KOM3(ctx,
                     "Nie zdefiniowano stawek zazido`vu na rok: " + core::str(span.year, 4) + "!",
                     0, 0, 3);
      result = false;
    }
    if (result) {
      columns(ini, "Przychod", "przych_",
              [&](int k) { return okres.get_decimal("PRZYCH_" + std::to_string(k)); }, true);
      if (last_entry_of_kind(s, z, span, "p")) {
        columns(ini, "PodatekNalezny", "podatek_",
                [&](int k) { return z.get_decimal("PRZYCH_" + std::to_string(k)); }, true);
      } else {
        xtarnvik::KOM3(ctx, "Brak wpisu podatku nalex`nego za " + std::string(span.noun()) + "!",
                       0, 0, 3);
        result = false;
      }
    }
    if (result) {
      columns(ini, "Odliczenia", "Odliczenie_",
              [&](int k) { return okres.get_decimal("ODLICZ_" + std::to_string(k)); }, true);
      number(ini, "OdliczeniePodatku", "Odliczenie", okres.get_decimal("ODL_PODAT"));
      if (last_entry_of_kind(s, z, span, "s")) {
        number(ini, "OdliczeniePodatku", "PodatekPoOdliczeniu", z.get_decimal("PRZYCH_1"));
      } else {
        xtarnvik::KOM3(
            ctx, "Brak wpisu podatku po odliczeniu za " + std::string(span.noun()) + "!", 0, 0, 3);
        result = false;
      }
    }
    if (result) {
      if (const core::Status st = xtarnvik::UPDATEINIFILE(ini, xtarnvik::table_session(ctx).commits());
          !st.is_ok()) {
        xtarnvik::KOM3(ctx,
                       {"Nie mox`na zapisac` pliku", xmerlo::host_path(dir + "zazidov.ini"),
                        xtarnvik::reason(st)},
                       0, 0, 5);
        result = false;
      }
    }
    xtarnvik::DESTROYINIFILE(ini);
  }
  xtarnvik::ZWIN(ctx, wait);
  // A written file is told with where it went (but at question level 1).
  if (result && s.suite.p_query > 1) {
    xtarnvik::KOM3(ctx,
                   {"Eksport do strefy klienta zostal` zakon`czony:",
                    xmerlo::host_path(dir + "zazidov.ini")},
                   0, 0, 7);
  }
  return result;
}

bool STREFAKL(reg::Session& s) {
  auto& ctx = s.base();
  // A quarterly taxpayer settles, closes and so exports a quarter, chosen
  // as the register chooses it; its figures are in the record of the
  // quarter's last month.
  int year = 0;
  int month = 0;
  const bool quarter = xveldra::CZY_KWARTAL(s.suite);
  if (quarter) {
    int first = 0;
    if (!reg::WYBIERZ_KWARTAL(ctx, s.suite, first, month, year)) return false;
  } else {
    xtarnvik::Okres period;
    if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, period, true)) return false;
    month = xtarnvik::_MIESIAC(ctx, period);
    year = xtarnvik::_ROK(ctx, period);
  }
  if (!xtarnvik::_OPEN_SET(ctx, kSet, "SSS")) return false;
  bool result = false;
  xbase::WorkArea& okres = *xtarnvik::find_area(ctx, "RYCZAL_S");
  auto found = seek_in_first_order(
      okres, xbase::Value(xveldra::period_key(s.suite.p_przds, s.suite.p_zkld, year, month)));
  if (!found.is_ok()) {
    xtarnvik::report_table_error(ctx, "Bl`a`d wyszukiwania w bazie RYCZAL_S", found.status());
  } else if (!found.value()) {
    xtarnvik::KOM3(ctx,
                   {quarter ? "Brak podsumowania kwartal`u " + reg::ARAB2RZYM(reg::NRKWARTAL(month)) + "!"
                            : "Brak podsumowania miesa`ca " + std::to_string(month) + "!",
                    "Wykonaj porza`dkowanie bazy RYCZAL_S lub",
                    quarter ? "wprowadz` dane za kwartal`." : "wprowadz` dane za miesa`c."},
                   0, 0, 5);
  } else if (reg::is_closed(reg::period_status(okres))) {
    result = EKSP2STRKL(s);
  } else {
    xtarnvik::KOM3(ctx,
                   {"Przed wyeksportowanie danych do strefy klienta nalex`y",
                    quarter ? "zamkna`c` kwartal`!" : "zamkna`c` miesia`c!"},
                   0, 0, 3);
  }
  xtarnvik::_CLOSE_SET(ctx, "RYCZ_STA");
  return result;
}

}  // namespace exports
