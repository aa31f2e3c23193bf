#include "deductions/owners_rules.h"

#include <algorithm>

#include "core/text.h"

namespace deductions {

namespace {

bool is_marked(DeductionKind kind, const OwnerState& s) {
  return s.zus || (kind == DeductionKind::kFromRevenue && s.zdr);
}

// `ODL_PRZYCH` with fewer than 3 list entries: no owner, or the only one.
int fixed_owner(int list_size) { return std::max(1, std::min(list_size, 2)); }

}  // namespace

OwnerState owner_on_opening(DeductionForm form, DeductionKind kind, int list_size,
                            int stored_position, bool zus, bool zdr) {
  OwnerState s;
  switch (form) {
    case DeductionForm::kNewFromRevenue:
      if (!owner_is_field(list_size)) s.owner = fixed_owner(list_size);
      return s;
    case DeductionForm::kNewFromTax:
      return s;
    case DeductionForm::kEditor:
    case DeductionForm::kEditorTen:
      s.zus = zus;
      s.zdr = zdr;
      if (stored_position >= 1 && stored_position <= list_size && is_marked(kind, s))
        s.owner = stored_position;
      return s;
  }
  return s;
}

OwnerState owner_after_mark_choice(DeductionForm form, DeductionKind kind, int list_size,
                                   OwnerState state) {
  if (form == DeductionForm::kNewFromRevenue) return state;
  const bool marked = is_marked(kind, state);
  if (!owner_is_field(list_size)) {
    state.owner = marked ? std::max(list_size, 1) : 1;
  } else if (!marked) {
    state.owner = 1;
  }
  return state;
}

OwnerState owner_on_saving(DeductionForm form, DeductionKind kind, int list_size,
                           OwnerState state) {
  if (form == DeductionForm::kNewFromRevenue) {
    if (!owner_is_field(list_size)) {
      state.owner = fixed_owner(list_size);
    } else if (state.zus && state.owner == 1) {
      state.zus = false;
    }
    return state;
  }
  if (form == DeductionForm::kNewFromTax) state.zdr = false;  // never written: blank
  if (is_marked(kind, state)) {
    if (!owner_is_field(list_size)) {
      state.owner = std::max(list_size, 1);
    } else if (state.owner == 1) {
      state.zus = false;
      // `ED_ODLICZ` never writes the health mark; the ten-column editor
      // clears it with the social one.
      if (form == DeductionForm::kEditorTen && kind == DeductionKind::kFromRevenue)
        state.zdr = false;
    }
  } else {
    state.owner = 1;
  }
  return state;
}

int field_count(DeductionForm form, DeductionKind kind, int list_size, int amount_rows) {
  const int without_owner = owner_is_field(list_size) ? 0 : 1;
  switch (form) {
    case DeductionForm::kNewFromRevenue:
    case DeductionForm::kNewFromTax:
      // date, kind or social mark, title, owner, amount
      return 5 - without_owner;
    case DeductionForm::kEditor:
    case DeductionForm::kEditorTen: {
      // entry date, revenue day or date, the amounts, the mark or kind, the
      // owner, the remarks
      const int amounts = kind == DeductionKind::kFromTax ? 1 : std::max(amount_rows, 0);
      return 2 + amounts + 3 - without_owner;
    }
  }
  return 0;
}

std::string no_owner_id() { return std::string(6, ' '); }

std::string no_owner_list_name() { return owner_list_name(" Brak "); }

std::string owner_name(std::string_view nazwisko, std::string_view imie1,
                       std::string_view imie2) {
  std::string name(core::alltrim(nazwisko));
  name += ' ';
  name += core::alltrim(imie1);
  name += ' ';
  name += core::alltrim(imie2);
  return name;
}

std::string owner_list_name(std::string_view name) {
  return core::padr(name, kOwnerListNameWidth);
}

std::string owner_column(bool zus_wlas, std::string_view wlasciciel, std::string_view name) {
  const bool shown = zus_wlas && !core::alltrim(wlasciciel).empty();
  return core::padr(shown ? name : std::string_view(), kOwnerColumnWidth);
}

int kind_choice_of(bool zus, bool zdr) { return zus ? 2 : (zdr ? 3 : 1); }

OwnerState marks_of_choice(int choice, OwnerState state) {
  state.zus = choice == 2;
  state.zdr = choice == 3;
  return state;
}

std::optional<std::string> title_after_mark_choice(DeductionForm form, const OwnerState& before,
                                                   const OwnerState& after,
                                                   std::string_view title) {
  if (!core::alltrim(title).empty()) return std::nullopt;
  const bool zus_on = after.zus && !before.zus;
  const bool zdr_on = after.zdr && !before.zdr;
  switch (form) {
    case DeductionForm::kNewFromRevenue:
      if (zus_on) return std::string("Ubezp. spol`eczne");
      if (zdr_on) return std::string("Skl`ad. zdrowotna");
      return std::nullopt;
    case DeductionForm::kNewFromTax:
      if (zus_on) return std::string("odliczenie ZUS");
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<int> health_contribution_owner(int list_size, int owner) {
  if (list_size == 2) return 2;
  if (owner_is_field(list_size) && owner >= 2 && owner <= list_size) return owner;
  return std::nullopt;
}

YearMonth health_contribution_month(int year, int month) {
  if (month <= 1) return YearMonth{year - 1, 12};
  return YearMonth{year, month - 1};
}

core::Decimal health_deduction(const core::Decimal& ubezp_zdr) {
  return core::Decimal::from_units(ubezp_zdr.units() * 5, ubezp_zdr.scale() + 1).round(2);
}

}  // namespace deductions
