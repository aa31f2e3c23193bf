// What the deduction forms show and where: labels, the owner and title
// shown by the rules (emphasis colour or the colour of values set by a
// rule), the F2 hint, and the editors' windows for each layout.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/editor10.h"
#include "deductions/editor8.h"
#include "deductions/new_revenue_deduction.h"
#include "deductions/new_tax_deduction.h"
#include "../support/office_support.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/keyboard.h"

namespace deductions::testing {
namespace {

namespace key = screen::key;
using xtarnvik::ColourSet;
constexpr int E = key::kEnter;


// A text expected at a place, in the 7-bit notation, and the colour of set
// 38 it is shown in (0: not checked).
struct At {
  int row, col;
  std::string text;
  int colour = 0;
};

// F9, a hot key of the test, notes the screen while the form waits.
class Snapshot {
 public:
  explicit Snapshot(Office& o) : o_(o) {
    xtarnvik::SETKEY(o.s().base(), key::kF9,
                     [this](const screen::HotKeyCall&) { cells_ = o_.vt().shown(); });
  }
  void expect(const std::vector<At>& places) {
    ASSERT_TRUE(cells_.has_value()) << "F9 was not read";
    auto& ctx = o_.s().base();
    for (const At& a : places) {
      const std::string text = xmerlo::_P(ctx, a.text);
      std::string shown;
      for (size_t i = 0; i < text.size(); ++i)
        shown += static_cast<char>(cells_->at(a.row, a.col + int(i)).ch);
      EXPECT_EQ(shown, text) << "at " << a.row << "," << a.col;
      if (a.colour != 0) {
        EXPECT_EQ(cells_->at(a.row, a.col).attr, ctx.colour_set(38)[a.colour])
            << "colour at " << a.row << "," << a.col;
      }
    }
  }
  screen::Glyph glyph(int row, int col) const {
    return cells_ ? cells_->at(row, col).glyph : screen::Glyph::kNone;
  }
  bool row_has(int row, std::string_view text) const {
    return cells_ && cells_->row_text(row).find(text) != std::string::npos;
  }

 private:
  Office& o_;
  std::optional<screen::CellBuffer> cells_;
};

void owners(Office& o, int year, int n) {
  o.add_person("000001", "Kowalski", "Jan");
  o.add_person("000002", "Nowak", "Anna");
  for (int i = 1; i <= n; ++i) o.add_owner(year, "00000" + std::to_string(i));
}

const std::string kKowalski = "Kowalski Jan ";

TEST(NewDeductionScreens, LabelsOwnerTitleAndTheF2Hint) {
  struct Case {
    const char* name;
    bool tax_form;
    int owners;
    std::vector<int> keys;  // up to the field where F9 notes the screen
    std::vector<At> shown;
  };
  const std::vector<At> labels = {{9, 10, "Data wpisu:"},
                                  {10, 10, "Czy odliczenie ZUS:"},
                                  {11, 10, "Odliczenie z tytul`u:"},
                                  {12, 10, "Wl`as`ciciel (nazwisko, imie` 1, imie` 2):"},
                                  {14, 10, "Kwota odliczenia:"}};
  const int B = ColourSet::kEmphasis, R = ColourSet::kRule;
  // The title field comes after the mark and paints over the title's
  // colour, so the title is checked for its text; the owner shown by the
  // rule is seen from the title field.
  const std::vector<Case> cases = {
      {"revenue, one owner fixed, health: title filled, F2 hint", false, 1,
       {E, '3', E, E},
       {{13, 13, kKowalski, B}, {11, 31, "Skl`ad. zdrowotna "}, {14, 45, "F2 - Kwota odliczenia", B}}},
      {"revenue, no owner, social: no F2 hint", false, 0, {E, '2', E, E},
       {{13, 13, " Brak ", B}, {11, 31, "Ubezp. spol`eczne"}, {14, 45, std::string(21, ' ')}}},
      {"revenue, two owners: nothing shown before the choice", false, 2, {E, '1', E},
       {{13, 13, std::string(20, ' ')}}},
      {"tax, one owner, ZUS yes: the owner shown", true, 1, {E, 'T', E},
       {{13, 13, kKowalski, B}, {11, 31, "odliczenie ZUS  "}}},
      {"tax, one owner, ZUS no: none", true, 1, {E, 'N', E}, {{13, 13, " Brak ", B}}},
      {"tax, two owners, ZUS no: none by the rule", true, 2, {E, 'N', E},
       {{13, 13, " Brak ", R}}},
      {"tax, two owners, ZUS yes: the choice is left to the owner field", true, 2, {E, 'T', E},
       {{13, 13, std::string(20, ' ')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    owners(o, 2024, c.owners);
    o.add_period(2024, 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.append_blank_entry();
    Snapshot snap(o);
    for (int k : cat({c.keys, {key::kF9, key::kEsc}})) o.vt().add_key(k);
    EXPECT_FALSE(c.tax_form ? ODL_PODAT(o.s()) : ODL_PRZYCH(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    snap.expect(labels);
    snap.expect(c.shown);
    EXPECT_TRUE(snap.row_has(7, c.tax_form ? "Odliczenie od podatku" : "Odliczenie od przychodu"));
  }
}

// F2 is the form's only while the amount of a health contribution is
// edited: in another field, or with another kind, the earlier binding
// answers and the amount stays as typed.
TEST(NewDeductionScreens, F2IsBoundOnlyInTheAmountOfAHealthContribution) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool earlier_called;
    const char* amount;  // the entry's total
  };
  const std::vector<Case> cases = {
      {"social kind", {E, '2', E, E, '5', key::kF2, E}, true, "5.00"},
      {"health kind, F2 in the title", {E, '3', E, key::kF2, E, '5', E}, true, "5.00"},
      {"health kind, F2 in the amount", {E, '3', E, E, '5', key::kF2, E}, false, "209.73"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    owners(o, 2024, 1);
    o.add_health("000001", 2024, 4, "419.46");
    o.add_period(2024, 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.append_blank_entry();
    bool earlier = false;
    xtarnvik::SETKEY(o.s().base(), key::kF2, [&](const screen::HotKeyCall&) { earlier = true; });
    for (int k : c.keys) o.vt().add_key(k);
    ASSERT_TRUE(ODL_PRZYCH(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_EQ(earlier, c.earlier_called);
    EXPECT_EQ(o.area("ZAZIDOV").get_decimal("PRZYCH_1"), dec(c.amount));
  }
}

TEST(EditorScreens, WindowAndRowsOfEachLayout) {
  struct Case {
    const char* name;
    bool ten;
    int year;
    std::vector<int> column_order;
    const char* kind;
    int owners;
    int fields_before_remarks;  // Enter presses up to the remarks field
    int top, bottom;            // the window's rows
    std::vector<At> shown;
  };
  const int B = ColourSet::kEmphasis;
  // With two owners the owner is a field; the remarks field is the last.
  const std::vector<Case> cases = {
      {"seven columns before 2021", false, 2019, {}, "o", 2, 2 + 7 + 2, 4, 21,
       {{6, 7, "Data wpisu:"}, {6, 35, "Data uzyskania przychodu:"}, {6, 63, ".06.2019"},
        {8, 6, "Numer dowodu, na podstawie kto`rego dokonano wpisu:"},
        {9, 25, "ODLICZENIE OD PRZYCHODU", B}, {10, 18, "Kwota przychodu opodatkowana wedl`ug stawki:"},
        {11, 29, " 5.5 %"}, {17, 29, " 6.6 %"}, {18, 4, "Czy odliczenie ZUS:"},
        {19, 4, "Wl`as`ciciel:"}, {20, 4, "Uwagi:"}}},
      {"eight columns in 2021", false, 2021, {}, "o", 2, 2 + 8 + 2, 4, 22,
       {{11, 29, " 7.7 %"}, {18, 29, " 0.0 %"}, {19, 4, "Czy odliczenie ZUS:"}, {21, 4, "Uwagi:"}}},
      {"a deduction from tax, one owner: the owner is shown, not chosen", false, 2019, {}, "z", 1,
       2 + 1 + 1, 4, 21,
       {{9, 25, "ODLICZENIE OD PODATKU", B}, {11, 13, "Kwota odliczenia od podatku:"},
        {18, 4, "Czy odliczenie ZUS:"}, {19, 16, " Brak ", B}}},
      {"ten places", true, 2022, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, "o", 2, 2 + 10 + 2, 2, 22,
       {{4, 7, "Data wpisu:"}, {7, 25, "ODLICZENIE OD PRZYCHODU", B}, {9, 29, " 1.1 %"},
        {18, 29, " 0.0 %"}, {19, 4, "Czy odliczenie ZUS:"}, {20, 4, "Wl`as`ciciel:"},
        {21, 4, "Uwagi:"}}},
      {"eight places", true, 2022, {1, 2, 3, 4, 5, 6, 7, 8}, "o", 2, 2 + 8 + 2, 3, 21,
       {{5, 7, "Data wpisu:"}, {10, 29, " 1.1 %"}, {17, 29, " 8.8 %"}, {18, 4, "Czy odliczenie ZUS:"},
        {20, 4, "Uwagi:"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    o.s().suite.lib.column_order = c.column_order;
    o.s().suite.lib.column_order_valid = !c.column_order.empty();
    // Rate of column k: k.k %, of column 0: 0.0 %.
    for (int k = 0; k <= 9; ++k)
      o.s().suite.lib.current_rates[size_t(k)] = core::Decimal::from_units(k * 11, 1);
    o.s().suite.lib.rates_year = c.year;
    owners(o, c.year, c.owners);
    o.add_period(c.year, 6, {{1, "10.00"}});
    o.browse(c.year, 6);
    o.add_entry(core::Date::from_ymd(c.year, 6, 10), 4, c.kind, {{1, "10.00"}},
                std::string(*c.kind == 'z' ? "ODLICZENIE OD PODATKU" : "ODLICZENIE OD PRZYCHODU"));
    ASSERT_TRUE(o.area("ZAZIDOV").rlock().is_ok());
    Snapshot snap(o);
    for (int k : cat({enters(c.fields_before_remarks), {key::kF9, key::kEsc}})) o.vt().add_key(k);
    EXPECT_FALSE(c.ten ? ED_ODL_NEW(o.s(), c.year) : ED_ODLICZ(o.s(), c.year));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    snap.expect(c.shown);
    EXPECT_EQ(snap.glyph(c.top, 2), screen::Glyph::kDoubleTopLeft);
    EXPECT_EQ(snap.glyph(c.bottom, 75), screen::Glyph::kDoubleBottomRight);
    EXPECT_TRUE(snap.row_has(c.top, "Edycja"));
  }
}

}  // namespace
}  // namespace deductions::testing
