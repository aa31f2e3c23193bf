// The owner rules of the deduction forms: which owner a deduction is stored
// with, what becomes of its social-insurance (`ZUS_WLAS`) and health
// (`ZDR_WLAS`) marks, and how many fields the form has.
//
// The owner lists (`DAJ_WLASCICIELI`) hold the entry for no owner first and
// then one entry per owner of the year, so their size tells the case: 1 = the
// enterprise has no owner, 2 = one owner, 3 or more = several owners. With
// fewer than 3 the owner is not a field of the form: it follows the marks.
// Positions are 1-based as in the lists; position 1 is no owner.
//
// The forms:
//   `ODL_PRZYCH`  new deduction from revenue (kinds none, social, health)
//   `ODL_PODAT`   new deduction from tax (social yes/no)
//   `ED_ODLICZ`   deduction editor of up to eight rate columns
//   `ED_ODL_NEW`  deduction editor of ten rate columns
// An entry is "marked" when it carries the social mark, or, for a deduction
// from revenue, the health mark. A marked entry saved with several owners and
// none chosen loses its marks (the social one in every form: a social
// contribution without its owner would drop out of the owners' monthly
// summary); with one owner it takes that owner; an unmarked entry is saved
// without owner (except in `ODL_PRZYCH`, whose owner is kept as chosen, or
// fixed when there are fewer than two owners). Both editors count the health
// mark, so a health contribution keeps its stored owner in either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace deductions {

enum class DeductionForm { kNewFromRevenue, kNewFromTax, kEditor, kEditorTen };
enum class DeductionKind { kFromRevenue /* "o" */, kFromTax /* "z" */ };

struct OwnerState {
  int owner = 1;     // position in the owner lists; 1 = no owner
  bool zus = false;  // `ZUS_WLAS`
  bool zdr = false;  // `ZDR_WLAS`
  friend bool operator==(const OwnerState&, const OwnerState&) = default;
};

// True when the owner is a field of the form (several owners).
inline bool owner_is_field(int list_size) { return list_size >= 3; }

// The state when a form opens. New deductions start unmarked; `ODL_PRZYCH`
// fixes its owner at once when there are fewer than two owners (position 1
// with none, 2 with one), `ODL_PODAT` starts at 1. The editors start from the
// entry's stored marks and owner: `stored_position` is the position of its
// `WLASCICIEL` in the id list (0 when not there); a position not found, or an
// unmarked entry, starts at 1.
OwnerState owner_on_opening(DeductionForm form, DeductionKind kind, int list_size,
                            int stored_position = 0, bool zus = false, bool zdr = false);

// The owner shown after the user chose the marks (`state` holds the new
// marks): with fewer than 3 list entries the last entry when marked, else 1;
// with several owners 1 when unmarked, unchanged when marked (the owner field
// decides). `ODL_PRZYCH` keeps its owner whatever the marks.
OwnerState owner_after_mark_choice(DeductionForm form, DeductionKind kind, int list_size,
                                   OwnerState state);

// What is stored when the form is saved: the owner position (its id goes to
// `WLASCICIEL`, six blanks for position 1) and the marks.
OwnerState owner_on_saving(DeductionForm form, DeductionKind kind, int list_size,
                           OwnerState state);

// The number of fields the form visits (`il_opcji`). `amount_rows` is the
// number of amount fields of a deduction from revenue in an editor: 7 or 8
// in `ED_ODLICZ`, the valid places of the column order in `ED_ODL_NEW`.
int field_count(DeductionForm form, DeductionKind kind, int list_size, int amount_rows = 0);

// --- Owner lists and the owner column --------------------------------------

inline constexpr int kOwnerListNameWidth = 57;  // `tab_wlasc` elements
inline constexpr int kOwnerColumnWidth = 55;    // `ZUS_WLASC` of the browse
// Element 1 of the lists: six blanks and " Brak " padded to 57.
std::string no_owner_id();
std::string no_owner_list_name();
// `NAZWISKO`, `IMIE1` and `IMIE2`, each trimmed, joined by one blank (an
// empty second given name leaves a trailing blank).
std::string owner_name(std::string_view nazwisko, std::string_view imie1,
                       std::string_view imie2);
// A name as a list element (already converted by `_P`): padded or cut to 57.
std::string owner_list_name(std::string_view name);
// The owner column of a register row: the owner's name (as stored, not
// converted) for an entry marked as the owner's social contribution with an
// owner; 55 blanks otherwise (also when the person was not found: pass an
// empty name).
std::string owner_column(bool zus_wlas, std::string_view wlasciciel, std::string_view name);

// --- Kind chooser of a deduction from revenue -------------------------------

// 1 " Nie dotyczy ", 2 social contribution, 3 health contribution.
int kind_choice_of(bool zus, bool zdr);
// The marks of a choice (anything but 2 or 3 clears both).
OwnerState marks_of_choice(int choice, OwnerState state);

// The title after the marks were chosen: an empty (blank) title is filled
// when a mark has just been switched on: `ODL_PRZYCH` "Ubezp. spol`eczne"
// for the social mark, "Skl`ad. zdrowotna" for the health mark; `ODL_PODAT`
// "odliczenie ZUS". A title that is not blank is never replaced. The texts
// are in the 7-bit notation; the form converts them. nullopt: unchanged.
std::optional<std::string> title_after_mark_choice(DeductionForm form, const OwnerState& before,
                                                   const OwnerState& after,
                                                   std::string_view title);

// --- The owner's health contribution (F2 of `ODL_PRZYCH`) -------------------

// The owner whose contribution F2 proposes: the owner chosen in the form,
// with one owner that owner; nullopt when no owner is chosen (the proposal
// is then 0).
std::optional<int> health_contribution_owner(int list_size, int owner);

struct YearMonth {
  int year = 0;
  int month = 0;
  friend bool operator==(const YearMonth&, const YearMonth&) = default;
};
// The month whose contribution is deducted: the month before the entry's,
// December of the year before for January.
YearMonth health_contribution_month(int year, int month);
// The amount proposed: half of that month's `UBEZP_ZDR`, rounded to two
// decimals.
core::Decimal health_deduction(const core::Decimal& ubezp_zdr);

}  // namespace deductions
