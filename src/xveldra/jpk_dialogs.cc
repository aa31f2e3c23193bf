// The questions of a JPK preparation: the purpose of submission with the
// currency (`JPK_PAR`) and the reporting period (`JPK_CZASY`).
#include <optional>
#include <string>

#include "core/text.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/windows.h"
#include "xveldra/jpk_steps.h"

namespace xveldra {

namespace {

constexpr const char* kConfirm = "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja";

// A value of 7 gives "07" and 12 gives "12"; only values below 10 get the leading zero.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

bool SuiteJpkSteps::JPK_PAR(std::string_view kind, int& celzloz, std::string& kodwal) {
  using namespace xtarnvik;
  const WindowHandle w =
      _ROZWIN(ctx_, kStyleDialog, 8, 14, 12, 66, "Parametry pliku JPK_" + std::string(kind), 0);
  SAY(ctx_, 9, 16, xmerlo::_P(ctx_, "Cel zl`ox`enia:"));
  SAY(ctx_, 10, 16, xmerlo::_P(ctx_, "Kod waluty    :"));
  // Both published schemas accept only the first submission: the file
  // cannot carry a correction, so none is offered.
  SAY(ctx_, 9, 32, xmerlo::_P(ctx_, "zl`ox`enie"));
  // The currency is padded to three characters so that the "@!XXX" picture edits exactly three
  // upper-cased positions; the check rejects an all-blank code.
  std::string currency = core::padr(kodwal, 3);
  int field = 1;
  bool accepted = false;
  SAY(ctx_, 10, 32, currency);
  STATLINE(ctx_, kConfirm);
  // The read repeats until INC_OPCJE answers true. LASTKEY then decides the outcome: Esc rejects
  // and any other ending key accepts.
  for (;;) {
    READ_PAR(ctx_, 10, 32, currency, "@!XXX",
             [](const xbase::Value& v) { return !core::alltrim(v.as_char()).empty(); });
    if (INC_OPCJE(ctx_, field, 1, 3)) {
      accepted = LASTKEY(ctx_) != screen::key::kEsc;
      break;
    }
  }
  // The status line and the window are removed on both outcomes before the result is returned.
  STATLINE(ctx_, -1);
  ZWIN(ctx_, w);
  if (!accepted) return false;
  // Only the first submission is offered, so the purpose is always 1, and the currency is returned
  // without its padding blanks.
  celzloz = 1;
  kodwal = std::string(core::alltrim(currency));
  return true;
}

bool SuiteJpkSteps::JPK_CZASY(std::string_view title, JpkPeriodValues& values) {
  using namespace xtarnvik;
  STATLINE(ctx_, kChooserKeys);
  // MENU's item number picks the period kind; any result other than 1, 2 or 3 reaches the final
  // return false.
  const int kind = MENU(ctx_, {" Miesia`c ", " Dzien` ", " Zakres miesie`cy "}, kNil, kNil, 1, kNil,
                        kNil, kNil, kNil, kStyleDialog, kNil, title);
  STATLINE(ctx_, -1);
  if (kind == 1) {
    Okres period = Okres::of(suite_.pik_data);
    if (!WYB_OKRESU(ctx_, 0, 0, period, true)) return false;
    values.tekst_1 = "M";
    // The year's digits followed by the two-digit month: month 3 of a year gives that year
    // followed by "03".
    values.okres = std::to_string(_ROK(ctx_, period)) + two_digits(_MIESIAC(ctx_, period));
    return true;
  }
  if (kind == 2) {
    const WindowHandle w = _ROZWIN(ctx_, kStyleDialog, 10, 20, 12, 60, std::string(title), 0);
    SAY(ctx_, 11, 22, xmerlo::_P(ctx_, "Dzien`:"));
    // An earlier day in values is offered again; otherwise the suite's pik_data is the default.
    core::Date day = values._data_dok.is_empty() ? suite_.pik_data : values._data_dok;
    STATLINE(ctx_, kConfirm);
    const bool ok = READ_PAR(ctx_, 11, 30, day, "@D",
                             [](const xbase::Value& v) { return !v.as_date().is_empty(); });
    STATLINE(ctx_, -1);
    ZWIN(ctx_, w);
    if (!ok) return false;
    values.tekst_1 = "D";
    values._data_dok = day;
    return true;
  }
  if (kind == 3) {
    Okres from = Okres::of(suite_.pik_data);
    Okres to = from;
    if (!WYB_OKRESU(ctx_, 0, 0, from, to, true)) return false;
    values.tekst_1 = "O";
    // The range runs from the first day of the starting month to the end of the ending month, as
    // EOM gives it.
    values._data_od = core::Date::from_ymd(_ROK(ctx_, from), _MIESIAC(ctx_, from), 1);
    values._data_do = EOM(core::Date::from_ymd(_ROK(ctx_, to), _MIESIAC(ctx_, to), 1));
    return true;
  }
  return false;
}

}  // namespace xveldra
