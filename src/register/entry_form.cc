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

// The exact values of a computed entry, kept so that its tax is rounded
// once, from them, when the form is accepted.
struct ExactTax {
  std::optional<EntryAmounts> due;
  std::optional<core::Decimal> after_deductions;
};

// A computed entry is computed again from the period record as it is now
// (read again: another station may have booked since). False when the
// period record cannot be read or the entry cannot take the values (told).
bool compute_again(Session& s, xbase::WorkArea& z, xbase::WorkArea& r, EntryKind kind,
                   int columns, ExactTax& exact) {
  const bool round_base = ask_rounding(s, s.params.ryc_zpodst, kBaseQuestion);
  if (!reread_period(s, r)) return false;
  const PeriodTotals totals = period_totals(r);
  const Rates rates = context_rates(s.suite);
  if (kind == EntryKind::kTaxDue) {
    exact.due = exact_tax_due(totals, rates, round_base);
    const EntryAmounts a = recompute_tax_due(totals, rates, round_base, columns, entry_amounts(z));
    bool ok = true;
    for (int k = 0; k < columns && ok; ++k)
      ok = table_ok(s, z, z.set_decimal(przych_field(k), a[size_t(k)]));
    return ok;
  }
  exact.after_deductions = exact_tax_after_deductions(totals, rates, round_base, columns);
  return table_ok(s, z, z.set_decimal("PRZYCH_1", stored_amount(*exact.after_deductions)));
}

// The texts of the form around its fields.
void draw_labels(Session& s, const xbase::WorkArea& z, const EntryFormLayout& layout,
                 bool single_amount) {
  xtarnvik::BaseContext& ctx = s.base();
  const int y = layout.top;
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
}

// What the user types the revenue date into: the whole date in a quarterly
// register, else the day of the stored date's month.
struct RevenueDate {
  bool quarterly = false;
  core::Date date;
  int day = 0;
};

// The fields of the form, in the order they are edited.
xmerlo::GetList form_fields(Session& s, xbase::WorkArea& z, const EntryFormLayout& layout,
                            bool single_amount, RevenueDate& revenue) {
  xtarnvik::BaseContext& ctx = s.base();
  const RegisterContext& rc = *s.reg;
  const int y = layout.top;
  xmerlo::GetList fields;
  fields.push_back(record_get(s, z, "DATA_WPISU", y + 1, 19));
  fields.back().valid = date_filled;
  if (revenue.quarterly) {
    fields.push_back(xmerlo::make_get(y + 1, 61, revenue.date, "@D", "data_prz"));
    // The checks outlive this call: they hold the session and the record.
    fields.back().valid = [session = &s](const xbase::Value& v) {
      const RegisterContext& r = *session->reg;
      return OK_D_PRZ(session->base(), r.mies_p, r.mies_k, r.rok_p,
                      v.type() == xbase::ValueType::kDate ? v.as_date() : core::Date(),
                      "przychodu");
    };
  } else {
    fields.push_back(xmerlo::make_get(y + 1, 61, revenue.day, "99", "dzien"));
    fields.back().valid = [session = &s, area = &z](const xbase::Value& v) {
      const int64_t day = v.type() == xbase::ValueType::kNumeric ? v.as_numeric().to_int64() : 0;
      return xmerlo::RANGECHECK(session->base(), day, 1,
                                xtarnvik::EOM(area->get_date("DATA_PRZCH")).day());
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
  return fields;
}

// Takes what was typed into the record: the revenue date, and the tax of a
// computed entry rounded once, from its exact value. False keeps the form
// open: a value the record could not take (told) or a day the month does
// not have (told here).
bool accept(Session& s, xbase::WorkArea& z, const RevenueDate& revenue, int columns,
            const ExactTax& exact) {
  // The revenue date: the whole date typed, or the day typed in the month
  // and year of the stored date. A day the month does not have leaves the
  // stored date as it was (and is refused below).
  bool day_ok = true;
  bool ok = true;
  if (revenue.quarterly) {
    ok = table_ok(s, z, z.set_date("DATA_PRZCH", revenue.date));
  } else {
    const core::Date typed = date_with_day(revenue.day, z.get_date("DATA_PRZCH"));
    if (typed.is_empty()) day_ok = false;
    else ok = table_ok(s, z, z.set_date("DATA_PRZCH", typed));
  }
  const EntryKind now = current_kind(z);
  if (ok && now == EntryKind::kTaxDue) {
    const bool round_tax = ask_rounding(s, s.params.ryc_zaok, "Czy zaokra`glic` podatek do zl`?");
    const EntryAmounts a = round_tax_due(entry_amounts(z), round_tax, columns, exact.due);
    for (int k = 0; k < columns && ok; ++k)
      ok = table_ok(s, z, z.set_decimal(przych_field(k), a[size_t(k)]));
  } else if (ok && now == EntryKind::kTaxAfterDeductions) {
    const bool round_tax = ask_rounding(s, s.params.ryc_zaok, "Czy zaokra`glic` podatek do zl`?");
    ok = table_ok(s, z, z.set_decimal("PRZYCH_1",
                                      round_tax_after_deductions(z.get_decimal("PRZYCH_1"),
                                                                 round_tax, exact.after_deductions)));
  }
  if (!ok) return false;
  if (!revenue.quarterly && (!day_ok || !day_fits_month(revenue.day, z.get_date("DATA_PRZCH")))) {
    xtarnvik::KOM3(s.base(), "Niepoprawny dzien` wpisu !", 0, 0, 3);
    return false;
  }
  return true;
}

bool run_form(Session& s, bool nowy, const EntryFormLayout& layout) {
  xtarnvik::BaseContext& ctx = s.base();
  xbase::WorkArea* zp = zazidov_area(s);
  xbase::WorkArea* rp = ryczal_s_area(s);
  if (zp == nullptr || rp == nullptr || !s.reg) return false;
  xbase::WorkArea& z = *zp;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, 38);
  const EntryKind kind = current_kind(z);
  const bool single_amount = kind == EntryKind::kTaxAfterDeductions;
  const int columns = layout.recomputed_columns;
  xtarnvik::K_NORM(ctx);

  ExactTax exact;
  if ((kind == EntryKind::kTaxDue || kind == EntryKind::kTaxAfterDeductions) &&
      !compute_again(s, z, *rp, kind, columns, exact)) {
    xtarnvik::K_SET_ZESTAW(ctx, previous_set);
    return false;
  }

  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, layout.top - 1, 2, layout.bottom, 75,
                        nowy ? "Nowy" : "Edycja", 38);
  RevenueDate revenue;
  revenue.quarterly = xveldra::CZY_KWARTAL(s.suite);
  revenue.date = z.get_date("DATA_PRZCH");
  revenue.day = revenue.date.day();
  draw_labels(s, z, layout, single_amount);

  bool cancelled = false;
  for (;;) {
    xmerlo::GetList fields = form_fields(s, z, layout, single_amount, revenue);
    xtarnvik::STATLINE(ctx, kConfirmStatus);
    xmerlo::READMODAL(ctx, fields);
    xtarnvik::STATLINE(ctx, -1);
    if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
      if (continue_after_esc(s)) continue;
      cancelled = true;
      break;
    }
    if (accept(s, z, revenue, columns, exact)) break;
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
