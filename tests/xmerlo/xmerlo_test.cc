#include <gtest/gtest.h>

#include <vector>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xmerlo/get.h"
#include "xmerlo/system.h"

namespace xmerlo {
namespace {

namespace key = screen::key;
using core::Date;
using core::Decimal;

Decimal dec(const char* s) { return *Decimal::parse(s); }

struct Session {
  explicit Session(core::CodePage cp = core::CodePage::kCp852)
      : vt(new screen::VirtualTerminal()), ctx(std::unique_ptr<screen::Backend>(vt), cp) {}
  screen::VirtualTerminal* vt;
  SystemContext ctx;
};

TEST(Polish, PTurnsTheSevenBitNotationIntoTheSessionStandard) {
  Session s(core::CodePage::kWin1250);
  EXPECT_EQ(_P(s.ctx, "Bl`a`d"), "B\xB3\xB9" "d");
  EXPECT_EQ(_P(s.ctx, _P(s.ctx, "Bl`a`d")), "B\xB3\xB9" "d");  // converted text passes
  Session n(core::CodePage::kNone);
  EXPECT_EQ(_P(n.ctx, "Czy kontynuowac` ?"), "Czy kontynuowac ?");
}

TEST(KClose, CloseKeys) {
  for (int k : std::vector<int>{key::kEsc, key::kCtrlW, key::kAltF4, key::kCtrlF1, key::kWindowClose})
    EXPECT_TRUE(K_CLOSE(k)) << k;
  for (int k : std::vector<int>{0, key::kHome, key::kEnter, key::kIns, key::kDel, key::kF2, key::kAltF7, 'a'})
    EXPECT_FALSE(K_CLOSE(k)) << k;
}

// The form used by the cases: entry date, day, document, amount, remarks.
struct Form {
  Date entry = Date::from_ymd(2024, 3, 1);
  int day = 1;
  std::string doc = "XYZ       ";
  Decimal amount = dec("10.00");
  std::string remarks = std::string(80, ' ');
  bool skip_doc = false;

  GetList gets(SystemContext& ctx) {
    GetList g;
    g.push_back(make_get(8, 19, entry, "@D", "data_wpisu"));
    g.back().valid = [](const xbase::Value& v) { return !v.as_date().is_empty(); };
    g.push_back(make_get(8, 61, day, "99", "dzien"));
    g.back().valid = [&ctx](const xbase::Value& v) {
      return RANGECHECK(ctx, v, xbase::Value(dec("1")), xbase::Value(dec("31")));
    };
    g.push_back(make_get(11, 25, doc, "", "nr_dow_spr"));
    g.back().when = [this] { return !skip_doc; };
    g.push_back(make_get(13, 36, amount, "9 999 999.99 ", "przych_1"));
    g.push_back(make_get(21, 11, remarks, "@S60", "uwagi"));
    return g;
  }
};

struct ReadCase {
  const char* name;
  std::vector<int> keys;
  bool skip_doc;
  bool saved;
  int last_key;
  Date entry;
  int day;
  std::string doc;
  Decimal amount;
};

std::vector<int> keys_of(std::initializer_list<int> k) { return k; }
std::vector<int> text(const char* t) {
  std::vector<int> v;
  for (const char* p = t; *p; ++p) v.push_back(static_cast<unsigned char>(*p));
  return v;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ReadModal, KeyScriptCases) {
  const Date d1 = Date::from_ymd(2024, 3, 1);
  const int E = key::kEnter;
  const std::vector<ReadCase> cases = {
      {"enter through all fields accepts", keys_of({E, E, E, E, E}), false, true, E, d1, 1, "XYZ       ", dec("10.00")},
      {"esc abandons at once", keys_of({key::kEsc}), false, false, key::kEsc, d1, 1, "XYZ       ", dec("10.00")},
      {"ctrl+w accepts from the middle", keys_of({E}) + text("15") + keys_of({key::kCtrlW}), false, true,
       key::kCtrlW, d1, 15, "XYZ       ", dec("10.00")},
      {"day out of range stays until corrected", keys_of({E}) + text("45") + keys_of({E}) + text("12") +
       keys_of({key::kCtrlW}), false, true, key::kCtrlW, d1, 12, "XYZ       ", dec("10.00")},
      {"amount typed like on a calculator", keys_of({E, E, E}) + text("1234.5") + keys_of({key::kPgDn}), false,
       true, key::kPgDn, d1, 1, "XYZ       ", dec("1234.50")},
      {"backspace in an amount", keys_of({E, E, E}) + text("789") + keys_of({key::kBackspace, key::kCtrlW}),
       false, true, key::kCtrlW, d1, 1, "XYZ       ", dec("78.00")},
      {"text is typed over", keys_of({E, E}) + text("AB") + keys_of({key::kCtrlW}), false, true, key::kCtrlW, d1,
       1, "ABZ       ", dec("10.00")},
      {"insert mode pushes the rest right", keys_of({E, E, key::kIns}) + text("AB") + keys_of({key::kCtrlW}),
       false, true, key::kCtrlW, d1, 1, "ABXYZ     ", dec("10.00")},
      {"date typed over its digits", text("15042024") + keys_of({key::kCtrlW}), false, true, key::kCtrlW,
       Date::from_ymd(2024, 4, 15), 1, "XYZ       ", dec("10.00")},
      {"impossible date is not left", text("31022024") + keys_of({E}) + text("29") + keys_of({key::kCtrlW}),
       false, true, key::kCtrlW, Date::from_ymd(2024, 2, 29), 1, "XYZ       ", dec("10.00")},
      {"empty entry date fails its test", text("          ") + keys_of({E, key::kEsc}), false, false, key::kEsc,
       d1, 1, "XYZ       ", dec("10.00")},
      {"up goes back, and stays on the first field", keys_of({E, key::kUp, key::kUp}) + text("02032024") +
       keys_of({key::kCtrlW}), false, true, key::kCtrlW, Date::from_ymd(2024, 3, 2), 1, "XYZ       ",
       dec("10.00")},
      {"esc keeps fields already left, restores the current one", keys_of({E}) + text("20") + keys_of({E}) +
       text("Q") + keys_of({key::kEsc}), false, false, key::kEsc, d1, 20, "XYZ       ", dec("10.00")},
      {"esc after a refused value puts the field back", keys_of({E}) + text("45") + keys_of({E, key::kEsc}),
       false, false, key::kEsc, d1, 1, "XYZ       ", dec("10.00")},
      {"a full text field takes no more characters", keys_of({E, E}) + text("ABCDEFGHIJKLM") +
       keys_of({key::kCtrlW}), false, true, key::kCtrlW, d1, 1, "ABCDEFGHIJ", dec("10.00")},
      {"backspace past the end takes the last character back", keys_of({E, E}) + text("ABCDEFGHIJKL") +
       keys_of({key::kBackspace}) + text("Q") + keys_of({key::kCtrlW}), false, true, key::kCtrlW, d1, 1,
       "ABCDEFGHIQ", dec("10.00")},
      {"insert mode pushes nothing off a full field", keys_of({E, E, key::kIns}) + text("1234567890") +
       keys_of({key::kCtrlW}), false, true, key::kCtrlW, d1, 1, "1234567XYZ", dec("10.00")},
      {"pre-validation skips a field", keys_of({E, E}) + text("5") + keys_of({key::kCtrlW}), true, true,
       key::kCtrlW, d1, 1, "XYZ       ", dec("5.00")},
  };
  for (const ReadCase& c : cases) {
    Session s;
    for (int k : c.keys) s.vt->add_key(k);
    Form f;
    f.skip_doc = c.skip_doc;
    GetList g = f.gets(s.ctx);
    bool saved = READMODAL(s.ctx, g);
    EXPECT_EQ(saved, c.saved) << c.name;
    EXPECT_EQ(s.ctx.screen().last_key(), c.last_key) << c.name;
    EXPECT_EQ(f.entry, c.entry) << c.name;
    EXPECT_EQ(f.day, c.day) << c.name;
    EXPECT_EQ(f.doc, c.doc) << c.name;
    EXPECT_EQ(f.amount, c.amount) << c.name;
    EXPECT_EQ(s.vt->keys_left(), 0u) << c.name;
  }
}

// A number field takes no more digits than fit with the sign: a typed minus
// uses one digit position, so the field never shows asterisks.
TEST(ReadModal, ANegativeNumberIsTypedOnlyAsFarAsItFitsThePicture) {
  struct Case {
    const char* picture;
    const char* typed;
    Decimal value;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"9 999 999.99 ", "-12345678.5", dec("-123456.50"), " -123 456.50 "},
      {"9 999 999.99 ", "12345678", dec("1234567.00"), "1 234 567.00 "},
      {"99999", "-123456", dec("-1234"), "-1234"},
      {"99", "-56", dec("-5"), "-5"},
      {"9", "-7", dec("7"), "7"},  // no room for a sign at all
  };
  for (const Case& c : cases) {
    Session s;
    for (const char* p = c.typed; *p; ++p) s.vt->add_key(static_cast<unsigned char>(*p));
    s.vt->add_key(key::kCtrlW);
    Decimal v = dec("1");
    GetList g{make_get(5, 10, v, c.picture)};
    EXPECT_TRUE(READMODAL(s.ctx, g)) << c.picture << " " << c.typed;
    EXPECT_EQ(v, c.value) << c.picture << " " << c.typed;
    EXPECT_EQ(s.ctx.screen().cells().row_text(5).substr(10, c.shown.size()), c.shown) << c.picture;
  }
}

TEST(ReadModal, ShowsFieldsByTheirPicturesAndMarksTheEditedOne) {
  Session s;
  s.vt->add_keys({key::kEnter, key::kEnter, key::kEnter});
  s.vt->add_text("1234567.8");
  s.vt->add_key(key::kEsc);
  Form f;
  GetList g = f.gets(s.ctx);
  READMODAL(s.ctx, g);
  const auto& waits = s.vt->at_wait();
  ASSERT_GE(waits.size(), 4u);
  // First wait: every field shown, the entry date being edited.
  EXPECT_EQ(waits[0].row_text(8).substr(19, 10), "01.03.2024");
  EXPECT_EQ(waits[0].at(8, 19).attr, s.ctx.field_colours().active);
  EXPECT_EQ(waits[0].at(8, 61).attr, s.ctx.field_colours().normal);
  EXPECT_EQ(waits[0].row_text(8).substr(61, 2), " 1");
  EXPECT_EQ(waits[0].row_text(13).substr(36, 13), "       10.00 ");
  // The remarks field shows 60 of its 80 characters.
  EXPECT_EQ(waits[0].at(21, 70).attr, s.ctx.field_colours().normal);
  EXPECT_NE(waits[0].at(21, 71).attr, s.ctx.field_colours().normal);
  // Last wait before Esc: the amount as typed, grouped by the picture.
  EXPECT_EQ(waits.back().row_text(13).substr(36, 13), "1 234 567.80 ");
  // Esc put the amount back.
  EXPECT_EQ(s.ctx.screen().cells().row_text(13).substr(36, 13), "       10.00 ");
}

TEST(ReadModal, RangeCheckShowsTheRangeUntilTheNextKey) {
  Session s;
  s.vt->add_key(key::kEnter);
  s.vt->add_text("45");
  s.vt->add_keys({key::kEnter, key::kEsc});
  Form f;
  GetList g = f.gets(s.ctx);
  READMODAL(s.ctx, g);
  const auto& waits = s.vt->at_wait();
  ASSERT_GE(waits.size(), 2u);
  EXPECT_NE(waits[waits.size() - 1].row_text(0).find("Zakres: 1 - 31"), std::string::npos);
  EXPECT_EQ(s.ctx.screen().cells().row_text(0).find("Zakres"), std::string::npos);
}

TEST(ReadModal, HotKeyInsideAFieldSeesItsNameAndItsValueShowsAtOnce) {
  Session s;
  Form f;
  std::string seen_variable, seen_procedure;
  screen::ReadScope running(s.ctx.screen(), "ODL_PRZYCH", "");
  s.ctx.screen().set_key(key::kF2, [&](const screen::HotKeyCall& c) {
    seen_variable = c.variable;
    seen_procedure = c.procedure;
    f.amount = dec("209.73");
  });
  s.vt->add_keys({key::kEnter, key::kEnter, key::kEnter, key::kF2, key::kEnter, key::kEnter});
  GetList g = f.gets(s.ctx);
  EXPECT_TRUE(READMODAL(s.ctx, g));
  EXPECT_EQ(seen_variable, "przych_1");
  EXPECT_EQ(seen_procedure, "ODL_PRZYCH");
  EXPECT_EQ(s.ctx.screen().read_context().variable, "");  // the form's names are gone
  EXPECT_EQ(f.amount, dec("209.73"));
  // The wait right after F2 already shows the new amount in the field.
  const auto& waits = s.vt->at_wait();
  ASSERT_GE(waits.size(), 5u);
  EXPECT_EQ(waits[4].row_text(13).substr(36, 13), "      209.73 ");
}

TEST(ReadModal, TypingAfterAHotKeyStartsAFreshNumber) {
  Session s;
  Decimal amount = dec("1.00");
  s.ctx.screen().set_key(key::kF2, [&](const screen::HotKeyCall&) { amount = dec("50.00"); });
  s.vt->add_key('7');
  s.vt->add_key(key::kF2);
  s.vt->add_key('3');
  s.vt->add_key(key::kEnter);
  GetList g{make_get(1, 1, amount, "9999.99")};
  READMODAL(s.ctx, g);
  EXPECT_EQ(amount, dec("3.00"));
}

TEST(ReadModal, LettersOfTheSessionStandardAreTypedAndCapitalised) {
  Session s(core::CodePage::kCp852);
  std::string name = "     ";
  s.vt->add_keys({0xA5, 'b'});  // ą b
  s.vt->add_key(key::kEnter);
  GetList g{make_get(1, 1, name, "@!")};
  READMODAL(s.ctx, g);
  EXPECT_EQ(name, "\xA4" "B   ");
}

TEST(RangeCheck, NumbersAndDates) {
  Session s;
  EXPECT_TRUE(RANGECHECK(s.ctx, 1, 1, 31));
  EXPECT_TRUE(RANGECHECK(s.ctx, 31, 1, 31));
  EXPECT_FALSE(RANGECHECK(s.ctx, 0, 1, 31));
  EXPECT_FALSE(RANGECHECK(s.ctx, 32, 1, 31));
  EXPECT_TRUE(RANGECHECK(s.ctx, xbase::Value(Date::from_ymd(2024, 2, 10)),
                         xbase::Value(Date::from_ymd(2024, 2, 1)), xbase::Value(Date::from_ymd(2024, 2, 29))));
}

}  // namespace
}  // namespace xmerlo
