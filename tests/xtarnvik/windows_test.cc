#include "xtarnvik/windows.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

TEST(Windows, FramedDialogWithConvertedTitleAndZwinRestoresTheScreen) {
  VtSession s;
  s.ctx.screen().write(9, 0, std::string(80, 'x'));
  const screen::CellBuffer before = s.ctx.screen().cells();
  WindowHandle h = _ROZWIN(s.ctx, -2, 8, 3, 11, 75, "Uwagi", 38);
  EXPECT_EQ(s.row(8).substr(3, 73), "+" + std::string(32, '=') + " Uwagi " + std::string(32, '=') + "+");
  EXPECT_EQ(s.row(9).substr(2, 75), "x|" + std::string(71, ' ') + "|x");
  const ColourSet& set = s.ctx.colour_set(38);
  EXPECT_EQ(s.ctx.screen().cells().at(9, 4).attr, set[ColourSet::kNormal]);
  EXPECT_EQ(s.ctx.screen().cells().at(8, 3).attr, set[ColourSet::kFrame]);
  EXPECT_EQ(s.ctx.screen().cells().at(8, 4).glyph, screen::Glyph::kDoubleHorizontal);
  ZWIN(s.ctx, h);
  EXPECT_EQ(s.ctx.screen().cells(), before);
  ZWIN(s.ctx, h);  // closed already: nothing happens
  ZWIN(s.ctx, 12345);
  EXPECT_EQ(s.ctx.screen().cells(), before);
}

TEST(Windows, TitleIn7BitNotationIsConvertedAndPaneHasASingleFrame) {
  VtSession s;
  _ROZWIN(s.ctx, -2, 0, 0, 22, 79, "Zamknie`cie miesia`ca", 32);
  // CP852: ę 0xA9, ą 0xA5.
  EXPECT_NE(s.row(0).find(" Zamkni\xA9" "cie miesi\xA5" "ca "), std::string::npos);
  _ROZWIN(s.ctx, 1, 2, 1, 10, 78, std::nullopt, 35);
  EXPECT_EQ(s.ctx.screen().cells().at(2, 1).glyph, screen::Glyph::kTopLeft);
  EXPECT_EQ(s.row(2).substr(1, 78), "+" + std::string(76, '-') + "+");
}

TEST(Windows, NestedWindowsClosedInTurnLeaveTheFirstScreen) {
  VtSession s;
  const screen::CellBuffer before = s.ctx.screen().cells();
  WindowHandle a = _ROZWIN(s.ctx, -2, 5, 5, 15, 60, "A", 38);
  WindowHandle b = KOM4(s.ctx, "przygotowanie danych ...");
  EXPECT_NE(s.row(11).find("przygotowanie danych ..."), std::string::npos);
  ZWIN(s.ctx, b);
  EXPECT_EQ(s.row(11).find("przygotowanie"), std::string::npos);
  EXPECT_NE(s.row(5).find(" A "), std::string::npos);
  ZWIN(s.ctx, a);
  EXPECT_EQ(s.ctx.screen().cells(), before);
}

TEST(StatusLine, MinusOneBringsBackTheLineBefore) {
  VtSession s;
  STATLINE(s.ctx, "F4/Enter-Edycja,Esc/Ctrl_W-Koniec");
  STATLINE(s.ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
  EXPECT_EQ(s.row(24), core::padr("Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja", 80));
  STATLINE(s.ctx, -1);
  EXPECT_EQ(s.row(24), core::padr("F4/Enter-Edycja,Esc/Ctrl_W-Koniec", 80));
  STATLINE(s.ctx, -1);
  EXPECT_EQ(s.row(24), std::string(80, ' '));
  STATLINE(s.ctx, -1);  // nothing left to restore: stays empty
  EXPECT_EQ(s.row(24), std::string(80, ' '));
}

TEST(Colours, SetsAndTheirColours) {
  VtSession s;
  EXPECT_EQ(K_SET_ZESTAW(s.ctx, 35), 38);
  EXPECT_EQ(K_SET_ZESTAW(s.ctx, 38), 35);
  const ColourSet& c38 = s.ctx.colour_set(38);
  const ColourSet& c35 = s.ctx.colour_set(35);
  struct Case {
    const char* what;
    std::function<void()> call;
    screen::Attr expected;
  };
  const std::vector<Case> cases = {
      {"K_NORM()", [&] { K_NORM(s.ctx); }, c38[ColourSet::kNormal]},
      {"K_NORM(-1, 35)", [&] { K_NORM(s.ctx, -1, 35); }, c35[ColourSet::kNormal]},
      {"K_BOLD(0, 38)", [&] { K_BOLD(s.ctx, 0, 38); }, c38[ColourSet::kEmphasis]},
      {"K_BOLD(38)", [&] { K_BOLD(s.ctx, 38); }, c38[ColourSet::kEmphasis]},
      {"K_SET_KOLOR(0, 38, 5)", [&] { K_SET_KOLOR(s.ctx, 0, 38, 5); }, c38[ColourSet::kRule]},
  };
  for (const Case& c : cases) {
    c.call();
    SAY(s.ctx, 3, 0, "x");
    EXPECT_EQ(s.ctx.screen().cells().at(3, 0).attr, c.expected) << c.what;
  }
  EXPECT_NE(c38[ColourSet::kNormal], c38[ColourSet::kEmphasis]);
  EXPECT_NE(c38[ColourSet::kRule], c38[ColourSet::kNormal]);
}

TEST(Colours, PatternFillsWindowsOpenedAfterIt) {
  VtSession s;
  EXPECT_EQ(DAJ_WZORZEC(s.ctx, std::nullopt, "."), "");
  _ROZWIN(s.ctx, 0, 1, 1, 2, 4, std::nullopt, 38);
  EXPECT_EQ(s.row(1).substr(1, 4), "....");
  EXPECT_EQ(DAJ_WZORZEC(s.ctx, std::nullopt, ""), ".");
  _ROZWIN(s.ctx, 0, 1, 1, 2, 4, std::nullopt, 38);
  EXPECT_EQ(s.row(1).substr(1, 4), "    ");
}

TEST(Colours, SayConvertsAndLeavesTheOutputPosition) {
  VtSession s;
  SAY(s.ctx, 10, 15, "Zaokra`glac` podatek: ");
  EXPECT_EQ(s.ctx.screen().row(), 10);
  EXPECT_EQ(s.ctx.screen().col(), 35);  // the field of the parameters screen
}

}  // namespace
}  // namespace xtarnvik
