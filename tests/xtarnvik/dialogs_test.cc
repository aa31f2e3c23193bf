/*
 * Checks the message box KOM3, the yes/no question DECYZJA and how each listed dialog reacts to a
 * closed terminal. Each dialog runs against a VtSession whose virtual terminal plays a queued key
 * script. Each test queues keys first, then calls the dialog. It then inspects at_wait(), the
 * screens captured each time the dialog waited for a key, and the live screen afterwards. A fresh
 * VtSession per case keeps scripts, hot keys and status lines from carrying over between cases,
 * and keys_left() of zero proves a dialog read exactly the keys it was given.
 */
#include "xtarnvik/dialogs.h"

#include <gtest/gtest.h>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "../support/box_text.h"
#include "vt_support.h"
#include "xtarnvik/forms.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/menu.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/viewer.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

// Each case gives the input lines, the box size passed to KOM3 and the texts expected on screen. A
// size of 0 selects the one-string overload. The backquote-marked letters of the input appear
// converted in the expected texts.
TEST(Kom3, ShowsConvertedLinesUntilAKeyAndRestoresTheScreen) {
  struct Case {
    std::vector<std::string> lines;
    int size;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{"Ewidencja zazido`vu zostal`a zamknie`ta !"}, 3, {"Ewidencja zazid\xA2vu zosta\x88" "a zamkni\xA9ta !"}},
      {{"Brak zdefiniowanych stawek zazido`vu w module STROMIK",
        "lub brak okres`lenia stawek aktywnych w opccji PARAMETRY!"},
       7,
       {"Brak zdefiniowanych stawek zazid\xA2vu w module STROMIK",
        "lub brak okre\x98lenia stawek aktywnych w opccji PARAMETRY!"}},
      {{"Usuwanie"}, 0, {"Usuwanie"}},
  };
  for (const Case& c : cases) {
    VtSession s;
    // Captured before the dialog, so the final comparison proves KOM3 restored every cell it drew
    // over.
    const screen::CellBuffer before = s.ctx.screen().cells();
    s.vt->add_key('x');
    if (c.size == 0) KOM3(s.ctx, c.lines[0]);
    else KOM3(s.ctx, c.lines, 0, 0, c.size);
    // One captured wait means KOM3 waited for a single key; the scripted 'x' ends it and becomes
    // LASTKEY.
    ASSERT_EQ(s.vt->at_wait().size(), 1u);
    const std::string shown = all_text(s.vt->at_wait()[0]);
    for (const std::string& l : c.shown) EXPECT_NE(shown.find(l), std::string::npos) << l;
    EXPECT_EQ(LASTKEY(s.ctx), 'x');
    EXPECT_EQ(s.ctx.screen().cells(), before);
  }
}

// A line wider than the widest box goes on over the next lines, broken
// after a separator or a blank: a long path and a system's error text are
// shown whole, and a line that fits is shown as it is.
TEST(Kom3, ALongLineGoesOnOverTheNextLinesWhole) {
  // The 50 'k' characters make the path far wider than any box, so it must wrap; "ZAZIDOV.CFG"
  // after the last separator is what a later check expects to stay unbroken.
  const std::string path = "/home/ksiegowa/biuro/" + std::string(50, 'k') + "/ZAZIDOV.CFG";
  const std::vector<std::string> lines = {
      "Nie mox`na odczytac` ustawien` biura:", path + ": Is a directory",
      "Operacja jest wstrzymana, bo plik ustawien biura nie daje sie odczytac, a blokada moze w nim byc."};
  VtSession s;
  s.vt->add_key(key::kEnter);
  KOM3(s.ctx, lines, 0, 0, 7);
  ASSERT_EQ(s.vt->at_wait().size(), 1u);
  const screen::CellBuffer& shown = s.vt->at_wait()[0];
  using testing_support::without_blanks;
  // Blanks are removed from both the box text and the searched strings, so a line split over rows
  // still matches as one despite the padding and frame spacing between the rows.
  const std::string text = without_blanks(testing_support::box_text(shown));
  EXPECT_NE(text.find(without_blanks(path + ": Is a directory")), std::string::npos) << text;
  EXPECT_NE(text.find(without_blanks(lines[2])), std::string::npos) << text;
  // The path is broken after a separator: its file's name stays on one line.
  EXPECT_NE(all_text(shown).find("ZAZIDOV.CFG: Is a directory"), std::string::npos);
  EXPECT_NE(all_text(shown).find("Nie mo\xBEna odczyta\x86 ustawie\xE4 biura:"), std::string::npos);
}

// KEYBOARD(0) stuffs a zero key ahead of the script; KOM3 must pass over it and wait for Enter, so
// LASTKEY is Enter and no key is left over.
TEST(Kom3, AStuffedZeroDoesNotAcknowledge) {
  VtSession s;
  KEYBOARD(s.ctx, 0);
  s.vt->add_key(key::kEnter);
  KOM3(s.ctx, "tekst", 0, 0, 3);
  EXPECT_EQ(LASTKEY(s.ctx), key::kEnter);
  EXPECT_EQ(s.vt->keys_left(), 0u);
}

// Each case sets the preselected answer, a key script and the expected result. Enter takes the
// current selection, Left, Right and Tab move it, and Tab twice comes back to the start. 'n'
// answers no at once, 'T' or 'y' answer yes, and Esc answers no.
TEST(Decyzja, AnswersByKeyScript) {
  struct Case {
    bool yes_default;
    std::vector<int> keys;
    bool answer;
  };
  const std::vector<Case> cases = {
      {true, {key::kEnter}, true},
      {false, {key::kEnter}, false},
      {false, {key::kLeft, key::kEnter}, true},
      {true, {key::kRight, key::kEnter}, false},
      {true, {key::kTab, key::kTab, key::kEnter}, true},
      {true, {'n'}, false},
      {false, {'T'}, true},
      {false, {'y'}, true},
      {true, {key::kEsc}, false},
      {true, {'q', key::kF2, key::kEnter}, true},  // other keys change nothing
  };
  for (const Case& c : cases) {
    VtSession s;
    for (int k : c.keys) s.vt->add_key(k);
    EXPECT_EQ(DECYZJA(s.ctx, c.yes_default, "Czy kontynuowac` ?"), c.answer);
    // No key left over shows the question stopped at the key that decided it rather than reading
    // further.
    EXPECT_EQ(s.vt->keys_left(), 0u);
  }
}

TEST(Decyzja, ShowsQuestionNoteAndThePreselectedAnswer) {
  VtSession s;
  s.vt->add_key(key::kEsc);
  const screen::CellBuffer before = s.ctx.screen().cells();
  // The note lines passed after the two zero positions are shown with the question; the " " line
  // is a blank spacer.
  DECYZJA(s.ctx, false, "Czy usuna`c` zapisy starsze, nix` Marzec  2024 ?", 0, 0,
          std::vector<std::string>{"UWAGA: Usunie`cie zapiso`w ewidencji zazido`vu jest nieodwracalne !", " ",
                                   "W lokalnej sieci komputerowej podczas przetwarzania"});
  const screen::CellBuffer& shown = s.vt->at_wait()[0];
  const std::string text = all_text(shown);
  EXPECT_NE(text.find("Czy usun\xA5\x86 zapisy starsze, ni\xBE Marzec  2024 ?"), std::string::npos);
  EXPECT_NE(text.find("UWAGA: Usuni\xA9" "cie zapis\xA2w"), std::string::npos);
  EXPECT_NE(text.find("W lokalnej sieci komputerowej"), std::string::npos);
  // " Nie " is highlighted, " Tak " is not.
  int row = -1, col_tak = -1, col_nie = -1;
  // Scans every row for one holding both buttons; if several do, the last one found wins.
  for (int r = 0; r < screen::kRows; ++r) {
    std::string t = shown.row_text(r);
    if (t.find(" Tak ") != std::string::npos && t.find(" Nie ") != std::string::npos) {
      row = r;
      col_tak = static_cast<int>(t.find(" Tak "));
      col_nie = static_cast<int>(t.find(" Nie "));
    }
  }
  ASSERT_GE(row, 0);
  // The preselected " Nie " is expected in the active attribute of colour set 38 and " Tak " in
  // its normal one.
  const ColourSet& set = s.ctx.colour_set(38);
  EXPECT_EQ(shown.at(row, col_nie).attr, set[ColourSet::kActive]);
  EXPECT_EQ(shown.at(row, col_tak).attr, set[ColourSet::kNormal]);
  EXPECT_EQ(s.ctx.screen().cells(), before);
}

// The status line of the screen below is not shown while the question
// waits, and comes back after it.
TEST(Decyzja, TheStatusLineTellsTheKeysOfTheQuestion) {
  VtSession s;
  STATLINE(s.ctx, "F4/Enter-Edycja,Ins-Dodaj,Del-Kasuj");
  // Remembered to prove the question's own status line replaces it only while the question waits.
  const std::string below = s.ctx.screen().cells().row_text(screen::kRows - 1);
  s.vt->add_key(key::kEnter);
  DECYZJA(s.ctx, false, "Czy usunac` pozycje ?");
  const std::string asked = s.vt->at_wait()[0].row_text(screen::kRows - 1);
  EXPECT_EQ(asked.find("Ins-Dodaj"), std::string::npos) << asked;
  EXPECT_NE(asked.find("T-Tak,N-Nie"), std::string::npos) << asked;
  EXPECT_EQ(s.ctx.screen().cells().row_text(screen::kRows - 1), below);
}

// The Alt+F7 hot key fires during the wait and does not count as an answer, so the following Enter
// still takes the preselected yes.
TEST(Decyzja, HotKeyRunsWhileTheQuestionWaits) {
  VtSession s;
  int fired = 0;
  SETKEY(s.ctx, key::kAltF7, [&](const screen::HotKeyCall&) { ++fired; });
  s.vt->add_keys({key::kAltF7, key::kEnter});
  EXPECT_TRUE(DECYZJA(s.ctx, true, "Czy drukowac` polecenie przelewu ?"));
  EXPECT_EQ(fired, 1);
}

// A terminal that is closed answers every wait with its close request. Each
// dialog must leave on it as on Esc, with LASTKEY() 27 so that a caller that
// tests for Esc abandons: a dialog that waited again would read past the
// script's single key and fail here.
TEST(TerminalClose, EveryDialogLeavesAsAfterEsc) {
  struct Case {
    const char* name;
    std::function<bool(BaseContext&)> left_as_after_esc;
  };
  // Each lambda returns true only when the dialog gave its after-Esc result. MENU must return 0
  // and DECYZJA false. WYB_OKRESU and READ_PAR must return false with their value untouched,
  // WYBOR_OP must keep its value, and the viewer just has to return.
  const std::vector<Case> cases = {
      {"MENU", [](BaseContext& c) { return MENU(c, {"Przychody", "Koszty"}) == 0; }},
      {"MENU 11", [](BaseContext& c) {
         return MENU(c, {"Tak", "Nie"}, 5, 10, 1, kNil, kNil, kNil, kNil, -2, kNil, "Wybierz") == 0;
       }},
      {"DECYZJA", [](BaseContext& c) { return !DECYZJA(c, true, "Czy kontynuowac` ?"); }},
      {"WYB_OKRESU", [](BaseContext& c) {
         Okres p = Okres::of(3, 2024);
         return !WYB_OKRESU(c, 0, 0, p, true) && p == Okres::of(3, 2024);
       }},
      {"READ_PAR", [](BaseContext& c) {
         core::Decimal v = core::Decimal::from_int(12);
         return !READ_PAR(c, 3, 3, v, "99999") && v == core::Decimal::from_int(12);
       }},
      {"WYBOR_OP", [](BaseContext& c) {
         int v = 2;
         WYBOR_OP(c, 3, 3, v, {"Raz", "Dwa", "Trzy"});
         return v == 2;
       }},
      {"viewer", [](BaseContext& c) {
         view_lines(c, {"linia"}, "Podglad");
         return true;
       }},
  };
  for (const Case& c : cases) {
    VtSession s;
    s.vt->add_key(key::kWindowClose);
    // kWindowClose is the only scripted key, so a dialog that waited a second time would find the
    // script empty.
    EXPECT_TRUE(c.left_as_after_esc(s.ctx)) << c.name;
    EXPECT_EQ(LASTKEY(s.ctx), key::kEsc) << c.name;
  }
}

}  // namespace
}  // namespace xtarnvik
