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
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"

namespace deductions {

namespace {

constexpr DeductionForm kForm = DeductionForm::kNewFromRevenue;
constexpr int kHintWidth = 21;

void edit_kind(reg::Session& s, NewDeduction& f) {
  auto& ctx = s.base();
  const OwnerState before = f.owner;
  int choice = kind_choice_of(f.owner.zus, f.owner.zdr);
  xtarnvik::WYBOR_OP(ctx, 10, 30, choice, contribution_choices(s));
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
  // The amount spread over the period's revenue as the booking reads it
  // (another station may have booked since the form opened); a period
  // without revenue refuses it.
  return run_new_deduction(
      s, {kForm, [&s](NewDeduction& f) { edit_kind(s, f); },
          [&s](NewDeduction& f) { edit_amount(s, f); },
          [](const NewDeduction& f, const reg::PeriodTotals& period) {
            return spread_deduction(period.przych, f.liczba);
          },
          {kZeroRevenueLines.begin(), kZeroRevenueLines.end()}});
}

}  // namespace deductions
