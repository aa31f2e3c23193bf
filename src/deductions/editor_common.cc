#include "deductions/editor_common.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/owners.h"
#include "deductions/owners_rules.h"
#include "deductions/spread.h"
#include "register/date_checks.h"
#include "register/form_fields.h"
#include "register/periods.h"
#include "register/records.h"
#include "register/regimes.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"

namespace deductions {

namespace {

constexpr int kRemarksWidth = 60;

// The screen of one editor call.
struct Layout {
  std::vector<int> columns;  // the rate column of each amount row
  int y = 5;                 // top anchor; the window starts at y - 1
  int yy = 21;               // bottom row of the window
};

Layout layout_of(reg::Session& s, bool ten_columns, bool from_tax) {
  Layout l;
  if (from_tax) {
    l.columns = {1};
    return l;
  }
  if (!ten_columns) {
    if (reg::CZY_8_STAWEK(s.reg->mies)) {
      l.columns = {7, 6, 5, 4, 3, 2, 1, 0};
      l.yy = 22;
    } else {
      l.columns = {5, 4, 3, 2, 1, 0, 6};
    }
    return l;
  }
  // A place of the column order that names no column gets no row; every
  // row keeps the column it shows, so rows and columns always pair.
  const int places = xveldra::LEN_KOLEJ(s.suite);
  for (int i = 1; i <= places; ++i) {
    const std::optional<int> k = xveldra::RY_KOLEJ(s.suite, i);
    if (k && *k >= 0 && *k <= 9) l.columns.push_back(*k);
  }
  const int n = static_cast<int>(l.columns.size());
  l.yy = n <= 8 ? 21 : 22;
  l.y = l.yy - (6 + n) - 3;
  return l;
}

struct Editor {
  Editor(reg::Session& s, xbase::WorkArea& entry, DeductionForm form, DeductionKind kind,
         Layout layout)
      : s(s), entry(entry), form(form), kind(kind), layout(std::move(layout)) {}
  reg::Session& s;
  xbase::WorkArea& entry;
  DeductionForm form;
  DeductionKind kind;
  Layout layout;
  core::Date data_wpisu, data_prz;
  int dzien = 0;
  reg::EntryAmounts amounts{};
  std::string uwagi;
  OwnerState owner;
  std::vector<std::string> tab_id, tab_wlasc;

  int list_size() const { return static_cast<int>(tab_id.size()); }
  bool owner_field() const { return owner_is_field(list_size()); }
  bool ten() const { return form == DeductionForm::kEditorTen; }
  int rows() const { return static_cast<int>(layout.columns.size()); }
};

enum class Field { kDate, kRevenueDate, kAmount, kMark, kOwner, kRemarks };

// The field of a form number, and for an amount its row (0-based).
Field field_of(const Editor& e, int opcja, int& row) {
  if (opcja == 1) return Field::kDate;
  if (opcja == 2) return Field::kRevenueDate;
  if (opcja <= 2 + e.rows()) {
    row = opcja - 3;
    return Field::kAmount;
  }
  const int after = opcja - 2 - e.rows();
  if (after == 1) return Field::kMark;
  if (after == 2 && e.owner_field()) return Field::kOwner;
  return Field::kRemarks;
}

void show_owner_after_mark(Editor& e) {
  e.owner = owner_after_mark_choice(e.form, e.kind, e.list_size(), e.owner);
  const std::string& name = e.tab_wlasc[size_t(e.owner.owner - 1)];
  const bool marked = e.owner.zus || (e.kind == DeductionKind::kFromRevenue && e.owner.zdr);
  if (!e.owner_field()) say_bold(e.s, e.layout.yy - 2, 16, name);
  else if (!marked) say_rule(e.s, e.layout.yy - 2, 16, name);
}

// The ten-column deduction from revenue names the contribution it is.
bool mark_is_a_choice(const Editor& e) { return e.ten() && e.kind == DeductionKind::kFromRevenue; }

void edit_mark(Editor& e) {
  auto& ctx = e.s.base();
  const int row = e.layout.yy - 3;
  if (mark_is_a_choice(e)) {
    int choice = kind_choice_of(e.owner.zus, e.owner.zdr);
    xtarnvik::WYBOR_OP(ctx, row, 25, choice, contribution_choices(e.s));
    e.owner = marks_of_choice(choice, e.owner);
  } else {
    xtarnvik::WYBOR_OP(ctx, row, 24, e.owner.zus);
  }
  show_owner_after_mark(e);
}

void edit_revenue_date(Editor& e) {
  auto& ctx = e.s.base();
  const reg::RegisterContext& rc = *e.s.reg;
  const int row = e.layout.y + 1;
  if (xveldra::CZY_KWARTAL(e.s.suite)) {
    xtarnvik::READ_PAR(ctx, row, 61, e.data_prz, "@D", [&](const xbase::Value& v) {
      return reg::OK_D_PRZ(ctx, rc.mies_p, rc.mies_k, rc.rok_p, v.as_date(), "przychodu");
    });
  } else {
    xtarnvik::READ_PAR(ctx, row, 61, e.dzien, "99", [&](const xbase::Value& v) {
      return reg::OK_DZIEN(e.s, static_cast<int>(v.as_numeric().to_int64()));
    });
  }
}

// Puts the form's values into the entry's record buffer (the key handler
// books them); back to the form (after the message) when the revenue day
// does not fit the month.
SaveOutcome save(Editor& e) {
  auto& ctx = e.s.base();
  core::Date revenue = e.data_prz;
  if (!xveldra::CZY_KWARTAL(e.s.suite)) {
    revenue = reg::date_with_day(e.dzien, e.entry.get_date("DATA_PRZCH"));
    if (revenue.is_empty()) {
      xtarnvik::KOM3(ctx, "Niepoprawny dzien` wpisu !", 0, 0, 3);
      return SaveOutcome::kBackToForm;
    }
  }
  const OwnerState saved = owner_on_saving(e.form, e.kind, e.list_size(), e.owner);
  core::Status st = e.entry.set_char("WLASCICIEL", e.tab_id[size_t(saved.owner - 1)]);
  if (st) st = e.entry.set_date("DATA_WPISU", e.data_wpisu);
  if (st) st = e.entry.set_logical("ZUS_WLAS", saved.zus);
  if (st && e.ten() && e.kind == DeductionKind::kFromRevenue)
    st = e.entry.set_logical("ZDR_WLAS", saved.zdr);
  if (st) st = e.entry.set_date("DATA_PRZCH", revenue);
  // Every column: the spread of opening covers columns an editor may not show.
  for (int k = 0; k < reg::kColumns && st; ++k)
    st = e.entry.set_decimal(reg::przych_field(k), e.amounts[size_t(k)]);
  if (st) st = e.entry.set_char("UWAGI", e.uwagi);
  if (!st) {
    // The key handler puts its copy back when the editor answers false.
    xtarnvik::report_table_error(ctx, "Bl`a`d zapisu rekordu bazy ZAZIDOV", st);
    return SaveOutcome::kFailed;
  }
  return SaveOutcome::kSaved;
}

void show_labels(Editor& e) {
  reg::Session& s = e.s;
  const Layout& l = e.layout;
  const core::Date stored = e.entry.get_date("DATA_PRZCH");
  say(s, l.y + 1, 7, "Data wpisu:");
  say(s, l.y + 1, 35,
      "Data uzyskania przychodu:   ." + core::strzero(stored.month(), 2) + "." +
          core::strzero(stored.year(), 4));
  say(s, l.y + 3, 6, "Numer dowodu, na podstawie kto`rego dokonano wpisu:");
  say_bold(s, l.y + 4, 25, e.entry.get_char("NR_DOW_SPR"));
  if (e.kind == DeductionKind::kFromTax) {
    say(s, l.y + 6, 13, "Kwota odliczenia od podatku:");
  } else {
    say(s, l.y + 5, 18, "Kwota przychodu opodatkowana wedl`ug stawki:");
    for (int i = 0; i < e.rows(); ++i)
      say(s, l.y + 6 + i, 29,
          xtarnvik::E_TRANSFOR(xveldra::RY_STAW(s.suite, l.columns[size_t(i)]), "99.9 %"));
  }
  say(s, l.yy - 3, 4, "Czy odliczenie ZUS:");
  say(s, l.yy - 2, 4, "Wl`as`ciciel:");
  say(s, l.yy - 1, 4, "Uwagi:");
  if (!e.owner_field()) say_bold(s, l.yy - 2, 16, e.tab_wlasc[size_t(e.owner.owner - 1)]);
}

// Every field's value as the editor opens, before the cursor reaches it.
void show_values(Editor& e) {
  auto& ctx = e.s.base();
  const Layout& l = e.layout;
  xtarnvik::show_par(ctx, l.y + 1, 19, e.data_wpisu, "@D");
  if (xveldra::CZY_KWARTAL(e.s.suite)) xtarnvik::show_par(ctx, l.y + 1, 61, e.data_prz, "@D");
  else xtarnvik::show_par(ctx, l.y + 1, 61, e.dzien, "99");
  for (int i = 0; i < e.rows(); ++i)
    xtarnvik::show_par(ctx, l.y + 6 + i, 42, e.amounts[size_t(l.columns[size_t(i)])], e.s.reg->pictur);
  if (mark_is_a_choice(e))
    xtarnvik::show_choice(ctx, l.yy - 3, 25, kind_choice_of(e.owner.zus, e.owner.zdr),
                          contribution_choices(e.s));
  else
    xtarnvik::show_choice(ctx, l.yy - 3, 24, e.owner.zus);
  if (e.owner_field()) xtarnvik::show_choice(ctx, l.yy - 2, 16, e.owner.owner, e.tab_wlasc);
  xtarnvik::show_par(ctx, l.yy - 1, 11, e.uwagi, "@S" + std::to_string(kRemarksWidth));
}

}  // namespace

bool edit_deduction(reg::Session& s, int rok, bool ten_columns) {
  auto& ctx = s.base();
  xbase::WorkArea* zazidov = reg::zazidov_area(s);
  xbase::WorkArea* ryczal_s = reg::ryczal_s_area(s);
  if (zazidov == nullptr || ryczal_s == nullptr || !s.reg) return false;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, kFormSet);
  xtarnvik::K_NORM(ctx);

  const bool from_tax = reg::current_kind(*zazidov) == reg::EntryKind::kDeductionFromTax;
  Editor e{s,
           *zazidov,
           ten_columns ? DeductionForm::kEditorTen : DeductionForm::kEditor,
           from_tax ? DeductionKind::kFromTax : DeductionKind::kFromRevenue,
           layout_of(s, ten_columns, from_tax)};
  e.data_wpisu = zazidov->get_date("DATA_WPISU");

  e.amounts = reg::entry_amounts(*zazidov);
  if (!from_tax) {
    // Spread again over the period's revenue as it is now (read again:
    // another station may have booked since). The spread lives in the
    // form's values until the user saves, so an editor left by Esc, or a
    // program ended while it is open, leaves the entry as it was.
    if (!reg::reread_period(s, *ryczal_s)) {
      xtarnvik::K_SET_ZESTAW(ctx, previous_set);
      return false;
    }
    const RespreadResult spread = respread_deduction(
        reg::period_totals(*ryczal_s).przych, e.amounts, respread_last_column(ten_columns));
    if (spread.outcome == Respread::kDone) e.amounts = spread.amounts;
  }

  const xtarnvik::WindowHandle window = xtarnvik::_ROZWIN(
      ctx, xtarnvik::kStyleDialog, e.layout.y - 1, 2, e.layout.yy, 75, "Edycja", kFormSet);
  e.data_prz = zazidov->get_date("DATA_PRZCH");
  e.dzien = e.data_prz.day();
  e.uwagi = zazidov->get_char("UWAGI");
  // Owners that could not be read (told): the entry's owner may be missing
  // from the list, and saving would take it off the entry.
  if (!DAJ_WLASCICIELI(s, rok, e.tab_id, e.tab_wlasc)) {
    xtarnvik::ZWIN(ctx, window);
    xtarnvik::K_SET_ZESTAW(ctx, previous_set);
    return false;
  }
  e.owner = owner_on_opening(e.form, e.kind, e.list_size(),
                             xtarnvik::ASCAN_EXACT(e.tab_id, zazidov->get_char("WLASCICIEL")),
                             zazidov->get_logical("ZUS_WLAS"), zazidov->get_logical("ZDR_WLAS"));
  show_labels(e);
  show_values(e);

  const bool zapisany = run_field_loop(
      s, field_count(e.form, e.kind, e.list_size(), e.rows()),
      [&](int opcja) {
        int row = 0;
        switch (field_of(e, opcja, row)) {
          case Field::kDate:
            xtarnvik::READ_PAR(ctx, e.layout.y + 1, 19, e.data_wpisu, "@D", reg::date_filled);
            break;
          case Field::kRevenueDate: edit_revenue_date(e); break;
          case Field::kAmount:
            xtarnvik::READ_PAR(ctx, e.layout.y + 6 + row, 42,
                               e.amounts[size_t(e.layout.columns[size_t(row)])], s.reg->pictur);
            break;
          case Field::kMark: edit_mark(e); break;
          case Field::kOwner: xtarnvik::WYBOR_OP(ctx, e.layout.yy - 2, 16, e.owner.owner, e.tab_wlasc); break;
          case Field::kRemarks:
            xtarnvik::READ_PAR(ctx, e.layout.yy - 1, 11, e.uwagi, "@S" + std::to_string(kRemarksWidth));
            break;
        }
      },
      [&] { return save(e); });
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return zapisany;
}

}  // namespace deductions
