#include "xtarnvik/menu.h"

#include <gtest/gtest.h>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

const std::vector<std::string> kAddMenu = {
    "        Przycho`d         ", " Odliczenie od przychodu ", "     Nalex`ny podatek     ",
    " Odliczenie od podatku   ", " Podatek po odliczeniach "};

TEST(Menu, ChoicesByKeyScript) {
  struct Case {
    const char* name;
    int selected;
    std::vector<int> keys;
    int result;
  };
  const std::vector<Case> cases = {
      {"enter takes the preselected item", 1, {key::kEnter}, 1},
      {"preselection", 3, {key::kEnter}, 3},
      {"down twice", 1, {key::kDown, key::kDown, key::kEnter}, 3},
      {"up from the first wraps to the last", 1, {key::kUp, key::kEnter}, 5},
      {"down from the last wraps to the first", 5, {key::kDown, key::kEnter}, 1},
      {"end and home", 2, {key::kEnd, key::kEnter}, 5},
      {"esc is 0", 2, {key::kDown, key::kEsc}, 0},
      {"a letter of one item chooses it", 1, {'n'}, 3},
      {"a letter of two items moves to the next one", 1, {'o', 'o', key::kEnter}, 4},
      {"preselection out of range starts at the first", 9, {key::kEnter}, 1},
  };
  for (const Case& c : cases) {
    VtSession s;
    for (int k : c.keys) s.vt->add_key(k);
    const screen::CellBuffer before = s.ctx.screen().cells();
    EXPECT_EQ(MENU(s.ctx, kAddMenu, std::nullopt, std::nullopt, c.selected), c.result) << c.name;
    EXPECT_EQ(s.vt->keys_left(), 0u) << c.name;
    EXPECT_EQ(s.ctx.screen().cells(), before) << c.name;
  }
}

TEST(Menu, ElevenArgumentsDrawAFramedTitledWindowWithTheBar) {
  VtSession s;
  s.vt->add_keys({key::kDown, key::kEnter});
  int r = MENU(s.ctx, kAddMenu, kNil, kNil, 1, kNil, kNil, kNil, kNil, -2, kNil, "Wybierz");
  EXPECT_EQ(r, 2);
  const screen::CellBuffer& first = s.vt->at_wait()[0];
  int title_row = -1;
  for (int row = 0; row < screen::kRows; ++row)
    if (first.row_text(row).find(" Wybierz ") != std::string::npos) title_row = row;
  ASSERT_GE(title_row, 0);
  const int col = static_cast<int>(first.row_text(title_row + 1).find("        Przych"));
  ASSERT_GT(col, 0);
  EXPECT_EQ(first.at(title_row, col - 1).glyph, screen::Glyph::kDoubleTopLeft);
  // The item converted: ó is 0xA2 in CP852.
  EXPECT_EQ(first.row_text(title_row + 1).substr(col, 25), "        Przych\xA2" "d         ");
  const ColourSet& set = s.ctx.colour_set(38);
  EXPECT_EQ(first.at(title_row + 1, col).attr, set[ColourSet::kActive]);
  EXPECT_EQ(first.at(title_row + 2, col).attr, set[ColourSet::kNormal]);
  const screen::CellBuffer& second = s.vt->at_wait()[1];
  EXPECT_EQ(second.at(title_row + 2, col).attr, set[ColourSet::kActive]);
}

TEST(Menu, PlacedAtTheGivenRowAndColumn) {
  VtSession s;
  s.vt->add_key(key::kEsc);
  MENU(s.ctx, {"  I kwartal ", " II kwartal "}, 4, 10, 1);
  const screen::CellBuffer& shown = s.vt->at_wait()[0];
  EXPECT_EQ(shown.at(4, 10).glyph, screen::Glyph::kTopLeft);
  EXPECT_EQ(shown.row_text(5).substr(11, 12), "  I kwartal ");
}

}  // namespace
}  // namespace xtarnvik
