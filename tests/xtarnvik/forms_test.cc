/*
 * Exercises the form building blocks: INC_OPCJE moving between numbered fields by the last key,
 * READ_PAR editing one value under a picture and a validity test, and WYBOR_OP choosing in place
 * among fixed texts or yes/no. A hand-made form then combines them in a field loop. Keys are
 * queued on a VtSession before each call, and results are read from the edited variable, LASTKEY
 * and the captured screens. The form tests also check that hot-key bindings, the status line, the
 * colour set and the screen come back after the form closes.
 */
#include "xtarnvik/forms.h"

#include <gtest/gtest.h>

#include <functional>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;
using core::Date;
using core::Decimal;

// Dereferences the parse result unchecked, so it is only given literals that parse.
Decimal dec(const char* s) { return *Decimal::parse(s); }

// Enter, Down and Tab advance, while Up and Shift+Tab go back but never below field 1. Esc, Ctrl+W
// and PgDn leave. On the last field, Enter leaves in mode 3 but wraps to field 1 in mode 0. Down
// there stays put in mode 3 and wraps in mode 0.
TEST(IncOpcje, MovesByTheLastKey) {
  struct Case {
    int key;
    int field, count, mode;
    bool leave;
    int field_after;
  };
  const std::vector<Case> cases = {
      {key::kEnter, 1, 4, 3, false, 2},   {key::kDown, 2, 4, 3, false, 3},
      {key::kTab, 3, 4, 3, false, 4},     {key::kEnter, 4, 4, 3, true, 4},
      {key::kDown, 4, 4, 3, false, 4},    {key::kUp, 3, 4, 3, false, 2},
      {key::kUp, 1, 4, 3, false, 1},      {key::kShiftTab, 2, 4, 3, false, 1},
      {key::kEsc, 2, 4, 3, true, 2},      {key::kCtrlW, 1, 4, 3, true, 1},
      {key::kPgDn, 3, 4, 3, true, 3},     {key::kEnter, 4, 4, 0, false, 1},
      {key::kDown, 4, 4, 0, false, 1},    {'a', 2, 4, 3, false, 2},
  };
  for (const Case& c : cases) {
    VtSession s;
    // KEYBOARD stuffs the key and INKEY takes it, so LASTKEY is set just as after a real
    // keystroke.
    KEYBOARD(s.ctx, c.key);
    INKEY(s.ctx);
    int field = c.field;
    EXPECT_EQ(INC_OPCJE(s.ctx, field, c.count, c.mode), c.leave) << c.key << " in " << c.field;
    EXPECT_EQ(field, c.field_after) << c.key << " in " << c.field;
  }
}

TEST(ReadPar, EditsOneValueAndLeavesByTheKeyThatEndedIt) {
  struct Case {
    std::vector<int> keys;
    bool accepted;
    int last_key;
    Date value;
  };
  const Date start = Date::from_ymd(2024, 5, 1);
  // Enter, Up and Down all accept and become LASTKEY, so a form can move between fields by them.
  // Typing '0' and '9' overwrites only the day, so Ctrl+W confirms 9 May. The same keys then Esc
  // return false and keep the start date.
  const std::vector<Case> cases = {
      {{key::kEnter}, true, key::kEnter, start},
      {{key::kUp}, true, key::kUp, start},
      {{key::kDown}, true, key::kDown, start},
      {{'0', '9', key::kCtrlW}, true, key::kCtrlW, Date::from_ymd(2024, 5, 9)},
      {{'0', '9', key::kEsc}, false, key::kEsc, start},
      // Blanked: the test "not empty" keeps the cursor in the field.
      {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', key::kEnter, '2', '0', '0', '5', '2', '0', '2', '4', key::kEnter},
       true, key::kEnter, Date::from_ymd(2024, 5, 20)},
  };
  for (const Case& c : cases) {
    VtSession s;
    for (int k : c.keys) s.vt->add_key(k);
    Date d = start;
    // The validator sees the edited value as an xbase::Value and refuses an empty date. Its
    // refusal keeps the cursor in the field, which is why the blanked case needs a second Enter
    // after retyping.
    bool ok = READ_PAR(s.ctx, 9, 22, d, "@D", [](const xbase::Value& v) { return !v.as_date().is_empty(); });
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(LASTKEY(s.ctx), c.last_key);
    EXPECT_EQ(d, c.value);
    EXPECT_EQ(s.vt->keys_left(), 0u);
  }
}

TEST(WyborOp, ChoosesAmongTextsInPlace) {
  // The chosen value is a 1-based index into these texts.
  const std::vector<std::string> items{"     Tak      ", "     Nie      ", " Po zapytaniu "};
  struct Case {
    int start;
    std::vector<int> keys;
    int value;
    int last_key;
  };
  // Right and Left step through the texts with wrap-around (Left from 1 reaches 3), and Space
  // advances (from 3 it wraps to 1). A digit picks by number and a letter by a text's first
  // letter, so 'p' picks " Po zapytaniu ". A start of 0 is out of range and falls back to the
  // first text.
  const std::vector<Case> cases = {
      {1, {key::kEnter}, 1, key::kEnter},
      {1, {key::kRight, key::kEnter}, 2, key::kEnter},
      {1, {key::kLeft, key::kDown}, 3, key::kDown},
      {3, {' ', key::kUp}, 1, key::kUp},
      {2, {'3', key::kCtrlW}, 3, key::kCtrlW},
      {2, {'p', key::kEnter}, 3, key::kEnter},
      {2, {key::kRight, key::kEsc}, 2, key::kEsc},  // Esc keeps the value
      {0, {key::kEnter}, 1, key::kEnter},           // no valid value: the first text
  };
  for (const Case& c : cases) {
    VtSession s;
    for (int k : c.keys) s.vt->add_key(k);
    int value = c.start;
    WYBOR_OP(s.ctx, 10, 35, value, items);
    EXPECT_EQ(value, c.value) << c.start;
    EXPECT_EQ(LASTKEY(s.ctx), c.last_key);
  }
}

TEST(WyborOp, ShowsTheChoiceAtItsPlace) {
  VtSession s;
  // Right moves from Tak to Nie before Enter accepts.
  s.keys({key::kRight, key::kEnter});
  int value = 1;
  WYBOR_OP(s.ctx, 10, 35, value, {"     Tak      ", "     Nie      ", " Po zapytaniu "});
  // at_wait()[0] is the screen at the first wait, with the start value in the active field colour;
  // at_wait()[1] shows the value after Right.
  EXPECT_EQ(s.vt->at_wait()[0].row_text(10).substr(35, 14), "     Tak      ");
  EXPECT_EQ(s.vt->at_wait()[0].at(10, 35).attr, s.ctx.field_colours().active);
  EXPECT_EQ(s.vt->at_wait()[1].row_text(10).substr(35, 14), "     Nie      ");
  // After leaving, the chosen text stays drawn in its place, back in the normal field colour.
  EXPECT_EQ(s.ctx.screen().cells().row_text(10).substr(35, 14), "     Nie      ");
  EXPECT_EQ(s.ctx.screen().cells().at(10, 35).attr, s.ctx.field_colours().normal);
}

// While a choice waits the status line names its keys (a form's own status
// line says only how the form is confirmed); the form's line comes back after.
TEST(WyborOp, TheStatusLineNamesTheKeysWhileTheChoiceWaits) {
  // One choice among texts and one yes/no choice on a bool, both expected to swap the form's
  // status line for their own key list while waiting.
  const std::vector<std::function<void(BaseContext&)>> choices = {
      [](BaseContext& c) {
        int v = 1;
        WYBOR_OP(c, 10, 35, v, {" Raz ", " Dwa "});
      },
      [](BaseContext& c) {
        bool v = false;
        WYBOR_OP(c, 10, 35, v);
      },
  };
  for (size_t i = 0; i < choices.size(); ++i) {
    VtSession s;
    STATLINE(s.ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
    s.keys({key::kEnter});
    choices[i](s.ctx);
    ASSERT_EQ(s.vt->at_wait().size(), 1u) << i;
    // Row 24 is read as the status line.
    const std::string waiting = s.vt->at_wait()[0].row_text(24);
    for (const char* named : {"Spacja", "Prawo/Lewo", "cyfra/litera", "Enter", "Esc"})
      EXPECT_NE(waiting.find(named), std::string::npos) << i << ": " << named << " in " << waiting;
    EXPECT_NE(s.ctx.screen().cells().row_text(24).find("Enter/Ctrl_W-Potwierdzenie"),
              std::string::npos)
        << i;
  }
}

TEST(WyborOp, YesNoOnALogical) {
  struct Case {
    bool start;
    std::vector<int> keys;
    bool value;
  };
  // Space toggles the value, 't' sets yes and 'n' sets no; Esc keeps the start value even after a
  // Space.
  const std::vector<Case> cases = {
      {false, {key::kEnter}, false}, {false, {' ', key::kEnter}, true}, {true, {'n', key::kEnter}, false},
      {false, {'t', key::kEnter}, true}, {true, {' ', key::kEsc}, true},
  };
  for (const Case& c : cases) {
    VtSession s;
    for (int k : c.keys) s.vt->add_key(k);
    bool v = c.start;
    WYBOR_OP(s.ctx, 14, 49, v);
    EXPECT_EQ(v, c.value);
  }
}

// A hand-made form as the deduction forms build it: date, kind, amount, with
// F2 bound only while the amount is edited under the health kind.
struct DeductionForm {
  // date, kind and amount keep their values across passes of the field loop; f2_outside counts the
  // F2 presses handled by the outer binding.
  Date date = Date::from_ymd(2024, 3, 1);
  int kind = 1;
  Decimal amount;
  int f2_outside = 0;
  bool saved = false;

  // Binds F2 to count presses, switches to colour set 38, opens a dialog window and sets the
  // form's status line, then edits the field chosen by opcja until INC_OPCJE says to leave.
  // Teardown undoes the setup in reverse order.
  void run(BaseContext& ctx) {
    SETKEY(ctx, key::kF2, [this](const screen::HotKeyCall&) { ++f2_outside; });
    int old_set = K_SET_ZESTAW(ctx, 38);
    WindowHandle w = _ROZWIN(ctx, kStyleDialog, 7, 8, 15, 72, "Odliczenie od przychodu", 38);
    STATLINE(ctx, "Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja");
    int opcja = 1;
    for (;;) {
      if (opcja == 1) {
        READ_PAR(ctx, 9, 22, date, "@D", [](const xbase::Value& v) { return !v.as_date().is_empty(); });
      } else if (opcja == 2) {
        WYBOR_OP(ctx, 10, 30, kind, {" Nie dotyczy       ", " Skl`adka spol`eczna ", " Skl`adka zdrowotna "});
      } else {
        // F2 is rebound only for the amount field under kind 3. The binding SETKEY returns is
        // restored right after READ_PAR, so F2 in the other fields still reaches the outer
        // binding.
        screen::HotKeyAction before;
        if (kind == 3)
          before = SETKEY(ctx, key::kF2, [this](const screen::HotKeyCall&) { amount = *Decimal::parse("209.73"); });
        READ_PAR(ctx, 14, 28, amount, "9 999 999.99 ");
        if (kind == 3) SETKEY(ctx, key::kF2, before);
      }
      // Mode 3 makes Enter on the last field leave the loop, while Esc and Ctrl+W leave from any
      // field.
      if (INC_OPCJE(ctx, opcja, 3, 3)) break;
    }
    // LASTKEY is the key that made INC_OPCJE leave, so only Esc counts as abandoning.
    saved = LASTKEY(ctx) != key::kEsc;
    STATLINE(ctx, -1);
    ZWIN(ctx, w);
    K_SET_ZESTAW(ctx, old_set);
  }
};

TEST(HandMadeForm, HotKeyFillsTheAmountOnlyInItsFieldAndTheOldBindingComesBack) {
  VtSession s;
  const screen::CellBuffer before = s.ctx.screen().cells();
  // F2 in the date field runs the outer binding and Enter moves on. Right twice turns kind 1 into
  // 3, and Enter moves to the amount. There F2 fills 209.73, and the last Enter on the last field
  // ends the form.
  s.keys({key::kF2, key::kEnter, key::kRight, key::kRight, key::kEnter, key::kF2});
  s.keys({key::kEnter});
  DeductionForm f;
  f.run(s.ctx);
  EXPECT_TRUE(f.saved);
  EXPECT_EQ(f.kind, 3);
  EXPECT_EQ(f.amount, dec("209.73"));
  EXPECT_EQ(f.f2_outside, 1);  // the F2 in the date field ran the earlier binding
  EXPECT_EQ(s.ctx.screen().cells(), before);
  // 'x' follows F2, so INKEY ends on an ordinary key.
  s.keys({key::kF2, 'x'});
  INKEY(s.ctx);
  EXPECT_EQ(f.f2_outside, 2);  // and it is bound again after the form
}

TEST(HandMadeForm, EscInAnyFieldLeavesWithLastKey27) {
  VtSession s;
  // Enter leaves the date, Right shows kind 2, and Esc in the choice keeps kind at 1 and ends the
  // form unsaved.
  s.keys({key::kEnter, key::kRight, key::kEsc});
  DeductionForm f;
  f.run(s.ctx);
  EXPECT_FALSE(f.saved);
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(LASTKEY(s.ctx), key::kEsc);
}

TEST(HandMadeForm, UpReturnsToTheFieldBefore) {
  VtSession s;
  // Up in the kind field returns to the date, where "05" overwrites the day and Enter accepts it.
  // The next Enter keeps kind 1, then '7' in the amount gives 7.00 and Ctrl+W confirms from that
  // field.
  s.keys({key::kEnter, key::kUp, '0', '5', key::kEnter, key::kEnter, '7', key::kCtrlW});
  DeductionForm f;
  f.run(s.ctx);
  EXPECT_TRUE(f.saved);
  EXPECT_EQ(f.date, Date::from_ymd(2024, 3, 5));
  EXPECT_EQ(f.amount, dec("7.00"));
  EXPECT_EQ(LASTKEY(s.ctx), key::kCtrlW);
}

}  // namespace
}  // namespace xtarnvik
