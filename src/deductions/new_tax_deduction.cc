#include "deductions/new_tax_deduction.h"

#include <optional>
#include <string>

#include "deductions/form_common.h"
#include "deductions/new_deduction_form.h"
#include "deductions/owners_rules.h"
#include "xtarnvik/forms.h"

namespace deductions {

namespace {

constexpr DeductionForm kForm = DeductionForm::kNewFromTax;
constexpr DeductionKind kKind = DeductionKind::kFromTax;

// The social-insurance mark, then the title and the owner it implies.
void edit_zus(reg::Session& s, NewDeduction& f) {
  const OwnerState before = f.owner;
  xtarnvik::WYBOR_OP(s.base(), 10, 30, f.owner.zus);
  if (auto title = title_after_mark_choice(kForm, before, f.owner, f.tresc))
    show_title_filled(s, f, *title);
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
  return run_new_deduction(
      s, {kForm, [&s](NewDeduction& f) { edit_zus(s, f); },
          [&s](NewDeduction& f) { xtarnvik::READ_PAR(s.base(), 14, 28, f.liczba, s.reg->pictur); },
          // The whole amount in column 1.
          [](const NewDeduction& f, const reg::PeriodTotals&) {
            reg::EntryAmounts a{};
            a[1] = f.liczba;
            return std::optional<reg::EntryAmounts>(a);
          },
          {}});
}

}  // namespace deductions
