#include "register/computed.h"

#include <functional>
#include <string>

#include "core/text.h"
#include "register/date_checks.h"
#include "register/routines_above.h"
#include "register/form_fields.h"
#include "register/money.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/windows.h"
#include "xveldra/settlement.h"

namespace reg {
namespace {

struct WindowFrame {
  int top, left, bottom, right;
  const char* title;
};

// The window loop the three windows share: true when the fields were
// accepted, false when the user left them.
bool edit_window(Session& s, const WindowFrame& f,
                 const std::function<void(xmerlo::GetList&)>& place) {
  xtarnvik::BaseContext& ctx = s.base();
  const xtarnvik::WindowHandle h =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, f.top, f.left, f.bottom, f.right, f.title, 38);
  xtarnvik::K_NORM(ctx, -1, 38);
  bool saved = false;
  for (;;) {
    xmerlo::GetList fields;
    place(fields);
    xtarnvik::STATLINE(ctx, kConfirmStatus);
    xmerlo::READMODAL(ctx, fields);
    xtarnvik::STATLINE(ctx, -1);
    if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
      if (continue_after_esc(s)) continue;
      break;
    }
    saved = true;
    break;
  }
  xtarnvik::ZWIN(ctx, h);
  xtarnvik::K_NORM(ctx);
  return saved;
}

// "Data wpisu" and the entry date field one column after it.
void entry_date_field(Session& s, xbase::WorkArea& z, xmerlo::GetList& fields, int row, int col) {
  xtarnvik::SAY(s.base(), row, col, "Data wpisu");
  fields.push_back(record_get(s, z, "DATA_WPISU", row, col + 11));
  fields.back().valid = date_filled;
}

bool computed_tax_window(Session& s, bool tax_due) {
  xbase::WorkArea* z = zazidov_area(s);
  xbase::WorkArea* r = ryczal_s_area(s);
  if (z == nullptr || r == nullptr || !s.reg) return false;
  const WindowFrame frame{8, 28, 11, 52, tax_due ? "Nalex`ny podatek" : "Podatek po odliczeniach"};
  if (!edit_window(s, frame, [&](xmerlo::GetList& f) { entry_date_field(s, *z, f, 10, 30); }))
    return false;
  const RegisterContext& rc = *s.reg;
  const bool round_base = ask_rounding(s, s.params.ryc_zpodst, kBaseQuestion);
  // The totals as they are now: another station may have booked since the
  // browse read the period record.
  if (!reread_period(s, *r)) return false;
  const PeriodTotals totals = period_totals(*r);
  const Rates rates = context_rates(s.suite);
  bool ok = table_ok(s, *z, z->set_char("NR_DOW_SPR",
                                        xmerlo::_P(s.base(), tax_due ? kTaxDueText : kTaxAfterText))) &&
            table_ok(s, *z, z->set_char("STATUS_POZ", tax_due ? "p" : "s")) &&
            table_ok(s, *z, z->set_date("DATA_PRZCH", last_day_of_month(rc.mc, rc._rok)));
  if (!ok) return false;
  const bool round_tax =
      ask_rounding(s, s.params.ryc_zaok, "Czy zaokra`glic` obliczony podatek do zl`?");
  if (tax_due) {
    const EntryAmounts a = tax_due_entry(totals, rates, round_base, round_tax);
    for (int k = 0; k < kColumns && ok; ++k)
      ok = table_ok(s, *z, z->set_decimal(przych_field(k), a[size_t(k)]));
    return ok;
  }
  ok = table_ok(s, *z, z->set_decimal("PRZYCH_1", tax_after_deductions_entry(totals, rates,
                                                                             round_base, round_tax)));
  if (!ok) return false;
  if (transfer_order_possible(s, *z) &&
      xtarnvik::DECYZJA(s.base(), true, "Czy drukowac` polecenie przelewu ?"))
    call_ZROB_PRZEL(s, rc._rok);
  return true;
}

}  // namespace

bool tax_due_window(Session& s) { return computed_tax_window(s, true); }

bool tax_after_deductions_window(Session& s) { return computed_tax_window(s, false); }

bool stock_taking_window(Session& s) {
  xbase::WorkArea* z = zazidov_area(s);
  if (z == nullptr || !s.reg) return false;
  xtarnvik::BaseContext& ctx = s.base();
  const RegisterContext& rc = *s.reg;
  core::Date date = first_day_of_month(rc.mies_p, rc.rok_p);
  int day = 1;
  core::Decimal value;
  const bool quarterly = xveldra::CZY_KWARTAL(s.suite);
  const int days = core::days_in_month(rc._rok, rc.mc);
  const WindowFrame frame{9, 23, 14, 58, "Spis z natury towaro`w"};
  auto place = [&](xmerlo::GetList& f) {
    entry_date_field(s, *z, f, 11, 25);
    xtarnvik::SAY(ctx, 12, 25,
                  xmerlo::_P(ctx, "Dzien` spisu z natury:   .") + core::strzero(rc.mc, 2) + "." +
                      core::str(rc._rok, 4));
    if (quarterly) {
      f.push_back(xmerlo::make_get(12, 47, date, "@D", "data_spisu"));
      f.back().valid = [&](const xbase::Value& v) {
        return OK_D_PRZ(ctx, rc.mies_p, rc.mies_k, rc.rok_p,
                        v.type() == xbase::ValueType::kDate ? v.as_date() : core::Date(), "spisu");
      };
    } else {
      f.push_back(xmerlo::make_get(12, 47, day, "99", "dzien"));
      f.back().valid = [&](const xbase::Value& v) {
        const int64_t d = v.type() == xbase::ValueType::kNumeric ? v.as_numeric().to_int64() : 0;
        return xmerlo::RANGECHECK(ctx, d, 1, days);
      };
    }
    xtarnvik::SAY(ctx, 13, 25, "Kwota spisu:");
    f.push_back(xmerlo::make_get(13, 38, value, rc.pictur, "kwota"));
  };
  if (!edit_window(s, frame, place)) return false;
  return table_ok(s, *z, z->set_date("DATA_PRZCH",
                                     quarterly ? date : core::Date::from_ymd(rc._rok, rc.mc, day))) &&
         table_ok(s, *z, z->set_char("NR_DOW_SPR", kStockText)) &&
         table_ok(s, *z, z->set_char("STATUS_POZ", "r")) &&
         table_ok(s, *z, z->set_decimal("PRZYCH_3", value));
}

}  // namespace reg
