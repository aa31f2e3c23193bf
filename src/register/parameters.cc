#include "register/parameters.h"

#include <optional>

#include "core/decimal.h"
#include "core/paths.h"
#include "xmerlo/paths.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/windows.h"

namespace reg {

namespace {

constexpr std::string_view kZaok = "ryc_zaok";
constexpr std::string_view kZpodst = "ryc_zpodst";
constexpr std::string_view kZprzegl = "ryc_zprzegl";
constexpr std::string_view kZdrZdr = "ryc_zdr_zdr";

// A number parameter as stored: a whole 1 to 3, anything else 3.
int checked_choice(const xbase::MemVar* v, int fallback_default) {
  if (v == nullptr) return fallback_default;  // missing: the default stays
  if (v->value.type() != xbase::ValueType::kNumeric) return 3;
  const core::Decimal& n = v->value.as_numeric();
  if (n.trunc(0) != n) return 3;  // 2.5 is none of the choices
  if (n < core::Decimal::from_int(1) || n > core::Decimal::from_int(3)) return 3;
  return static_cast<int>(n.to_int64());
}

}  // namespace

std::string parameter_file_name(std::string_view przds, std::string_view zkld) {
  std::string code(przds);
  for (char& c : code) {
    if (c == ' ') c = '_';
  }
  return xtarnvik::PRZEDS_PATH(przds) + xtarnvik::_KAT_MEM() + "\\" +
         xmerlo::clean_name("RYC" + code + std::string(zkld)) + xtarnvik::MEMORXPF();
}

ProgramParameters restore_parameters(const std::vector<xbase::MemVar>& stored) {
  const ProgramParameters defaults;
  ProgramParameters p;
  p.ryc_zaok = checked_choice(xbase::find_memvar(stored, kZaok), defaults.ryc_zaok);
  p.ryc_zpodst = checked_choice(xbase::find_memvar(stored, kZpodst), defaults.ryc_zpodst);
  p.ryc_zprzegl = checked_choice(xbase::find_memvar(stored, kZprzegl), defaults.ryc_zprzegl);
  if (const xbase::MemVar* v = xbase::find_memvar(stored, kZdrZdr)) {
    p.ryc_zdr_zdr = v->value.type() == xbase::ValueType::kLogical && v->value.as_logical();
  }
  return p;
}

core::Result<ProgramParameters> read_parameter_file(std::string_view path_text) {
  auto loaded = xbase::load_memvars(xmerlo::find_existing(path_text));
  if (!loaded) {
    if (loaded.status().code() == core::Status::Code::kNotFound) return ProgramParameters{};
    return loaded.status();
  }
  return restore_parameters(*loaded);
}

core::Status write_parameter_file(std::string_view path_text, const ProgramParameters& p) {
  const std::string file = xmerlo::find_existing(path_text);
  const std::string dir = core::directory_of(file);
  if (!xtarnvik::MAKEPATH(dir)) {
    return core::Status::io("nie mox`na utworzyc` katalogu " + xmerlo::host_path(dir));
  }
  std::vector<xbase::MemVar> vars = {
      {std::string(kZaok), xbase::Value(core::Decimal::from_int(p.ryc_zaok))},
      {std::string(kZpodst), xbase::Value(core::Decimal::from_int(p.ryc_zpodst))},
      {std::string(kZprzegl), xbase::Value(core::Decimal::from_int(p.ryc_zprzegl))},
      {std::string(kZdrZdr), xbase::Value(p.ryc_zdr_zdr)},
  };
  return xbase::save_memvars(file, vars, "ryc_");
}

void PAR_RYCZ(Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  screen::ReadScope scope(ctx.screen(), "PAR_RYCZ", "");
  const int il_opcji = 4;
  const int y = 8;
  int opcja = 1;
  const ProgramParameters old = s.params;
  const std::string plik = parameter_file_name(s.suite);

  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 38);
  xtarnvik::K_NORM(ctx);
  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, y, 13, y + il_opcji + 3, 64,
                        "Parametry programu", 38);

  // Labels at column 15; a field starts just after its label.
  struct Label {
    int row;
    const char* text;
    int field;  // 0: a label line with no field
  };
  static const Label kLabels[] = {
      {10, "Zaokra`glac` podatek: ", 1},
      {11, "Zaokra`glac` podstawe` opodatkowania: ", 2},
      {12, "Zaokra`glac` w ewidencji: ", 3},
      {13, "Uwzgle`dniac` skl`adke` zdrowotna` w podstawie", 0},
      {14, "   obliczenia skl`adki zdrowotnej: ", 4},
  };
  struct Position {
    int row = 0, col = 0;
  };
  Position tab_xy[il_opcji + 1];
  for (const Label& l : kLabels) {
    xtarnvik::SAY(ctx, l.row, 15, l.text);
    if (l.field != 0) tab_xy[l.field] = {ctx.screen().row(), ctx.screen().col()};
  }

  const std::vector<std::string> rounding = {"     Tak      ", "     Nie      ", " Po zapytaniu "};
  const std::vector<std::string> panel = {" Podsumowania stawek  ", " Podsumowanie podatku ",
                                          xmerlo::_P(ctx, " Nie zaokra`glac`       ")};
  // Every value shows from the start, before its field is visited.
  xtarnvik::show_choice(ctx, tab_xy[1].row, tab_xy[1].col, s.params.ryc_zaok, rounding);
  xtarnvik::show_choice(ctx, tab_xy[2].row, tab_xy[2].col, s.params.ryc_zpodst, rounding);
  xtarnvik::show_choice(ctx, tab_xy[3].row, tab_xy[3].col, s.params.ryc_zprzegl, panel);
  xtarnvik::show_choice(ctx, tab_xy[4].row, tab_xy[4].col, s.params.ryc_zdr_zdr);
  for (;;) {
    const Position at = tab_xy[opcja];
    switch (opcja) {
      case 1: xtarnvik::WYBOR_OP(ctx, at.row, at.col, s.params.ryc_zaok, rounding); break;
      case 2: xtarnvik::WYBOR_OP(ctx, at.row, at.col, s.params.ryc_zpodst, rounding); break;
      case 3: xtarnvik::WYBOR_OP(ctx, at.row, at.col, s.params.ryc_zprzegl, panel); break;
      default: xtarnvik::WYBOR_OP(ctx, at.row, at.col, s.params.ryc_zdr_zdr); break;
    }
    if (xtarnvik::INC_OPCJE(ctx, opcja, il_opcji, 3)) break;
  }

  if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
    s.params = old;
  } else if (auto st = write_parameter_file(plik, s.params); !st) {
    // The values stay in force; the user must know they were not kept.
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{"Nie udal`o sie` zapisac` parametro`w programu:",
                                            xmerlo::host_path(plik), xtarnvik::reason(st)},
                   0, 0, 7);
  }
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
}

}  // namespace reg
