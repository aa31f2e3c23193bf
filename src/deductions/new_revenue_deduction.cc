#include "deductions/new_revenue_deduction.h"

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/owners.h"
#include "deductions/owners_rules.h"
#include "deductions/spread.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace deductions {

namespace {

constexpr DeductionForm kForm = DeductionForm::kNewFromRevenue;
constexpr DeductionKind kKind = DeductionKind::kFromRevenue;
constexpr int kTitleWidth = 16;
constexpr int kHintWidth = 21;

enum class Field { kDate, kKind, kTitle, kOwner, kAmount };

// The field of a form number: with a fixed owner the amount is field 4.
Field field_of(int opcja, bool owner_field) {
  switch (opcja) {
    case 1: return Field::kDate;
    case 2: return Field::kKind;
    case 3: return Field::kTitle;
    case 4: return owner_field ? Field::kOwner : Field::kAmount;
    default: return Field::kAmount;
  }
}

struct Form {
  core::Date data_wpisu;
  std::string tresc = std::string(kTitleWidth, ' ');
  core::Decimal liczba;
  OwnerState owner;
  std::vector<std::string> tab_id, tab_wlasc;
  int list_size() const { return static_cast<int>(tab_id.size()); }
};

// Writes the entry and books it; the answer of the form.
bool save(reg::Session& s, Form& f) {
  auto& ctx = s.base();
  const reg::RegisterContext& rc = *s.reg;
  xbase::WorkArea* zazidov = reg::zazidov_area(s);
  xbase::WorkArea* ryczal_s = reg::ryczal_s_area(s);
  if (zazidov == nullptr || ryczal_s == nullptr) return false;

  const std::optional<EntryAmounts> amounts =
      spread_deduction(reg::period_totals(*ryczal_s).przych, f.liczba);
  if (!amounts) {
    xtarnvik::KOM3(ctx, std::vector<std::string>(kZeroRevenueLines.begin(), kZeroRevenueLines.end()),
                   0, 0, 3);
    return false;
  }
  const OwnerState saved = owner_on_saving(kForm, kKind, f.list_size(), f.owner);

  core::Status st = zazidov->set_char("NR_DOW_SPR", "ODLICZENIE OD PRZYCHODU");
  if (st) st = zazidov->set_char("STATUS_POZ", "o");
  if (st) st = zazidov->set_char("UWAGI", xmerlo::_P(ctx, "z tytul`u ") + f.tresc);
  if (st) st = zazidov->set_date("DATA_PRZCH", reg::last_day_of_month(rc.mc, rc._rok));
  if (st) st = zazidov->set_date("DATA_WPISU", f.data_wpisu);
  if (st) st = zazidov->set_logical("ZUS_WLAS", saved.zus);
  if (st) st = zazidov->set_logical("ZDR_WLAS", saved.zdr);
  if (st) st = zazidov->set_char("WLASCICIEL", f.tab_id[size_t(saved.owner - 1)]);
  for (int k = 9; k >= 1 && st; --k) st = zazidov->set_decimal(reg::przych_field(k), (*amounts)[size_t(k)]);
  if (st) st = zazidov->commit();
  if (!st) {
    xtarnvik::report_table_error(ctx, "Bl`a`d zapisu rekordu bazy ZAZIDOV", st);
    return false;
  }
  book_into_period(s, reg::delta_add(reg::EntryKind::kDeductionFromRevenue, reg::entry_amounts(*zazidov)));
  return true;
}

void edit_kind(reg::Session& s, Form& f) {
  auto& ctx = s.base();
  const OwnerState before = f.owner;
  int choice = kind_choice_of(f.owner.zus, f.owner.zdr);
  xtarnvik::WYBOR_OP(ctx, 10, 30, choice,
                     {" Nie dotyczy       ", xmerlo::_P(ctx, " Skl`adka spol`eczna "),
                      xmerlo::_P(ctx, " Skl`adka zdrowotna ")});
  f.owner = marks_of_choice(choice, f.owner);
  if (auto title = title_after_mark_choice(kForm, before, f.owner, f.tresc)) {
    f.tresc = core::padr(xmerlo::_P(ctx, *title), kTitleWidth);
    say_rule(s, 11, 31, f.tresc);
  }
}

void edit_amount(reg::Session& s, Form& f) {
  auto& ctx = s.base();
  screen::HotKeyAction before_f2;
  const bool bound = f.owner.zdr;
  if (bound) {
    before_f2 = xtarnvik::SETKEY(ctx, screen::key::kF2, [&s, &f](const screen::HotKeyCall&) {
      const std::optional<int> who = health_contribution_owner(f.list_size(), f.owner.owner);
      f.liczba = who ? DAJ_ODL_ZDR(s, f.tab_id[size_t(*who - 1)], f.data_wpisu.year(),
                                   f.data_wpisu.month())
                     : core::Decimal();
    });
    say_bold(s, 14, 45, "F2 - Kwota odliczenia");
  } else {
    say(s, 14, 45, core::space(kHintWidth));
  }
  xtarnvik::READ_PAR(ctx, 14, 28, f.liczba, s.reg->pictur);
  if (bound) xtarnvik::SETKEY(ctx, screen::key::kF2, before_f2);
  say(s, 14, 45, core::space(kHintWidth));
}

}  // namespace

bool ODL_PRZYCH(reg::Session& s) {
  auto& ctx = s.base();
  const reg::RegisterContext& rc = *s.reg;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, kFormSet);

  Form f;
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych...");
  f.data_wpisu = reg::first_day_of_month(rc.mc, rc._rok);
  DAJ_WLASCICIELI(s, rc._rok, f.tab_id, f.tab_wlasc);
  xtarnvik::ZWIN(ctx, wait);

  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 7, 8, 15, 72, "Odliczenie od przychodu", kFormSet);
  say(s, 9, 10, "Data wpisu:");
  say(s, 10, 10, "Czy odliczenie ZUS:");
  say(s, 11, 10, "Odliczenie z tytul`u:");
  say(s, 12, 10, "Wl`as`ciciel (nazwisko, imie` 1, imie` 2):");
  say(s, 14, 10, "Kwota odliczenia:");

  f.owner = owner_on_opening(kForm, kKind, f.list_size());
  const bool owner_field = owner_is_field(f.list_size());
  const int il_opcji = field_count(kForm, kKind, f.list_size());
  if (!owner_field) say_bold(s, 13, 13, f.tab_wlasc[size_t(f.owner.owner - 1)]);

  xtarnvik::STATLINE(ctx, kFormStatus);
  int opcja = 1;
  bool zapisany = false;
  for (;;) {
    switch (field_of(opcja, owner_field)) {
      case Field::kDate:
        xtarnvik::READ_PAR(ctx, 9, 22, f.data_wpisu, "@D",
                           [](const xbase::Value& v) { return !v.as_date().is_empty(); });
        break;
      case Field::kKind: edit_kind(s, f); break;
      case Field::kTitle: xtarnvik::READ_PAR(ctx, 11, 31, f.tresc, std::string(kTitleWidth, 'X')); break;
      case Field::kOwner: xtarnvik::WYBOR_OP(ctx, 13, 13, f.owner.owner, f.tab_wlasc); break;
      case Field::kAmount: edit_amount(s, f); break;
    }
    if (!xtarnvik::INC_OPCJE(ctx, opcja, il_opcji, 3)) continue;
    if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
      if (continue_after_esc(s)) continue;
      break;
    }
    zapisany = save(s, f);
    break;
  }
  xtarnvik::STATLINE(ctx, -1);
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return zapisany;
}

}  // namespace deductions
