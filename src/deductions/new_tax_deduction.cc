#include "deductions/new_tax_deduction.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/owners.h"
#include "deductions/owners_rules.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace deductions {

namespace {

constexpr DeductionForm kForm = DeductionForm::kNewFromTax;
constexpr DeductionKind kKind = DeductionKind::kFromTax;
constexpr int kTitleWidth = 16;

enum class Field { kDate, kZus, kTitle, kOwner, kAmount };

Field field_of(int opcja, bool owner_field) {
  switch (opcja) {
    case 1: return Field::kDate;
    case 2: return Field::kZus;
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

bool save(reg::Session& s, Form& f) {
  auto& ctx = s.base();
  const reg::RegisterContext& rc = *s.reg;
  xbase::WorkArea* zazidov = reg::zazidov_area(s);
  if (zazidov == nullptr) return false;
  const OwnerState saved = owner_on_saving(kForm, kKind, f.list_size(), f.owner);

  core::Status st = zazidov->set_char("WLASCICIEL", f.tab_id[size_t(saved.owner - 1)]);
  if (st) st = zazidov->set_char("NR_DOW_SPR", "ODLICZENIE OD PODATKU");
  if (st) st = zazidov->set_char("STATUS_POZ", "z");
  if (st) st = zazidov->set_char("UWAGI", xmerlo::_P(ctx, "z tytul`u ") + f.tresc);
  if (st) st = zazidov->set_date("DATA_PRZCH", reg::last_day_of_month(rc.mc, rc._rok));
  if (st) st = zazidov->set_logical("ZUS_WLAS", saved.zus);
  if (st) st = zazidov->set_date("DATA_WPISU", f.data_wpisu);
  if (st) st = zazidov->set_decimal("PRZYCH_1", f.liczba);
  if (st) st = zazidov->commit();
  if (!st) {
    xtarnvik::report_table_error(ctx, "Bl`a`d zapisu rekordu bazy ZAZIDOV", st);
    return false;
  }
  book_into_period(s, reg::delta_add(reg::EntryKind::kDeductionFromTax, reg::entry_amounts(*zazidov)));
  return true;
}

void edit_zus(reg::Session& s, Form& f) {
  const OwnerState before = f.owner;
  xtarnvik::WYBOR_OP(s.base(), 10, 30, f.owner.zus);
  if (auto title = title_after_mark_choice(kForm, before, f.owner, f.tresc)) {
    f.tresc = core::padr(xmerlo::_P(s.base(), *title), kTitleWidth);
    say_rule(s, 11, 31, f.tresc);
  }
  f.owner = owner_after_mark_choice(kForm, kKind, f.list_size(), f.owner);
  const std::string& name = f.tab_wlasc[size_t(f.owner.owner - 1)];
  if (!owner_is_field(f.list_size())) {
    say_bold(s, 13, 13, name);
  } else if (!f.owner.zus) {
    say_rule(s, 13, 13, name);
  }
}

}  // namespace

bool ODL_PODAT(reg::Session& s) {
  auto& ctx = s.base();
  const reg::RegisterContext& rc = *s.reg;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, kFormSet);

  Form f;
  f.data_wpisu = reg::first_day_of_month(rc.mc, rc._rok);
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych...");
  DAJ_WLASCICIELI(s, rc._rok, f.tab_id, f.tab_wlasc);
  xtarnvik::ZWIN(ctx, wait);

  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 7, 8, 15, 72, "Odliczenie od podatku", kFormSet);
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
      case Field::kZus: edit_zus(s, f); break;
      case Field::kTitle: xtarnvik::READ_PAR(ctx, 11, 31, f.tresc, std::string(kTitleWidth, 'X')); break;
      case Field::kOwner: xtarnvik::WYBOR_OP(ctx, 13, 13, f.owner.owner, f.tab_wlasc); break;
      case Field::kAmount: xtarnvik::READ_PAR(ctx, 14, 28, f.liczba, rc.pictur); break;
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
