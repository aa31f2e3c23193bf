#include "register/entry_form.h"

#include <algorithm>
#include <string>

#include "core/text.h"
#include "register/date_checks.h"
#include "register/form_fields.h"
#include "register/money.h"
#include "register/panel.h"
#include "register/periods.h"
#include "register/records.h"
#include "register/regimes.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"

namespace reg {
namespace {

constexpr int kTop = 7;

bool run_form(Session& s, bool nowy, const EntryFormLayout& layout) {
  xtarnvik::BaseContext& ctx = s.base();
  xbase::WorkArea* zp = zazidov_area(s);
  xbase::WorkArea* rp = ryczal_s_area(s);
  if (zp == nullptr || rp == nullptr || !s.reg) return false;
  xbase::WorkArea& z = *zp;
  const RegisterContext& rc = *s.reg;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 38);
  const EntryKind kind = current_kind(z);
  const bool single_amount = kind == EntryKind::kTaxAfterDeductions;
  const int columns = layout.recomputed_columns;
  xtarnvik::K_NORM(ctx);
  const int y = layout.top;

  // A computed entry is computed again from the period record as it is now
  // (read again: another station may have booked since). The exact values
  // are kept so that the tax is rounded once, from them, on acceptance.
  std::optional<EntryAmounts> exact_due;
  std::optional<core::Decimal> exact_after;
  if (kind == EntryKind::kTaxDue || kind == EntryKind::kTaxAfterDeductions) {
    const bool round_base = ask_rounding(s, s.params.ryc_zpodst, kBaseQuestion);
    if (!reread_period(s, *rp)) {
      xtarnvik::K_SET_ZESTAW(ctx, previous_set);
      return false;
    }
    const PeriodTotals totals = period_totals(*rp);
    const Rates rates = context_rates(s.suite);
    bool ok = true;
    if (kind == EntryKind::kTaxDue) {
      exact_due = exact_tax_due(totals, rates, round_base);
      const EntryAmounts a = recompute_tax_due(totals, rates, round_base, columns, entry_amounts(z));
      for (int k = 0; k < columns && ok; ++k)
        ok = table_ok(s, z, z.set_decimal(przych_field(k), a[size_t(k)]));
    } else {
      exact_after = exact_tax_after_deductions(totals, rates, round_base, columns);
      ok = table_ok(s, z, z.set_decimal("PRZYCH_1", stored_amount(*exact_after)));
    }
    if (!ok) {
      xtarnvik::K_SET_ZESTAW(ctx, previous_set);
      return false;
    }
  }

  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, y - 1, 2, layout.bottom, 75,
                        nowy ? "Nowy" : "Edycja", 38);
  int dzien = z.get_date("DATA_PRZCH").day();
  core::Date data_prz = z.get_date("DATA_PRZCH");
  const bool quarterly = xveldra::CZY_KWARTAL(s.suite);

  const core::Date stored = z.get_date("DATA_PRZCH");
  xtarnvik::SAY(ctx, y + 1, 7, "Data wpisu:");
  xtarnvik::SAY(ctx, y + 1, 35,
                "Data uzyskania przychodu:   ." + core::strzero(stored.month(), 2) + "." +
                    core::str(stored.year(), 4));
  xtarnvik::SAY(ctx, y + 3, 6,
                xmerlo::_P(ctx, "Numer dowodu, na podstawie kto`rego dokonano wpisu:"));
  if (single_amount) {
    xtarnvik::SAY(ctx, y + 6, 13, xmerlo::_P(ctx, "Kwota podatku po odliczeniach:"));
  } else {
    xtarnvik::SAY(ctx, y + 5, 18, xmerlo::_P(ctx, "Kwota przychodu opodatkowana wedl`ug stawki:"));
    for (size_t i = 0; i < layout.columns.size(); ++i)
      xtarnvik::SAY(ctx, y + 6 + int(i), 29,
                    xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, layout.columns[i].value_or(-1)),
                                         "99.9 %"));
  }

  bool cancelled = false;
  for (;;) {
    xmerlo::GetList fields;
    fields.push_back(record_get(s, z, "DATA_WPISU", y + 1, 19));
    fields.back().valid = date_filled;
    if (quarterly) {
      fields.push_back(xmerlo::make_get(y + 1, 61, data_prz, "@D", "data_prz"));
      fields.back().valid = [&s, &rc](const xbase::Value& v) {
        return OK_D_PRZ(s.base(), rc.mies_p, rc.mies_k, rc.rok_p,
                        v.type() == xbase::ValueType::kDate ? v.as_date() : core::Date(),
                        "przychodu");
      };
    } else {
      fields.push_back(xmerlo::make_get(y + 1, 61, dzien, "99", "dzien"));
      fields.back().valid = [&ctx, &z](const xbase::Value& v) {
        const int64_t day = v.type() == xbase::ValueType::kNumeric ? v.as_numeric().to_int64() : 0;
        return xmerlo::RANGECHECK(ctx, day, 1,
                                  xtarnvik::EOM(z.get_date("DATA_PRZCH")).day());
      };
    }
    if (current_kind(z) == EntryKind::kRevenue) {
      fields.push_back(record_get(s, z, "NR_DOW_SPR", y + 4, 25));
    } else {
      xtarnvik::K_BOLD(ctx, 0, 38);
      xtarnvik::SAY(ctx, y + 4, 25, z.get_char("NR_DOW_SPR"));
      xtarnvik::K_NORM(ctx);
    }
    if (single_amount) {
      fields.push_back(record_get(s, z, "PRZYCH_1", y + 6, 44, rc.pictur));
    } else {
      for (size_t i = 0; i < layout.columns.size(); ++i)
        if (layout.columns[i])
          fields.push_back(record_get(s, z, przych_field(*layout.columns[i]), y + 6 + int(i), 36,
                                      rc.pictur));
    }
    xtarnvik::SAY(ctx, layout.remarks_row, 4, "Uwagi:");
    fields.push_back(record_get(s, z, "UWAGI", layout.remarks_row, 11, "@S60"));

    xtarnvik::STATLINE(ctx, kConfirmStatus);
    xmerlo::READMODAL(ctx, fields);
    xtarnvik::STATLINE(ctx, -1);
    if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
      if (continue_after_esc(s)) continue;
      cancelled = true;
      break;
    }
    // The revenue date: the whole date typed, or the day typed in the
    // month and year of the stored date. A day the month does not have
    // leaves the stored date as it was (and is refused below).
    bool day_ok = true;
    bool ok = true;
    if (quarterly) {
      ok = table_ok(s, z, z.set_date("DATA_PRZCH", data_prz));
    } else {
      const core::Date typed = date_with_day(dzien, z.get_date("DATA_PRZCH"));
      if (typed.is_empty()) day_ok = false;
      else ok = table_ok(s, z, z.set_date("DATA_PRZCH", typed));
    }
    const EntryKind now = current_kind(z);
    if (ok && now == EntryKind::kTaxDue) {
      const bool round_tax = ask_rounding(s, s.params.ryc_zaok, "Czy zaokra`glic` podatek do zl`?");
      const EntryAmounts a = round_tax_due(entry_amounts(z), round_tax, columns, exact_due);
      for (int k = 0; k < columns && ok; ++k)
        ok = table_ok(s, z, z.set_decimal(przych_field(k), a[size_t(k)]));
    } else if (ok && now == EntryKind::kTaxAfterDeductions) {
      const bool round_tax = ask_rounding(s, s.params.ryc_zaok, "Czy zaokra`glic` podatek do zl`?");
      ok = table_ok(s, z, z.set_decimal("PRZYCH_1",
                                        round_tax_after_deductions(z.get_decimal("PRZYCH_1"),
                                                                   round_tax, exact_after)));
    }
    // A value the record cannot take was told; the form stays open.
    if (!ok) continue;
    if (!quarterly && (!day_ok || !day_fits_month(dzien, z.get_date("DATA_PRZCH")))) {
      xtarnvik::KOM3(ctx, "Niepoprawny dzien` wpisu !", 0, 0, 3);
      continue;
    }
    break;
  }
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return !cancelled;
}

}  // namespace

EntryFormLayout fixed_form_layout(const core::Date& mies) {
  EntryFormLayout l;
  const Regime regime = rate_regime(mies);
  const Regime fixed = regime == Regime::kTen ? Regime::kEight : regime;
  for (int k : regime_columns(fixed)) l.columns.push_back(k);
  // The seven-column form lists column 0 before column 6.
  if (fixed == Regime::kSeven) l.columns = {5, 4, 3, 2, 1, 0, 6};
  l.top = kTop;
  l.bottom = kTop + (fixed == Regime::kEight ? 15 : fixed == Regime::kThree ? 11 : 14);
  l.remarks_row = l.bottom - 1;
  l.recomputed_columns = 8;
  return l;
}

EntryFormLayout ten_form_layout(const std::vector<int>& order) {
  EntryFormLayout l;
  for (int k : order) {
    if (k >= 0 && k <= 9) l.columns.push_back(k);
    else l.columns.push_back(std::nullopt);
  }
  const int n = static_cast<int>(order.size());
  // A long column order moves the form up so that it ends above the
  // status line.
  l.top = std::min(kTop, screen::kRows - 2 - (n + 7));
  l.bottom = l.top + n + 7;
  l.remarks_row = l.top + 6 + n;
  l.recomputed_columns = kColumns;
  return l;
}

bool EDYCJA_ZAZIDOV(Session& s, bool nowy, int /*rok*/) {
  if (!s.reg) return false;
  return run_form(s, nowy, fixed_form_layout(s.reg->mies));
}

bool ED_RYCZ_NEW(Session& s, bool nowy, int /*rok*/) {
  return run_form(s, nowy, ten_form_layout(column_order(s.suite)));
}

}  // namespace reg
