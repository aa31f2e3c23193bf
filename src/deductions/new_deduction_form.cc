#include "deductions/new_deduction_form.h"

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/owners.h"
#include "register/periods.h"
#include "xmerlo/system.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/windows.h"

namespace deductions {

namespace {

enum class Field { kDate, kMark, kTitle, kOwner, kAmount };

// The field of a form number: with a fixed owner the amount is field 4.
Field field_of(int opcja, bool owner_field) {
  switch (opcja) {
    case 1: return Field::kDate;
    case 2: return Field::kMark;
    case 3: return Field::kTitle;
    case 4: return owner_field ? Field::kOwner : Field::kAmount;
    default: return Field::kAmount;
  }
}

}  // namespace

void show_title_filled(reg::Session& s, NewDeduction& f, const std::string& title_7bit) {
  f.tresc = core::padr(xmerlo::_P(s.base(), title_7bit), kTitleWidth);
  say_rule(s, 11, 31, f.tresc);
}

bool run_new_deduction(reg::Session& s, const NewDeductionSteps& steps) {
  auto& ctx = s.base();
  const reg::RegisterContext& rc = *s.reg;
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, kFormSet);

  NewDeduction f;
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych...");
  f.data_wpisu = reg::first_day_of_month(rc.mc, rc._rok);
  DAJ_WLASCICIELI(s, rc._rok, f.tab_id, f.tab_wlasc);
  xtarnvik::ZWIN(ctx, wait);

  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 7, 8, 15, 72, steps.title, kFormSet);
  say(s, 9, 10, "Data wpisu:");
  say(s, 10, 10, "Czy odliczenie ZUS:");
  say(s, 11, 10, "Odliczenie z tytul`u:");
  say(s, 12, 10, "Wl`as`ciciel (nazwisko, imie` 1, imie` 2):");
  say(s, 14, 10, "Kwota odliczenia:");

  const DeductionKind kind = steps.form == DeductionForm::kNewFromTax ? DeductionKind::kFromTax
                                                                      : DeductionKind::kFromRevenue;
  f.owner = owner_on_opening(steps.form, kind, f.list_size());
  const bool owner_field = owner_is_field(f.list_size());
  const int il_opcji = field_count(steps.form, kind, f.list_size());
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
      case Field::kMark: steps.edit_mark(f); break;
      case Field::kTitle: xtarnvik::READ_PAR(ctx, 11, 31, f.tresc, std::string(kTitleWidth, 'X')); break;
      case Field::kOwner: xtarnvik::WYBOR_OP(ctx, 13, 13, f.owner.owner, f.tab_wlasc); break;
      case Field::kAmount: steps.edit_amount(f); break;
    }
    const FormStep step = after_field(s, opcja, il_opcji);
    if (step == FormStep::kNext) continue;
    if (step == FormStep::kSave) zapisany = steps.save(f);
    break;
  }
  xtarnvik::STATLINE(ctx, -1);
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return zapisany;
}

}  // namespace deductions
