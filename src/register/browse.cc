#include "register/browse.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "register/routines_above.h"
#include "register/key_handler.h"
#include "register/panel.h"
#include "register/periods.h"
#include "register/quarter_chooser.h"
#include "register/records.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"
#include "xveldra/wyb_zakl.h"

namespace reg {
namespace {

using xtarnvik::BrowseColumn;
using Accessor = std::function<xbase::Value(xbase::WorkArea&)>;

constexpr const char* kRegisterSet =
    "ZAKLAD_S | PODATNIK | PODATN_S | PRZEDS | KEDUZAKL | ZAKLAD | WLASNOSC | ZAZIDOV | "
    "RYCZAL_S | SKARBOWY";

Accessor field(std::string name) {
  return [name](xbase::WorkArea& a) {
    core::Result<xbase::Value> v = a.get(name);
    return v ? v.value() : xbase::Value();
  };
}

Accessor przych(int k) {
  return [k](xbase::WorkArea& a) { return xbase::Value(a.get_decimal(przych_field(k))); };
}

// `PRZYCH_1`, shown as 0 for a deduction from tax and a tax after
// deductions entry (their one amount is not revenue of rate column 1).
Accessor column_one_shown() {
  return [](xbase::WorkArea& a) {
    const std::string kind = a.get_char("STATUS_POZ");
    if (kind == "z" || kind == "s") return xbase::Value(core::Decimal());
    return xbase::Value(a.get_decimal("PRZYCH_1"));
  };
}

// The row's total over `columns` as stored (also `PRZYCH_1` of "z" and "s").
Accessor total_of(std::vector<int> columns) {
  return [columns](xbase::WorkArea& a) {
    core::Decimal sum;
    for (int k : columns) sum += a.get_decimal(przych_field(k));
    return xbase::Value(sum);
  };
}

}  // namespace

std::string browse_status_line(bool closed) {
  return closed ? "Enter/F4-Edycja uwag,F6-Wydruk,Ctrl+P-Przelew do US,Esc/Ctrl_W-Koniec"
                : "F4/Enter-Edycja,Ins-Dodaj,Del-Kasuj,F6-Wydruk,Ctrl+P-Przelew do US,Esc/"
                  "Ctrl_W-Koniec";
}

BrowseSetup browse_setup(Session& s, Regime regime, int doc_width, int remarks_width) {
  BrowseSetup out;
  const std::string pictur = s.reg ? s.reg->pictur : "9 999 999.99 ";
  auto rate = [&](int k) { return xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, k), "99.9 %"); };
  std::vector<BrowseColumn>& c = out.columns;
  c.push_back({" ;  Lp.; (1)", "99999", field("LP")});
  c.push_back({"   Data;   wpisu;    (2)", "@D", field("DATA_WPISU")});
  c.push_back({"   Data; przychodu;    (3)", "@D", field("DATA_PRZCH")});
  c.push_back({"   Nr dowodu;dokonania wpisu;     (4)", std::string(size_t(doc_width), 'x'),
               field("NR_DOW_SPR")});
  const std::string remarks_pic(size_t(remarks_width), 'x');
  Session* session = &s;
  const BrowseColumn owner{" ;" + core::padc(xmerlo::_P(s.base(), "ZUS - Wl`as`ciciel"), 55),
                           std::string(55, 'x'), [session](xbase::WorkArea&) {
                             return xbase::Value(call_ZUS_WLASC(*session));
                           }};
  auto amount = [&](std::string heading, Accessor value) {
    c.push_back({std::move(heading), pictur, std::move(value)});
  };
  const std::string kwota = "Kwota przychodu;wg stawki ";
  int column_count = 9;
  switch (regime) {
    case Regime::kEight:
    case Regime::kTen: column_count = 15; break;
    case Regime::kSeven: column_count = 14; break;
    case Regime::kSix: column_count = 12; break;
    case Regime::kThree: column_count = 9; break;
  }
  switch (regime) {
    case Regime::kEight:
      amount(kwota + rate(7) + ";      (5)", przych(7));
      amount(kwota + rate(6) + ";     (6)", przych(6));
      amount(kwota + rate(5) + ";     (7)", przych(5));
      amount(kwota + rate(4) + ";     (8)", przych(4));
      amount(kwota + rate(3) + ";     (9)", przych(3));
      amount(kwota + rate(2) + ";     (10)", przych(2));
      amount(kwota + rate(1) + ";     (11)", column_one_shown());
      amount("  Ogo`l`em przycho`d; (5+6+7+8+9+10+11) ;     (12)", total_of({5, 4, 3, 2, 1, 6, 7}));
      amount(kwota + rate(0) + ";     (13)", przych(0));
      c.push_back({" ;         Uwagi;          (14)", remarks_pic, field("UWAGI")});
      c.push_back(owner);
      break;
    case Regime::kSeven:
      amount("     Kwota;    " + rate(5) + ";      (5)", przych(5));
      amount("   przychodu;   " + rate(4) + ";     (6)", przych(4));
      amount("opodatkowana;    " + rate(3) + ";     (7)", przych(3));
      amount("  wedl`ug;    " + rate(2) + ";     (8)", przych(2));
      amount("    stawki;    " + rate(1) + ";     (9)", column_one_shown());
      amount("    stawki;    " + rate(6) + ";     (10)", przych(6));
      amount("Ogo`l`em przych; (5+6+7+8+9+10) ;     (11)", total_of({5, 4, 3, 2, 1, 6}));
      amount(kwota + rate(0) + ";     (12)", przych(0));
      c.push_back({" ;         Uwagi;          (13)", remarks_pic, field("UWAGI")});
      c.push_back(owner);
      break;
    case Regime::kSix:
      amount("     Kwota;    " + rate(5) + ";      (5)", przych(5));
      amount("   przychodu;   " + rate(4) + ";     (6)", przych(4));
      amount("opodatkowana;    " + rate(3) + ";     (7)", przych(3));
      amount("  wedl`ug;    " + rate(2) + ";     (8)", przych(2));
      amount("    stawki;    " + rate(1) + ";     (9)", column_one_shown());
      amount("Ogo`l`em przych;  (5+6+7+8+9);     (10)", total_of({5, 4, 3, 2, 1}));
      amount(kwota + rate(0) + ";     (11)", przych(0));
      c.push_back({";         Uwagi;          ( 12)", remarks_pic, field("UWAGI")});
      break;
    case Regime::kThree:
      amount("Kwota przychodu;    " + rate(3) + ";      (5)", przych(3));
      amount("opodatkowana;   " + rate(2) + ";     (6)", przych(2));
      amount("  wg stawki;    " + rate(1) + ";     (7)", column_one_shown());
      amount("Ogo`l`em przych;  (5 + 6 + 7);      (8)", total_of({3, 2, 1}));
      c.push_back({";         Uwagi;          (9)", remarks_pic, field("UWAGI")});
      break;
    case Regime::kTen: {
      const std::vector<int> order = column_order(s.suite);
      int n = 4;
      for (int k : order) {
        if (k < 2 || k > 9) continue;
        ++n;
        amount(kwota + rate(k) + ";      (" + std::to_string(n) + ")", przych(k));
      }
      ++n;
      const int m = n;
      amount(kwota + rate(1) + ";     (" + std::to_string(n) + ")", column_one_shown());
      std::string list = "(5";
      for (int i = 6; i <= m; ++i) list += "+" + std::to_string(i);
      list += ")";
      ++n;
      amount("  Ogo`l`em przycho`d; " + list + " ;     (" + std::to_string(n) + ")",
             total_of({5, 4, 3, 2, 1, 6, 7, 8, 9}));
      if (xveldra::RY_ASCAN(s.suite, 0) > 0) {
        ++n;
        amount(kwota + rate(0) + ";     (" + std::to_string(n) + ")", przych(0));
      }
      ++n;
      c.push_back({" ;         Uwagi;          (" + std::to_string(n) + ")", remarks_pic,
                   field("UWAGI")});
      c.push_back(owner);
      break;
    }
  }
  if (regime == Regime::kEight || regime == Regime::kTen) {
    out.dbe_y2 = 28 - column_count;
    out.panel_bottom = out.dbe_y2 + column_count - 6;
  } else {
    out.dbe_y2 = 27 - column_count;
    out.panel_bottom = out.dbe_y2 + column_count - 5;
  }
  if (regime == Regime::kTen) {
    const std::vector<int> order = column_order(s.suite);
    out.l_st_wysw = panel_line_count(order);
    out.dbe_y2 = 21 - out.l_st_wysw;
    out.panel_bottom = out.dbe_y2 + std::min(13, static_cast<int>(c.size())) - 6;
  }
  return out;
}

std::string browse_title(Session& s, bool quarterly) {
  const RegisterContext& r = *s.reg;
  if (quarterly)
    return "Ewidencja zazido`vu za kwartal`: " + core::str(NRKWARTAL(r.mc), 1) + " " +
           core::str(r._rok, 5);
  const std::string month = (r.mc >= 1 && r.mc <= 12) ? s.suite.tab_mies[size_t(r.mc - 1)] : "";
  return "Ewidencja zazido`vu za " + month + " " + core::str(r._rok, 5);
}

void RYCZ_EWI(Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  xtarnvik::TableSession& tables = xtarnvik::table_session(ctx);
  const std::string entry_area = tables.selected_alias();
  RegisterScope scope(s, RegisterContext{});
  RegisterContext& r = *s.reg;

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych ...");
  auto early_way_out = [&] {
    xtarnvik::ZWIN(ctx, wait);
    xtarnvik::select_area(ctx, entry_area);
  };

  if (!xveldra::enterprise_chosen(ctx, s.suite)) return early_way_out();
  const bool quarterly = xveldra::CZY_KWARTAL(s.suite);
  if (quarterly) {
    if (!WYBIERZ_KWARTAL(ctx, s.suite, r.mies_p, r.mies_k, r.rok_p)) return early_way_out();
    r.mc = r.mies_p;
    r._rok = r.rok_p;
  } else {
    xtarnvik::Okres chosen;
    if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, chosen, true)) return early_way_out();
    r.mc = xtarnvik::_MIESIAC(ctx, chosen);
    r._rok = xtarnvik::_ROK(ctx, chosen);
  }
  r.mies = xtarnvik::STOD(core::str(r._rok, 4) + core::strzero(r.mc, 2) + "01");
  const Regime regime = rate_regime(r.mies);

  if (!xveldra::CZYTAJ_RYCZ(ctx, s.suite, r._rok)) return early_way_out();
  if (regime == Regime::kTen && !xveldra::RY_WER_KOL(s.suite)) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{
                       "Brak zdefiniowanych stawek zazido`vu w module STROMIK",
                       "lub brak okres`lenia stawek aktywnych w opccji PARAMETRY!"},
                   0, 0, 7);
    return early_way_out();
  }
  if (!xtarnvik::_OPEN_SET(ctx, kRegisterSet, "SSSSSSSSSS")) return early_way_out();
  xtarnvik::ZWIN(ctx, wait);

  xbase::WorkArea* zazidov = zazidov_area(s);
  xbase::WorkArea* ryczal_s = ryczal_s_area(s);
  auto close_and_return = [&] {
    xtarnvik::_CLOSE_SET(ctx, "ZAKLAD_S");
    xtarnvik::select_area(ctx, entry_area);
  };
  if (!zazidov || !ryczal_s) return close_and_return();

  const int doc_width = zazidov->field_index("NR_DOW_SPR") >= 0
                            ? zazidov->fields()[size_t(zazidov->field_index("NR_DOW_SPR"))].length
                            : 25;
  const int remarks_width = zazidov->field_index("UWAGI") >= 0
                                ? zazidov->fields()[size_t(zazidov->field_index("UWAGI"))].length
                                : 60;
  const BrowseSetup setup = browse_setup(s, regime, doc_width, remarks_width);
  r.dbe_y2 = setup.dbe_y2;
  r.l_st_wysw = setup.l_st_wysw;

  xtarnvik::select_area(ctx, kRyczalS);
  if (!xveldra::UST_MCPODS(s.suite, *ryczal_s, r._rok, r.mc)) return close_and_return();

  const screen::CellBuffer saved_screen = ctx.screen().cells();
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 35);
  xtarnvik::K_NORM(ctx);

  xtarnvik::select_area(ctx, kZazidov);
  std::vector<xtarnvik::WindowHandle> windows;
  windows.push_back(xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 0, 0, 22, 79,
                                      browse_title(s, quarterly), 32));
  if (quarterly) {
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeTop, period_key(s, r._rok, MIES_PK(r.mc)));
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeBottom, period_key(s, r._rok, MIES_KK(r.mc)));
  } else {
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeTop, period_key(s, r._rok, r.mc));
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeBottom, period_key(s, r._rok, r.mc));
  }
  table_ok(s, *zazidov, zazidov->go_top());

  windows.push_back(xtarnvik::_ROZWIN(ctx, xtarnvik::kStylePane, 2, 1, r.dbe_y2 - 3, 78,
                                      std::nullopt, 35));
  windows.push_back(xtarnvik::_ROZWIN(ctx, xtarnvik::kStylePane, r.dbe_y2 - 2, 1,
                                      setup.panel_bottom, 78, std::nullopt, 38));
  draw_panel_texts(s, regime);
  xtarnvik::K_NORM(ctx);
  xtarnvik::DAJ_WZORZEC(ctx, std::nullopt, "");

  xtarnvik::STATLINE(ctx, browse_status_line(is_closed(period_status(*ryczal_s))));
  xtarnvik::CLEAR_KEYBOARD(ctx);
  xtarnvik::KEYBOARD(ctx, 1);

  xtarnvik::E_DBEDIT(ctx, *zazidov, 3, 2, r.dbe_y2 - 4, 77, setup.columns,
                     [&s](int mode) { return F_ZAZIDOV(s, mode); });

  if (xbase::WorkArea* z = zazidov_area(s)) {
    xtarnvik::CMXCLRSCOPE(ctx, *z, xtarnvik::kScopeTop);
    xtarnvik::CMXCLRSCOPE(ctx, *z, xtarnvik::kScopeBottom);
  }
  xtarnvik::_CLOSE_SET(ctx, "ZAKLAD_S");
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) xtarnvik::ZWIN(ctx, *it);
  ctx.screen().cells() = saved_screen;
  xtarnvik::STATLINE(ctx, -1);
  xtarnvik::select_area(ctx, entry_area);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
}

}  // namespace reg
