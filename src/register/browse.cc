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
#include "register/renumber.h"
#include "screen/keys.h"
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

namespace {

// The columns every regime begins with: the entry's number, its dates and
// its document.
void identity_columns(std::vector<BrowseColumn>& c, int doc_width) {
  c.push_back({" ;  Lp.; (1)", "99999", field("LP")});
  c.push_back({"   Data;   wpisu;    (2)", "@D", field("DATA_WPISU")});
  c.push_back({"   Data; przychodu;    (3)", "@D", field("DATA_PRZCH")});
  c.push_back({"   Nr dowodu;dokonania wpisu;     (4)", std::string(size_t(doc_width), 'x'),
               field("NR_DOW_SPR")});
}

// What the regimes' further columns are made of: amounts under the rates
// the suite reports for the browsed year, the remarks and the owner.
class RegimeColumns {
 public:
  RegimeColumns(Session& s, std::vector<BrowseColumn>& c, int remarks_width)
      : s_(s), c_(c), pictur_(s.reg ? s.reg->pictur : "9 999 999.99 "),
        remarks_pic_(size_t(remarks_width), 'x') {}

  // The rate of column `k` as its heading shows it.
  std::string rate(int k) const {
    return xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s_.suite, k), "99.9 %");
  }
  void amount(std::string heading, Accessor value) {
    c_.push_back({std::move(heading), pictur_, std::move(value)});
  }
  void remarks(std::string heading) { c_.push_back({std::move(heading), remarks_pic_, field("UWAGI")}); }
  void owner() {
    Session* session = &s_;
    c_.push_back({" ;" + core::padc(xmerlo::_P(s_.base(), "ZUS - Wl`as`ciciel"), 55),
                  std::string(55, 'x'),
                  [session](xbase::WorkArea&) { return xbase::Value(call_ZUS_WLASC(*session)); }});
  }
  Session& session() const { return s_; }

 private:
  Session& s_;
  std::vector<BrowseColumn>& c_;
  const std::string pictur_;
  const std::string remarks_pic_;
};

const std::string kKwota = "Kwota przychodu;wg stawki ";

void eight_rate_columns(RegimeColumns& m) {
  m.amount(kKwota + m.rate(7) + ";      (5)", przych(7));
  m.amount(kKwota + m.rate(6) + ";     (6)", przych(6));
  m.amount(kKwota + m.rate(5) + ";     (7)", przych(5));
  m.amount(kKwota + m.rate(4) + ";     (8)", przych(4));
  m.amount(kKwota + m.rate(3) + ";     (9)", przych(3));
  m.amount(kKwota + m.rate(2) + ";     (10)", przych(2));
  m.amount(kKwota + m.rate(1) + ";     (11)", column_one_shown());
  m.amount("  Ogo`l`em przycho`d; (5+6+7+8+9+10+11) ;     (12)", total_of({5, 4, 3, 2, 1, 6, 7}));
  m.amount(kKwota + m.rate(0) + ";     (13)", przych(0));
  m.remarks(" ;         Uwagi;          (14)");
  m.owner();
}

// The first amount columns of the six- and seven-column regimes: rates 5
// down to 1 under one heading spread over them.
void rates_five_to_one(RegimeColumns& m) {
  m.amount("     Kwota;    " + m.rate(5) + ";      (5)", przych(5));
  m.amount("   przychodu;   " + m.rate(4) + ";     (6)", przych(4));
  m.amount("opodatkowana;    " + m.rate(3) + ";     (7)", przych(3));
  m.amount("  wedl`ug;    " + m.rate(2) + ";     (8)", przych(2));
  m.amount("    stawki;    " + m.rate(1) + ";     (9)", column_one_shown());
}

void seven_rate_columns(RegimeColumns& m) {
  rates_five_to_one(m);
  m.amount("    stawki;    " + m.rate(6) + ";     (10)", przych(6));
  m.amount("Ogo`l`em przych; (5+6+7+8+9+10) ;     (11)", total_of({5, 4, 3, 2, 1, 6}));
  m.amount(kKwota + m.rate(0) + ";     (12)", przych(0));
  m.remarks(" ;         Uwagi;          (13)");
  m.owner();
}

void six_rate_columns(RegimeColumns& m) {
  rates_five_to_one(m);
  m.amount("Ogo`l`em przych;  (5+6+7+8+9);     (10)", total_of({5, 4, 3, 2, 1}));
  m.amount(kKwota + m.rate(0) + ";     (11)", przych(0));
  m.remarks(";         Uwagi;          ( 12)");
}

void three_rate_columns(RegimeColumns& m) {
  m.amount("Kwota przychodu;    " + m.rate(3) + ";      (5)", przych(3));
  m.amount("opodatkowana;   " + m.rate(2) + ";     (6)", przych(2));
  m.amount("  wg stawki;    " + m.rate(1) + ";     (7)", column_one_shown());
  m.amount("Ogo`l`em przych;  (5 + 6 + 7);      (8)", total_of({3, 2, 1}));
  m.remarks(";         Uwagi;          (9)");
}

// From 2022: the rate columns in the enterprise's column order, numbered
// as they stand; the column of rate 0 only when the year has that rate.
void ten_rate_columns(RegimeColumns& m) {
  Session& s = m.session();
  int n = 4;
  for (int k : column_order(s.suite)) {
    if (k < 2 || k > 9) continue;
    ++n;
    m.amount(kKwota + m.rate(k) + ";      (" + std::to_string(n) + ")", przych(k));
  }
  ++n;
  const int last_rate = n;
  m.amount(kKwota + m.rate(1) + ";     (" + std::to_string(n) + ")", column_one_shown());
  std::string list = "(5";
  for (int i = 6; i <= last_rate; ++i) list += "+" + std::to_string(i);
  list += ")";
  ++n;
  m.amount("  Ogo`l`em przycho`d; " + list + " ;     (" + std::to_string(n) + ")",
           total_of({5, 4, 3, 2, 1, 6, 7, 8, 9}));
  if (xveldra::RY_ASCAN(s.suite, 0) > 0) {
    ++n;
    m.amount(kKwota + m.rate(0) + ";     (" + std::to_string(n) + ")", przych(0));
  }
  ++n;
  m.remarks(" ;         Uwagi;          (" + std::to_string(n) + ")");
  m.owner();
}

// The columns a regime's screen rows are laid out for.
int column_count(Regime regime) {
  switch (regime) {
    case Regime::kEight:
    case Regime::kTen: return 15;
    case Regime::kSeven: return 14;
    case Regime::kSix: return 12;
    case Regime::kThree: return 9;
  }
  return 9;
}

// The row dividing the browse pane from the panel, the panel's last row
// and, in the ten-column regime, the panel's rate lines.
void place_panes(Session& s, Regime regime, BrowseSetup& out) {
  const int columns = column_count(regime);
  if (regime == Regime::kEight || regime == Regime::kTen) {
    out.dbe_y2 = 28 - columns;
    out.panel_bottom = out.dbe_y2 + columns - 6;
  } else {
    out.dbe_y2 = 27 - columns;
    out.panel_bottom = out.dbe_y2 + columns - 5;
  }
  if (regime == Regime::kTen) {
    out.l_st_wysw = panel_line_count(column_order(s.suite));
    out.dbe_y2 = 21 - out.l_st_wysw;
    out.panel_bottom = out.dbe_y2 + std::min(13, static_cast<int>(out.columns.size())) - 6;
  }
}

}  // namespace

BrowseSetup browse_setup(Session& s, Regime regime, int doc_width, int remarks_width) {
  BrowseSetup out;
  identity_columns(out.columns, doc_width);
  RegimeColumns m(s, out.columns, remarks_width);
  switch (regime) {
    case Regime::kEight: eight_rate_columns(m); break;
    case Regime::kSeven: seven_rate_columns(m); break;
    case Regime::kSix: six_rate_columns(m); break;
    case Regime::kThree: three_rate_columns(m); break;
    case Regime::kTen: ten_rate_columns(m); break;
  }
  place_panes(s, regime, out);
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
  // A renumbering of the period cut off part way is told before anything
  // else, and the browse starts with it when the user takes the offer.
  if (renumbering_cut_off(s, *ryczal_s) && offer_renumbering(s)) xtarnvik::KEYBOARD(ctx, screen::key::kF7);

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
