#include "screen/screen.h"

#include <gtest/gtest.h>

#include "screen/cell_buffer.h"
#include "screen/virtual_terminal.h"

namespace screen {
namespace {

TEST(CellBuffer, WriteClipsAtTheRightEdgeAndReportsTheNextColumn) {
  CellBuffer b;
  EXPECT_EQ(b.write(3, 76, "abcdef", 0x1F), 82);
  EXPECT_EQ(b.row_text(3).substr(76), "abcd");
  EXPECT_EQ(b.at(3, 79).attr, 0x1F);
  b.write(-1, 0, "x", 0x07);  // outside: ignored
  b.write(25, 0, "x", 0x07);
  EXPECT_EQ(b.row_text(0), std::string(80, ' '));
}

TEST(CellBuffer, SaveAndRestoreBringBackCellsAndColours) {
  CellBuffer b;
  b.write(5, 10, "under", 0x17);
  Region saved = b.save(4, 8, 6, 20);
  b.fill(0, 0, 24, 79, '#', 0x4F);
  b.restore(saved);
  EXPECT_EQ(b.row_text(5).substr(10, 5), "under");
  EXPECT_EQ(b.at(5, 10).attr, 0x17);
  EXPECT_EQ(b.at(5, 21).ch, '#');  // outside the region stays as drawn
  EXPECT_EQ(b.at(3, 10).ch, '#');
}

TEST(CellBuffer, FramesAreGlyphsIndependentOfTheCodePage) {
  CellBuffer b;
  b.frame(1, 1, 3, 5, FrameStyle::kSingle, 0x07);
  EXPECT_EQ(b.row_text(1).substr(1, 5), "+---+");
  EXPECT_EQ(b.row_text(2).substr(1, 5), "|   |");
  EXPECT_EQ(b.at(1, 1).glyph, Glyph::kTopLeft);
  EXPECT_EQ(glyph_unicode(b.at(3, 5).glyph), U'┘');
  EXPECT_EQ(glyph_from_cp852(0xB3), Glyph::kVertical);
  EXPECT_EQ(glyph_from_cp852(0xC2), Glyph::kTeeDown);
  EXPECT_EQ(glyph_from_cp852('a'), Glyph::kNone);
}

struct Fixture {
  VirtualTerminal* vt = new VirtualTerminal();
  Screen s{std::unique_ptr<Backend>(vt), core::CodePage::kCp852};
};

TEST(Keyboard, StuffedKeysComeBeforeTypedOnesAndSetLastKey) {
  Fixture f;
  f.vt->add_keys({key::kEnter, key::kEsc});
  f.s.stuff(key::kHome);
  f.s.stuff("ab");
  EXPECT_EQ(f.s.inkey(), key::kHome);
  EXPECT_EQ(f.s.inkey(), 'a');
  EXPECT_EQ(f.s.inkey(), 'b');
  EXPECT_EQ(f.s.inkey(), key::kEnter);
  EXPECT_EQ(f.s.last_key(), key::kEnter);
  f.s.stuff(0);
  EXPECT_EQ(f.s.inkey(), 0);  // a stuffed CHR(0) is read as key 0
  EXPECT_EQ(f.s.last_key(), 0);
  EXPECT_EQ(f.s.inkey(), key::kEsc);
  EXPECT_EQ(f.s.inkey(false), key::kNone);  // a poll does not wait
  EXPECT_THROW(f.s.inkey(true), ScriptExhausted);
}

TEST(Keyboard, ClearDropsStuffedKeys) {
  Fixture f;
  f.s.stuff(key::kF4);
  f.s.stuff(key::kF6);
  f.s.clear_keyboard();
  f.vt->add_key('x');
  EXPECT_EQ(f.s.inkey(), 'x');
}

TEST(HotKeys, FireInsideAWaitWhichThenGoesOn) {
  Fixture f;
  std::vector<HotKeyCall> calls;
  f.s.read_context().procedure = "RYCZ_EWI";
  f.s.read_context().variable = "liczba";
  EXPECT_FALSE(f.s.set_key(key::kAltF7, [&](const HotKeyCall& c) { calls.push_back(c); }));
  f.vt->add_keys({key::kAltF7, 'q'});
  EXPECT_EQ(f.s.inkey(), 'q');
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].key, key::kAltF7);
  EXPECT_EQ(calls[0].procedure, "RYCZ_EWI");
  EXPECT_EQ(calls[0].variable, "liczba");
}

TEST(HotKeys, SetKeyReturnsThePreviousActionWhichRestoresIt) {
  Fixture f;
  int first = 0, second = 0;
  f.s.set_key(key::kF2, [&](const HotKeyCall&) { ++first; });
  HotKeyAction old = f.s.set_key(key::kF2, [&](const HotKeyCall&) { ++second; });
  ASSERT_TRUE(old);
  f.vt->add_keys({key::kF2, 'a'});
  f.s.inkey();
  f.s.set_key(key::kF2, old);
  f.vt->add_keys({key::kF2, 'b'});
  f.s.inkey();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  f.s.set_key(key::kF2, {});  // unbound: F2 is an ordinary key again
  f.vt->add_key(key::kF2);
  EXPECT_EQ(f.s.inkey(), key::kF2);
}

TEST(HotKeys, AnActionWaitingForKeysSeesItsOwnKeyAsAnOrdinaryKey) {
  Fixture f;
  int inner = 0;
  f.s.set_key(key::kF2, [&](const HotKeyCall&) { inner = f.s.inkey(); });
  f.vt->add_keys({key::kF2, key::kF2, 'z'});
  EXPECT_EQ(f.s.inkey(), 'z');
  EXPECT_EQ(inner, key::kF2);
}

TEST(HotKeys, APollRunsTheActionAndAnswersNoKey) {
  Fixture f;
  int fired = 0;
  f.s.set_key(key::kAltF7, [&](const HotKeyCall&) { ++fired; });
  f.vt->add_key(key::kAltF7);
  EXPECT_EQ(f.s.inkey(false), key::kNone);
  EXPECT_EQ(fired, 1);
}

TEST(VirtualTerminal, KeepsTheScreenOfEveryWait) {
  Fixture f;
  f.s.write(2, 3, "pierwszy");
  f.vt->add_keys({'a', 'b'});
  f.s.inkey();
  f.s.write(2, 3, "drugi   ");
  f.s.inkey();
  ASSERT_EQ(f.vt->at_wait().size(), 2u);
  EXPECT_EQ(f.vt->at_wait()[0].row_text(2).substr(3, 8), "pierwszy");
  EXPECT_EQ(f.vt->at_wait()[1].row_text(2).substr(3, 8), "drugi   ");
  EXPECT_NE(f.vt->first_showing("pierwszy"), nullptr);
  EXPECT_EQ(f.vt->first_showing("trzeci"), nullptr);
}

TEST(VirtualTerminal, RowsAsUtf8ReadBytesInTheSessionStandard) {
  Fixture f;  // CP852: 0xA5 is ą
  f.s.write(0, 0, "\xA5");
  f.s.cells().put_glyph(0, 1, Glyph::kVertical, 0x07);
  f.s.refresh();
  EXPECT_EQ(f.vt->row_utf8(0).substr(0, 5), "ą│");
}

}  // namespace
}  // namespace screen
