#include "deductions/owners_rules.h"

#include <gtest/gtest.h>

namespace deductions {
namespace {

using F = DeductionForm;
constexpr DeductionKind O = DeductionKind::kFromRevenue;
constexpr DeductionKind Z = DeductionKind::kFromTax;

// list sizes: 1 = no owner, 2 = one owner, 4 = three owners
struct SaveCase {
  F form;
  DeductionKind kind;
  int list_size;
  OwnerState before;  // owner position and marks as the form ends
  OwnerState saved;   // what is written
  int rows;           // amount rows of an editor
  int fields;
};

TEST(OwnerRules, SavedOwnerMarksAndFieldCount) {
  const SaveCase cases[] = {
      // New deduction from revenue: the owner is fixed below two owners.
      {F::kNewFromRevenue, O, 1, {1, false, false}, {1, false, false}, 0, 4},
      {F::kNewFromRevenue, O, 1, {1, true, false}, {1, true, false}, 0, 4},
      {F::kNewFromRevenue, O, 2, {2, false, false}, {2, false, false}, 0, 4},
      {F::kNewFromRevenue, O, 2, {2, false, true}, {2, false, true}, 0, 4},
      {F::kNewFromRevenue, O, 4, {1, true, false}, {1, false, false}, 0, 5},  // social, no owner
      {F::kNewFromRevenue, O, 4, {3, true, false}, {3, true, false}, 0, 5},
      {F::kNewFromRevenue, O, 4, {1, false, true}, {1, false, true}, 0, 5},
      {F::kNewFromRevenue, O, 4, {2, false, false}, {2, false, false}, 0, 5},
      // New deduction from tax.
      {F::kNewFromTax, Z, 1, {1, true, false}, {1, true, false}, 0, 4},
      {F::kNewFromTax, Z, 2, {1, true, false}, {2, true, false}, 0, 4},
      {F::kNewFromTax, Z, 2, {2, false, false}, {1, false, false}, 0, 4},
      {F::kNewFromTax, Z, 4, {1, true, false}, {1, false, false}, 0, 5},
      {F::kNewFromTax, Z, 4, {3, true, false}, {3, true, false}, 0, 5},
      {F::kNewFromTax, Z, 4, {3, false, false}, {1, false, false}, 0, 5},
      // Editor of up to eight columns: the health mark counts, never written.
      {F::kEditor, O, 4, {3, false, true}, {3, false, true}, 7, 12},
      {F::kEditor, O, 4, {1, false, true}, {1, false, true}, 8, 13},
      {F::kEditor, O, 4, {1, true, false}, {1, false, false}, 7, 12},
      {F::kEditor, O, 4, {2, false, false}, {1, false, false}, 7, 12},
      {F::kEditor, O, 2, {1, false, true}, {2, false, true}, 7, 11},
      {F::kEditor, O, 2, {2, false, false}, {1, false, false}, 8, 12},
      {F::kEditor, O, 1, {1, true, false}, {1, true, false}, 7, 11},
      {F::kEditor, Z, 4, {2, false, false}, {1, false, false}, 0, 6},
      {F::kEditor, Z, 2, {1, true, false}, {2, true, false}, 0, 5},
      // Ten-column editor: either mark counts and both are cleared together.
      {F::kEditorTen, O, 4, {1, false, true}, {1, false, false}, 10, 15},
      {F::kEditorTen, O, 4, {3, false, true}, {3, false, true}, 10, 15},
      {F::kEditorTen, O, 4, {1, true, false}, {1, false, false}, 3, 8},
      {F::kEditorTen, O, 2, {1, false, true}, {2, false, true}, 10, 14},
      {F::kEditorTen, O, 4, {3, false, false}, {1, false, false}, 10, 15},
      {F::kEditorTen, Z, 4, {1, true, false}, {1, false, false}, 0, 6},
      {F::kEditorTen, Z, 1, {1, true, false}, {1, true, false}, 0, 5},
  };
  int row = 0;
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(row++);
    const OwnerState saved = owner_on_saving(c.form, c.kind, c.list_size, c.before);
    EXPECT_EQ(saved.owner, c.saved.owner);
    EXPECT_EQ(saved.zus, c.saved.zus);
    EXPECT_EQ(saved.zdr, c.saved.zdr);
    EXPECT_EQ(field_count(c.form, c.kind, c.list_size, c.rows), c.fields);
  }
}

TEST(OwnerRules, OwnerOnOpening) {
  // New forms.
  EXPECT_EQ(owner_on_opening(F::kNewFromRevenue, O, 1).owner, 1);
  EXPECT_EQ(owner_on_opening(F::kNewFromRevenue, O, 2).owner, 2);
  EXPECT_EQ(owner_on_opening(F::kNewFromRevenue, O, 5).owner, 1);
  EXPECT_EQ(owner_on_opening(F::kNewFromTax, Z, 2), (OwnerState{1, false, false}));
  // Editors: the stored owner when it is listed and the entry is marked.
  for (F form : {F::kEditor, F::kEditorTen}) {
    EXPECT_EQ(owner_on_opening(form, O, 4, 3, false, true), (OwnerState{3, false, true}));
    EXPECT_EQ(owner_on_opening(form, O, 4, 3, true, false), (OwnerState{3, true, false}));
    EXPECT_EQ(owner_on_opening(form, O, 4, 3, false, false).owner, 1);  // unmarked
    EXPECT_EQ(owner_on_opening(form, O, 4, 0, true, false).owner, 1);   // no longer an owner
    EXPECT_EQ(owner_on_opening(form, Z, 4, 2, true, false).owner, 2);
  }
}

TEST(OwnerRules, OwnerShownAfterTheMarksAreChosen) {
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromTax, Z, 2, {1, true, false}).owner, 2);
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromTax, Z, 2, {2, false, false}).owner, 1);
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromTax, Z, 1, {1, true, false}).owner, 1);
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromTax, Z, 4, {3, true, false}).owner, 3);
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromTax, Z, 4, {3, false, false}).owner, 1);
  EXPECT_EQ(owner_after_mark_choice(F::kEditorTen, O, 4, {3, false, true}).owner, 3);
  EXPECT_EQ(owner_after_mark_choice(F::kEditorTen, O, 4, {3, false, false}).owner, 1);
  EXPECT_EQ(owner_after_mark_choice(F::kEditor, O, 2, {1, false, true}).owner, 2);
  // The new deduction from revenue keeps its owner whatever the kind.
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromRevenue, O, 2, {2, false, false}).owner, 2);
  EXPECT_EQ(owner_after_mark_choice(F::kNewFromRevenue, O, 4, {3, false, false}).owner, 3);
}

TEST(KindChooser, MarksAndPreselection) {
  EXPECT_EQ(kind_choice_of(false, false), 1);
  EXPECT_EQ(kind_choice_of(true, false), 2);
  EXPECT_EQ(kind_choice_of(false, true), 3);
  EXPECT_EQ(marks_of_choice(2, {3, false, true}), (OwnerState{3, true, false}));
  EXPECT_EQ(marks_of_choice(3, {3, true, false}), (OwnerState{3, false, true}));
  EXPECT_EQ(marks_of_choice(1, {3, true, false}), (OwnerState{3, false, false}));
}

TEST(KindChooser, TitleFilledOnlyWhenBlankAndAMarkIsSwitchedOn) {
  const OwnerState none{1, false, false}, social{1, true, false}, health{1, false, true};
  const std::string blank(16, ' ');
  EXPECT_EQ(title_after_mark_choice(F::kNewFromRevenue, none, social, blank),
            "Ubezp. spol`eczne");
  EXPECT_EQ(title_after_mark_choice(F::kNewFromRevenue, social, health, blank),
            "Skl`ad. zdrowotna");
  EXPECT_EQ(title_after_mark_choice(F::kNewFromRevenue, social, health, "Ubezp. spol`eczne"),
            std::nullopt);
  EXPECT_EQ(title_after_mark_choice(F::kNewFromRevenue, health, health, blank), std::nullopt);
  EXPECT_EQ(title_after_mark_choice(F::kNewFromRevenue, social, none, blank), std::nullopt);
  EXPECT_EQ(title_after_mark_choice(F::kNewFromTax, none, social, blank), "odliczenie ZUS");
  EXPECT_EQ(title_after_mark_choice(F::kNewFromTax, social, social, blank), std::nullopt);
  EXPECT_EQ(title_after_mark_choice(F::kNewFromTax, none, social, "czynsz"), std::nullopt);
}

TEST(HealthContribution, OwnerMonthAndAmount) {
  EXPECT_EQ(health_contribution_owner(2, 1), 2);  // the only owner
  EXPECT_EQ(health_contribution_owner(4, 3), 3);
  EXPECT_EQ(health_contribution_owner(4, 1), std::nullopt);
  EXPECT_EQ(health_contribution_owner(1, 1), std::nullopt);
  EXPECT_EQ(health_contribution_month(2024, 3), (YearMonth{2024, 2}));
  EXPECT_EQ(health_contribution_month(2024, 1), (YearMonth{2023, 12}));
  EXPECT_EQ(health_deduction(*core::Decimal::parse("419.46")), *core::Decimal::parse("209.73"));
  EXPECT_EQ(health_deduction(*core::Decimal::parse("0.05")), *core::Decimal::parse("0.03"));
}

TEST(OwnerNames, ListElementsAndBrowseColumn) {
  EXPECT_EQ(owner_name(" Kowalski ", "Jan  ", ""), "Kowalski Jan ");
  EXPECT_EQ(owner_name("Nowak", "Anna", "Maria"), "Nowak Anna Maria");
  EXPECT_EQ(owner_list_name("Nowak Anna Maria"), "Nowak Anna Maria" + std::string(41, ' '));
  EXPECT_EQ(owner_list_name(std::string(60, 'x')), std::string(57, 'x'));
  EXPECT_EQ(no_owner_list_name(), " Brak " + std::string(51, ' '));
  EXPECT_EQ(no_owner_id(), "      ");
  EXPECT_EQ(owner_column(true, "000012", std::string(60, 'y')), std::string(55, 'y'));
  EXPECT_EQ(owner_column(true, "000012", "Nowak Anna"), "Nowak Anna" + std::string(45, ' '));
  EXPECT_EQ(owner_column(false, "000012", "Nowak Anna"), std::string(55, ' '));
  EXPECT_EQ(owner_column(true, "      ", "Nowak Anna"), std::string(55, ' '));
}

}  // namespace
}  // namespace deductions
