#include "deductions/new_deduction_form.h"

#include "core/text.h"
#include "deductions/form_common.h"
#include "deductions/owners.h"
#include "register/booking.h"
#include "register/form_fields.h"
#include "register/periods.h"
#include "register/records.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/table_services.h"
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

DeductionKind kind_of(DeductionForm form) {
  return form == DeductionForm::kNewFromTax ? DeductionKind::kFromTax
                                            : DeductionKind::kFromRevenue;
}

// Fills the entry the key handler appended and books it: the amounts,
// spread over the period record as the booking reads it, the number and the
// totals' move in one commit.
SaveOutcome save(reg::Session& s, const NewDeductionSteps& steps, const NewDeduction& f) {
  auto& ctx = s.base();
  const reg::RegisterContext& rc = *s.reg;
  xbase::WorkArea* zazidov = reg::zazidov_area(s);
  xbase::WorkArea* ryczal_s = reg::ryczal_s_area(s);
  if (zazidov == nullptr || ryczal_s == nullptr) return SaveOutcome::kFailed;

  const bool from_tax = steps.form == DeductionForm::kNewFromTax;
  const OwnerState saved = owner_on_saving(steps.form, kind_of(steps.form), f.list_size(), f.owner);
  bool no_columns = false;
  reg::NewEntry entry = reg::browsed_new_entry(s);
  // Every field is written inside the booking, once the amounts are known:
  // a refusal leaves the entry as the key handler appended it.
  entry.fill = [&](reg::Booking& b) -> core::Status {
    const std::optional<reg::EntryAmounts> columns = steps.columns(f, b.totals());
    if (!columns) {
      no_columns = true;
      return b.refuse();
    }
    xbase::WorkArea& z = *zazidov;
    core::Status st = z.set_char("WLASCICIEL", f.tab_id[size_t(saved.owner - 1)]);
    if (st) st = z.set_char("NR_DOW_SPR", from_tax ? "ODLICZENIE OD PODATKU" : "ODLICZENIE OD PRZYCHODU");
    if (st) st = z.set_char("STATUS_POZ", from_tax ? "z" : "o");
    if (st) st = z.set_char("UWAGI", xmerlo::_P(ctx, "z tytul`u ") + f.tresc);
    if (st) st = z.set_date("DATA_PRZCH", reg::last_day_of_month(rc.mc, rc._rok));
    if (st) st = z.set_logical("ZUS_WLAS", saved.zus);
    // A deduction from tax leaves the health mark as appended: false.
    if (st && !from_tax) st = z.set_logical("ZDR_WLAS", saved.zdr);
    if (st) st = z.set_date("DATA_WPISU", f.data_wpisu);
    // `PRZYCH_0` keeps the 0 of the blank entry.
    for (int k = 9; k >= 1 && st; --k) st = z.set_decimal(reg::przych_field(k), (*columns)[size_t(k)]);
    return st;
  };
  const reg::Booked booked = reg::book_new_entry(s, *zazidov, *ryczal_s, entry);
  if (no_columns) {
    xtarnvik::KOM3(ctx, std::vector<std::string>(steps.no_columns.begin(), steps.no_columns.end()),
                   0, 0, 3);
  }
  if (booked == reg::Booked::kBusy) {
    // Another station kept it out: the form stays, with what was typed.
    reg::tell_not_saved(s);
    return SaveOutcome::kBackToForm;
  }
  return booked == reg::Booked::kDone ? SaveOutcome::kSaved : SaveOutcome::kFailed;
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
  const bool owners_read = DAJ_WLASCICIELI(s, rc._rok, f.tab_id, f.tab_wlasc);
  xtarnvik::ZWIN(ctx, wait);
  // Owners that could not be read (told): no deduction is written for an
  // owner list that may lack the owner.
  if (!owners_read) {
    xtarnvik::K_SET_ZESTAW(ctx, previous_set);
    return false;
  }

  const bool from_tax = steps.form == DeductionForm::kNewFromTax;
  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 7, 8, 15, 72,
                        from_tax ? "Odliczenie od podatku" : "Odliczenie od przychodu", kFormSet);
  say(s, 9, 10, "Data wpisu:");
  say(s, 10, 10, "Czy odliczenie ZUS:");
  say(s, 11, 10, "Odliczenie z tytul`u:");
  say(s, 12, 10, "Wl`as`ciciel (nazwisko, imie` 1, imie` 2):");
  say(s, 14, 10, "Kwota odliczenia:");

  const DeductionKind kind = kind_of(steps.form);
  f.owner = owner_on_opening(steps.form, kind, f.list_size());
  const bool owner_field = owner_is_field(f.list_size());
  if (!owner_field) say_bold(s, 13, 13, f.tab_wlasc[size_t(f.owner.owner - 1)]);

  const bool zapisany = run_field_loop(
      s, field_count(steps.form, kind, f.list_size()),
      [&](int opcja) {
        switch (field_of(opcja, owner_field)) {
          case Field::kDate: xtarnvik::READ_PAR(ctx, 9, 22, f.data_wpisu, "@D", reg::date_filled); break;
          case Field::kMark: steps.edit_mark(f); break;
          case Field::kTitle: xtarnvik::READ_PAR(ctx, 11, 31, f.tresc, std::string(kTitleWidth, 'X')); break;
          case Field::kOwner: xtarnvik::WYBOR_OP(ctx, 13, 13, f.owner.owner, f.tab_wlasc); break;
          case Field::kAmount: steps.edit_amount(f); break;
        }
      },
      [&] { return save(s, steps, f); });
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return zapisany;
}

}  // namespace deductions
