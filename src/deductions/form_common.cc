#include "deductions/form_common.h"

#include "register/records.h"
#include "screen/keys.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace deductions {

bool continue_after_esc(reg::Session& s) {
  return s.suite.p_query > 1 && xtarnvik::DECYZJA(s.base(), false, "Czy kontynuowac` ?");
}

FormStep after_field(reg::Session& s, int& opcja, int il_opcji) {
  if (!xtarnvik::INC_OPCJE(s.base(), opcja, il_opcji, 3)) return FormStep::kNext;
  if (xtarnvik::LASTKEY(s.base()) == screen::key::kEsc)
    return continue_after_esc(s) ? FormStep::kNext : FormStep::kAbandon;
  return FormStep::kSave;
}

void say_bold(reg::Session& s, int row, int col, std::string_view text) {
  auto& ctx = s.base();
  const screen::Attr before = xtarnvik::K_BOLD(ctx, 0, kFormSet);
  xtarnvik::SAY(ctx, row, col, text);
  ctx.screen().set_colour(before);
}

void say_rule(reg::Session& s, int row, int col, std::string_view text) {
  auto& ctx = s.base();
  const screen::Attr before = xtarnvik::K_SET_KOLOR(ctx, 0, kFormSet, 5);
  xtarnvik::SAY(ctx, row, col, text);
  ctx.screen().set_colour(before);
}

void say(reg::Session& s, int row, int col, std::string_view text) {
  xtarnvik::SAY(s.base(), row, col, text);
}

bool book_into_period(reg::Session& s, const reg::PeriodTotals& delta) {
  auto& ctx = s.base();
  xbase::WorkArea* ryczal_s = reg::ryczal_s_area(s);
  bool booked = false;
  if (ryczal_s != nullptr && !ryczal_s->eof() && xtarnvik::_REC_LOCK(ctx, *ryczal_s)) {
    booked = static_cast<bool>(reg::add_to_period(*ryczal_s, delta));
    ryczal_s->unlock(ryczal_s->recno());
  }
  if (!booked) reg::tell_totals_not_updated(s);
  return booked;
}

}  // namespace deductions
