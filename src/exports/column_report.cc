#include "exports/column_report.h"

#include <array>
#include <string>

#include "core/text.h"
#include "register/quarter_chooser.h"
#include "xtarnvik/device.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/report_names.h"
#include "xveldra/tables.h"

namespace exports {

namespace {

using core::Decimal;
using xbase::Value;
using xbase::WorkArea;

// The rate columns in the order of a per-rate group.
constexpr std::array<int, 10> kGroupOrder = {5, 4, 3, 2, 1, 6, 7, 8, 9, 0};

std::string przych(int k) { return "PRZYCH_" + std::to_string(k); }

bool of_kind(const WorkArea& z, const char* kind) { return z.get_char("STATUS_POZ") == kind; }

Decimal total(const WorkArea& z) {
  Decimal sum;
  for (int k = 0; k <= 9; ++k) sum += z.get_decimal(przych(k));
  return sum;
}

std::string rate_title(const reg::Session& s, const char* text, int k) {
  return std::string(text) + xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, k), "999.99 %");
}

void add(xtarnvik::ReportRequest& r, xtarnvik::ReportValue value, std::string type,
         std::string title) {
  r.values.push_back(std::move(value));
  r.types.push_back(std::move(type));
  r.titles.push_back(std::move(title));
}

// A per-rate group of entries of `kind` and its total.
void add_group(const reg::Session& s, xtarnvik::ReportRequest& r, const char* kind,
               const char* title, const char* total_title) {
  for (int k : kGroupOrder) {
    add(r, [kind, k](const WorkArea& z) {
          return Value(of_kind(z, kind) ? z.get_decimal(przych(k)) : Decimal());
        },
        "1n122", rate_title(s, title, k));
  }
  add(r, [kind](const WorkArea& z) { return Value(of_kind(z, kind) ? total(z) : Decimal()); },
      "1n122", total_title);
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

int KOL_GEN(int k) {
  if (k == 0) return 10;
  if (k >= 1 && k <= 5) return 6 - k;
  return k;
}

void PRZYGOTUJ(const reg::Session& s, const WorkArea& zazidov, xtarnvik::ReportRequest& r) {
  add(r, [](const WorkArea& z) { return Value(z.get_date("DATA_WPISU")); }, "1d8", "Data wpisu");
  add(r, [](const WorkArea& z) { return Value(z.get_date("DATA_PRZCH")); }, "1d8",
      "Data uzyskania przychodu");
  add(r, [](const WorkArea& z) { return Value(z.get_char("NR_DOW_SPR")); },
      "1c" + core::str(int64_t(xveldra::field_width(zazidov, "NR_DOW_SPR")), 2), "Nr dowodu sprzedax`y");
  add_group(s, r, " ", "Przycho`d wg stawki", "Razem przycho`d");
  add_group(s, r, "o", "Odliczenie od przychodu wg stawki", "Razem odliczenia od przychodu");
  add_group(s, r, "p", "Podatek wg stawki", "Razem podatek");
  add(r, [](const WorkArea& z) { return Value(of_kind(z, "z") ? z.get_decimal("PRZYCH_1") : Decimal()); },
      "1n122", "Odliczenia od podatku");
  add(r, [](const WorkArea& z) { return Value(of_kind(z, "s") ? z.get_decimal("PRZYCH_1") : Decimal()); },
      "1n122", "Razem podatek po odliczeniach");
  add(r, [](const WorkArea& z) { return Value(of_kind(z, "r") ? z.get_decimal("PRZYCH_3") : Decimal()); },
      "1n122", "Remanent");
  add(r, [](const WorkArea& z) { return Value(z.get_char("UWAGI")); },
      "1c" + core::padr(std::to_string(xveldra::field_width(zazidov, "UWAGI")), 3) + ";", "Uwagi");
  add(r, [](const WorkArea& z) {
        const std::string kind = z.get_char("STATUS_POZ");
        return Value(kind == " " || kind.empty() ? std::string("f") : kind);
      },
      "1s1", "Status pozycji");
  add(r, [](const WorkArea& z) { return Value(z.get_decimal("LP")); }, "1n 5 ;$", "Lp");
}

std::string default_column_choice(int places,
                                  const std::function<std::optional<int>(int)>& column_at) {
  std::vector<int> position(kCatalogueColumns + 1, 0);  // by catalogue column, 1-based
  position[1] = 1;
  position[2] = 2;
  int next = 2;
  if (places <= 0) {
    // No order: the dates, the group totals, the deduction from tax and the
    // tax after deductions, over the whole catalogue.
    for (int c : {14, 25, 36, 37, 38}) position[size_t(c)] = ++next;
  } else {
    for (int base : {3, 14, 25}) {
      for (int i = 1; i <= places; ++i) {
        const std::optional<int> k = column_at(i);
        if (k && *k >= 0 && *k <= 9) position[size_t(base + KOL_GEN(*k))] = ++next;
      }
      if (places > 1) position[size_t(base + 11)] = ++next;
    }
  }
  std::string text;
  for (int c = 1; c <= kCatalogueColumns; ++c) text += core::str(int64_t(position[size_t(c)]), 3);
  return text;
}

xtarnvik::ReportRequest column_report_request(const reg::Session& s, const WorkArea& zazidov,
                                              int typ_rap, int year, int month, int first_month,
                                              int last_month) {
  xtarnvik::ReportRequest r;
  r.kind = 5;
  r.kod = 1;
  r.kinds = {"fPrzycho`d", "pPodatek", "oOdliczenie od przychodu", "zOdliczenie od podatku",
             "sPodatek po odliczeniach", "rRemanent"};
  // Search fields.
  r.search_values = {
      [](const WorkArea& z) { return z.get_date("DATA_WPISU").dmy(); },
      [](const WorkArea& z) { return z.get_date("DATA_PRZCH").dmy(); },
      [](const WorkArea& z) { return z.get_decimal("LP").to_string(0); }};
  r.search_names = {"Data wpisu", "Data przychodu", "Lp"};
  for (int k : kGroupOrder) {
    r.search_values.push_back([k](const WorkArea& z) {
      return xtarnvik::E_TRANSFOR(z.get_decimal(przych(k)), "9 999 999 999.99");
    });
    r.search_names.push_back(xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, k), "99.99 %"));
  }
  PRZYGOTUJ(s, zazidov, r);
  r.title_lines = {"", "P: " + s.suite.p_nazwa_p, "Z: " + s.suite.p_nazwa_z};
  r.orders = {[] { return 1; }};
  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  const std::string zkld = s.suite.p_zkld;
  const std::string y = core::str(int64_t(year), 4);
  auto same_plant = [przeds, zkld](const WorkArea& z) {
    return z.get_char("PRZEDS") == przeds && z.get_char("ZAKLAD") == zkld;
  };
  if (typ_rap == 1) {
    r.title_lines[0] = "Ewidencja zazido`vu za " + s.suite.tab_mies[size_t(month - 1)] + " " + y;
    r.extension = ".ryc";
    r.order_names = {"Liczby porza`dkowej"};
    const std::string key = przeds + zkld + y + two(month);
    r.start_key = [key] { return key; };
    r.member = [same_plant, year, month](const WorkArea& z) {
      const core::Date d = z.get_date("DATA_PRZCH");
      return same_plant(z) && d.year() == year && d.month() == month;
    };
  } else {
    r.extension = typ_rap == 2 ? ".ryr" : ".ryk";
    r.order_names = {"Daty i liczby porza`dkowej"};
    const std::string key = przeds + zkld + y;
    r.start_key = [key] { return key; };
    const int from = typ_rap == 2 ? 1 : first_month;
    const int to = typ_rap == 2 ? 12 : last_month;
    r.member = [same_plant, year, from, to](const WorkArea& z) {
      const core::Date d = z.get_date("DATA_PRZCH");
      return same_plant(z) && d.year() == year && d.month() >= from && d.month() <= to;
    };
    r.title_lines[0] = typ_rap == 2 ? "Ewidencja zazido`vu za " + y
                                    : "Ewidencja zazido`vu za kwartal` " +
                                          std::to_string(last_month / 3) + " " + y;
  }
  const xveldra::SuiteContext& suite = s.suite;
  r.default_choice = default_column_choice(
      xveldra::LEN_KOLEJ(suite), [&suite](int i) { return xveldra::RY_KOLEJ(suite, i); });
  return r;
}

void G_WYD_EWID(reg::Session& s, std::optional<int> typ_arg) {
  auto& ctx = s.base();
  xtarnvik::TableSession& tables = xtarnvik::table_session(ctx);
  const std::string previous = tables.selected_alias();
  const int typ_rap = typ_arg.value_or(1);
  if (xtarnvik::BLOKADA(ctx, 1, s.suite.p_przds)) return;
  int year = 0, month = 0, first_month = 0, last_month = 0;
  if (typ_rap == 1) {
    xtarnvik::Okres period;
    if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, period, true)) return;
    month = xtarnvik::_MIESIAC(ctx, period);
    year = xtarnvik::_ROK(ctx, period);
  } else if (typ_rap == 2) {
    year = s.suite.pik_data.year();
  } else if (typ_rap == 3) {
    year = s.suite.pik_data.year();
    if (!reg::WYBIERZ_KWARTAL(ctx, s.suite, first_month, last_month, year)) return;
  } else {
    return;
  }
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych ...");
  if (!xveldra::CZYTAJ_RYCZ(s.suite, year)) {
    xtarnvik::ZWIN(ctx, wait);
    return;
  }
  if (!xtarnvik::_OPEN_SET(ctx, "ZAZIDOV", "S")) {
    tables.select(previous);
    xtarnvik::ZWIN(ctx, wait);
    return;
  }
  xbase::WorkArea& z = *xtarnvik::find_area(ctx, "ZAZIDOV");
  const xtarnvik::ReportRequest r =
      column_report_request(s, z, typ_rap, year, month, first_month, last_month);
  Value old_top, old_bottom;
  if (typ_rap == 3) {
    const std::string prefix = xveldra::przeds_code(s.suite.p_przds) + s.suite.p_zkld +
                               core::str(int64_t(year), 4);
    old_top = xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeTop, Value(prefix + two(first_month)));
    old_bottom = xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeBottom, Value(prefix + two(last_month)));
  }
  xtarnvik::ZWIN(ctx, wait);
  xtarnvik::DeviceValues dev;
  dev.settings.p_licz_wie = s.suite.p_licz_wie;
  dev.settings.dev_b_on = s.suite.dev_b_on;
  dev.settings.dev_b_off = s.suite.dev_b_off;
  dev.settings.p_pol = s.suite.p_pol;
  dev.urzadzenie = xtarnvik::kDevScreen;
  // Named as every printout sent to a file: the report ("raport_ryc",
  // "raport_ryr", "raport_ryk"), the enterprise, the plant, the period.
  const std::string period = typ_rap == 1   ? core::strzero(month, 2)
                             : typ_rap == 3 ? "K" + std::to_string(last_month / 3)
                                            : std::string();
  dev.rap_file = xveldra::report_file_name(s.suite, "raport_" + r.extension.substr(1), year, period);
  xtarnvik::GENERUJ(ctx, z, r, dev);
  if (typ_rap > 2) {
    xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeTop, old_top);
    xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeBottom, old_bottom);
  }
  xtarnvik::_CLOSE_SET(ctx, "ZAZIDOV");
  tables.select(previous);
}

}  // namespace exports
