#include "deductions/form_common.h"

#include "register/form_fields.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace deductions {

namespace {

// After a field: `INC_OPCJE` moves the field number; the form goes on with
// the next field, is abandoned (Esc, and no to going on), or is to be saved.
enum class FormStep { kNext, kAbandon, kSave };

FormStep after_field(reg::Session& s, int& opcja, int il_opcji) {
  if (!xtarnvik::INC_OPCJE(s.base(), opcja, il_opcji, 3)) return FormStep::kNext;
  if (xtarnvik::LASTKEY(s.base()) == screen::key::kEsc)
    return reg::continue_after_esc(s) ? FormStep::kNext : FormStep::kAbandon;
  return FormStep::kSave;
}

}  // namespace

bool run_field_loop(reg::Session& s, int il_opcji, const std::function<void(int opcja)>& edit,
                    const std::function<SaveOutcome()>& save) {
  xtarnvik::STATLINE(s.base(), reg::kConfirmStatus);
  int opcja = 1;
  bool saved = false;
  for (;;) {
    edit(opcja);
    const FormStep step = after_field(s, opcja, il_opcji);
    if (step == FormStep::kNext) continue;
    if (step == FormStep::kAbandon) break;
    const SaveOutcome outcome = save();
    if (outcome == SaveOutcome::kBackToForm) continue;
    saved = outcome == SaveOutcome::kSaved;
    break;
  }
  xtarnvik::STATLINE(s.base(), -1);
  return saved;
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

std::vector<std::string> contribution_choices(reg::Session& s) {
  auto& ctx = s.base();
  return {" Nie dotyczy       ", xmerlo::_P(ctx, " Skl`adka spol`eczna "),
          xmerlo::_P(ctx, " Skl`adka zdrowotna ")};
}

}  // namespace deductions
