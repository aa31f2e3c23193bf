#include "deductions/new_revenue_deduction.h"

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/new_deduction_form.h"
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

namespace deductions {

namespace {

constexpr DeductionForm kForm = DeductionForm::kNewFromRevenue;
constexpr DeductionKind kKind = DeductionKind::kFromRevenue;
constexpr int kHintWidth = 21;

// Writes the entry and books it; the answer of the form.
bool save(reg::Session& s, NewDeduction& f) {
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

void edit_kind(reg::Session& s, NewDeduction& f) {
  auto& ctx = s.base();
  const OwnerState before = f.owner;
  int choice = kind_choice_of(f.owner.zus, f.owner.zdr);
  xtarnvik::WYBOR_OP(ctx, 10, 30, choice,
                     {" Nie dotyczy       ", xmerlo::_P(ctx, " Skl`adka spol`eczna "),
                      xmerlo::_P(ctx, " Skl`adka zdrowotna ")});
  f.owner = marks_of_choice(choice, f.owner);
  if (auto title = title_after_mark_choice(kForm, before, f.owner, f.tresc))
    show_title_filled(s, f, *title);
}

// The amount; with the health kind F2 proposes the chosen owner's
// contribution of the month before the entry date's month.
void edit_amount(reg::Session& s, NewDeduction& f) {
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
  return run_new_deduction(s, {kForm, "Odliczenie od przychodu",
                               [&s](NewDeduction& f) { edit_kind(s, f); },
                               [&s](NewDeduction& f) { edit_amount(s, f); },
                               [&s](NewDeduction& f) { return save(s, f); }});
}

}  // namespace deductions
