#include "deductions/new_tax_deduction.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/new_deduction_form.h"
#include "deductions/owners_rules.h"
#include "register/periods.h"
#include "register/records.h"
#include "xmerlo/system.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/table_services.h"

namespace deductions {

namespace {

constexpr DeductionForm kForm = DeductionForm::kNewFromTax;
constexpr DeductionKind kKind = DeductionKind::kFromTax;

bool save(reg::Session& s, NewDeduction& f) {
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
      s, {kForm, "Odliczenie od podatku", [&s](NewDeduction& f) { edit_zus(s, f); },
          [&s](NewDeduction& f) { xtarnvik::READ_PAR(s.base(), 14, 28, f.liczba, s.reg->pictur); },
          [&s](NewDeduction& f) { return save(s, f); }});
}

}  // namespace deductions
