/*
 * Tests the per-session routine registry. It checks how a name becomes a lookup key, how
 * procedures, value routines and browse functions are added, found and sealed, and how unknown
 * names are reported on the screen. The NamedBrowse fixture builds an indexed ZAZIDOV table and
 * opens it as a set. E_DBEDIT then runs over a month's scope, driven by a browse user function
 * reached by name, and the test checks the modes it is called in and the rows after a redraw.
 */
#include "xtarnvik/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/table_services.h"

namespace xtarnvik {
namespace {

namespace fs = std::filesystem;
namespace key = screen::key;
using core::Decimal;
using xbase::Value;

// Wraps an int as a numeric Value, the form routine arguments take.
Value number(int n) { return Value(Decimal::from_int(n)); }

TEST(Registry, NamesAreLookedUpNeverEvaluated) {
  struct Case {
    const char* name;
    const char* key;
  };
  // Surrounding blanks and a bare "()" are dropped and the rest is uppercased. Inner blanks,
  // separators, paths, arguments, quotes and an empty name give the empty key, which matches
  // nothing.
  for (const Case& c : {Case{"zus_wlasc()", "ZUS_WLASC"}, Case{" F_ZAZIDOV ", "F_ZAZIDOV"},
                        Case{"Rycz_Ewi", "RYCZ_EWI"}, Case{"ok_d_prz ( )", ""}, Case{"", ""},
                        Case{"a b", ""}, Case{"x;y", ""}, Case{"../RYCZ_EWI", ""},
                        Case{"f(1)", ""}, Case{"KOM3(\"x\")", ""}})
    EXPECT_EQ(Registry::key(c.name), c.key) << c.name;

  Registry r;
  int called = 0;
  EXPECT_TRUE(r.add_procedure("RYCZ_EWI", [&] { ++called; }));
  // A name whose key is empty is refused.
  EXPECT_FALSE(r.add_procedure("RYCZ EWI", [&] { ++called; }));
  EXPECT_NE(r.find("rycz_ewi()"), nullptr);
  // The text is looked up as a name, not run, so a valid name followed by more text finds nothing.
  EXPECT_EQ(r.find("RYCZ_EWI; QUIT"), nullptr);
  (*r.find("Rycz_Ewi"))({});
  EXPECT_EQ(called, 1);
  // After seal, further adds are refused, the refused name stays unknown, and names() lists only
  // RYCZ_EWI.
  r.seal();
  EXPECT_FALSE(r.add_procedure("PAR_RYCZ", [] {}));
  EXPECT_EQ(r.find("PAR_RYCZ"), nullptr);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"RYCZ_EWI"}));
}

TEST(Registry, CallsByNameAndReportsAnUnknownName) {
  VtSession s;
  Registry& r = routine_registry(s.ctx);
  // Repeated calls with the same context return the same object.
  EXPECT_EQ(&r, &routine_registry(s.ctx));  // one registry per session
  r.add("G_WYD_EWID", [](const RoutineArgs& args) {
    return args.size() == 1 ? Value("typ " + args[0].as_numeric().to_string()) : Value();
  });
  // The lower-case name finds G_WYD_EWID through its key, and the single argument 3 gives "typ 3".
  EXPECT_EQ(call_by_name(s.ctx, "g_wyd_ewid", {number(3)}), Value("typ 3"));

  // The Enter answers the box reporting the unknown name.
  s.vt->add_key(key::kEnter);
  EXPECT_EQ(call_by_name(s.ctx, "NIE_MA"), std::nullopt);
  EXPECT_NE(s.vt->first_showing("Brak procedury \"NIE_MA\" !"), nullptr);
}

TEST(Registry, BrowseFunctionsAnswerZeroOneOrTwo) {
  VtSession s;
  std::vector<int> modes;
  int next = 0;
  routine_registry(s.ctx).add_browse_function("f_test", [&](int mode) {
    modes.push_back(mode);
    return next;
  });
  BrowseUserFunction f = browse_function(s.ctx, "F_TEST");
  // Answers 0, 1 and 2 pass through unchanged, while any other answer, such as 7 or -1, is taken
  // as 1.
  for (auto [answer, expected] : {std::pair{0, 0}, {1, 1}, {2, 2}, {7, 1}, {-1, 1}}) {
    next = answer;
    EXPECT_EQ(f(3), expected) << answer;
  }
  EXPECT_EQ(modes, (std::vector<int>{3, 3, 3, 3, 3}));
  // A routine that answers no number lets the browse go on.
  routine_registry(s.ctx).add("f_text", [](const RoutineArgs&) { return Value("x"); });
  EXPECT_EQ(browse_function(s.ctx, "f_text")(0), 1);
  // An unknown one is reported when the browse is set up and ends it.
  s.vt->add_key(key::kEnter);
  // The name is resolved here, once, so the box shows at setup. The returned function then answers
  // 0 on every call and shows nothing more.
  BrowseUserFunction unknown = browse_function(s.ctx, "f_brak");
  EXPECT_NE(s.vt->first_showing("Brak procedury \"f_brak\" !"), nullptr);
  EXPECT_EQ(unknown(0), 0);
  EXPECT_EQ(s.vt->at_wait().size(), 1u);  // reported once, not per call
}

// The browse over a work area of a table set within its scope, driven by a
// user function reached by name.
class NamedBrowse : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = (dir_ / "ZAZIDOV.DBF").string();
    ASSERT_TRUE(
        xbase::create_table(path, {{"MC", 'C', 2, 0}, {"LP", 'N', 5, 0}, {"DOK", 'C', 10, 0}})
            .is_ok());
    xbase::OpenOptions o;
    o.exclusive = true;
    auto area = xbase::WorkArea::open(path, o);
    ASSERT_TRUE(area.is_ok());
    struct Row {
      const char* mc;
      int lp;
      const char* dok;
    };
    // Rows go in out of key order, February first, so recnos are 1 = "02 1", 2 = "01 2" and 3 =
    // "01 1". The PIERWSZY order puts "01 1" first.
    for (const Row& r : {Row{"02", 1, "LUTY 1"}, Row{"01", 2, "STYCZEN 2"}, Row{"01", 1, "STYCZEN 1"}}) {
      ASSERT_TRUE((*area)->append_blank().is_ok());
      ASSERT_TRUE((*area)->set_char("MC", r.mc));
      ASSERT_TRUE((*area)->set_decimal("LP", Decimal::from_int(r.lp)));
      ASSERT_TRUE((*area)->set_char("DOK", r.dok));
      ASSERT_TRUE((*area)->commit().is_ok());
    }
    ASSERT_TRUE((*area)->index_on("PIERWSZY", "MC+STR(LP,5)").is_ok());
    ASSERT_TRUE((*area)->close().is_ok());
    table_session(s_.ctx).set_tables_dir(dir_.string());
    ASSERT_TRUE(_OPEN_SET(s_.ctx, "ZAZIDOV", "S"));
    area_ = selected_area(s_.ctx);
  }
  void TearDown() override { _CLOSE_SET(s_.ctx, "ZAZIDOV"); }

  // Top and bottom scope are both the month's code, which keeps the browse to that month's
  // entries; it then moves to the first of them.
  void range(const char* month) {
    CMXSETSCOPE(s_.ctx, kScopeTop, Value(month));
    CMXSETSCOPE(s_.ctx, kScopeBottom, Value(month));
    ASSERT_TRUE(area_->go_top());
  }

  std::vector<BrowseColumn> columns() {
    return {{"Lp", "99999", [](xbase::WorkArea& a) { return Value(a.get_decimal("LP")); }},
            {"Dowod", "xxxxxxxxxx", [](xbase::WorkArea& a) { return Value(a.get_char("DOK")); }},
            column_by_name(s_.ctx, "znak()", "Znak", "x")};
  }

  // The text of a browse row on the n-th screen the browse waited on.
  std::string row(size_t wait, int r) const { return s_.vt->at_wait()[wait].row_text(r).substr(2, 26); }

  TempDir tmp_;
  const fs::path dir_{tmp_.path()};
  VtSession s_;
  xbase::WorkArea* area_ = nullptr;
};

TEST_F(NamedBrowse, TheUserFunctionChangesTheTableAndAsksForARedraw) {
  BaseContext& ctx = s_.ctx;
  std::vector<std::pair<int, int>> calls;  // mode, last key
  routine_registry(ctx).add_value("znak", [] { return Value("*"); });
  // Esc ends the browse with 0. Ins appends January's third entry, returns to the record it stood
  // on and answers 2, so the rows are read anew. Any other key answers 1.
  routine_registry(ctx).add_browse_function("f_test", [&](int mode) {
    const int k = LASTKEY(ctx);
    calls.push_back({mode, k});
    int answer = 1;
    if (k == key::kEsc) {
      answer = 0;
    } else if (k == key::kIns) {
      // Add an entry to the browsed month, as the register's key handler does.
      const uint32_t here = area_->recno();
      if (_APPE_BLAN(ctx)) {
        EXPECT_TRUE(area_->set_char("MC", "01"));
        EXPECT_TRUE(area_->set_decimal("LP", Decimal::from_int(3)));
        EXPECT_TRUE(area_->set_char("DOK", "NOWY 3"));
        EXPECT_TRUE(area_->unlock_all());
        EXPECT_TRUE(area_->go_to(here));
        answer = 2;
      }
    }
    CLEAR_KEYBOARD(ctx);
    KEYBOARD(ctx, 0);  // the stuffed key 0 must not keep the browse busy
    return answer;
  });
  range("01");
  // Stuffs key 1, which the first idle call sees as LASTKEY.
  KEYBOARD(ctx, 1);
  s_.vt->add_keys({key::kDown, key::kIns, key::kEsc});
  E_DBEDIT(ctx, *area_, 3, 2, 12, 77, columns(), "f_test");

  // Only January's entries, in the first order, with the named column.
  const std::vector<std::string> first = {row(0, 5), row(0, 6), row(0, 7)};
  EXPECT_EQ(first[0], "    1 | STYCZEN 1  | *    ");
  EXPECT_EQ(first[1], "    2 | STYCZEN 2  | *    ");
  EXPECT_EQ(first[2], "      |            |      ");  // February is out of range
  // After Ins the rows were read anew: the new entry shows under the others.
  EXPECT_EQ(row(2, 7), "    3 | NOWY 3     | *    ");
  // Down moved from "01 1" (recno 3) to "01 2" (recno 2), and the Ins handler went back there
  // after appending.
  EXPECT_EQ(area_->recno(), 2u);
  // Ins and Esc reach the function as exceptions, while moves and stuffed keys reach it idle. The
  // {idle, 0} comes from the 0 stuffed after Ins.
  const std::vector<std::pair<int, int>> expected = {
      {kBrowseIdle, 1},        {kBrowseIdle, key::kDown}, {kBrowseException, key::kIns},
      {kBrowseIdle, 0},        {kBrowseException, key::kEsc}};
  EXPECT_EQ(calls, expected);
  // January now holds three entries: LP 1, 2 and 3.
  EXPECT_EQ(CMXKEYCOUNT(ctx), 3u);
}

TEST_F(NamedBrowse, AnEmptyRangeGivesTheEmptyModeAndAnUnknownFunctionEndsTheBrowse) {
  BaseContext& ctx = s_.ctx;
  std::vector<int> modes;
  routine_registry(ctx).add_value("znak", [] { return Value("*"); });
  routine_registry(ctx).add_browse_function("f_test", [&](int mode) {
    modes.push_back(mode);
    return 0;
  });
  range("03");
  // March has no entries, so the function is called once, in the empty mode, and its 0 ends the
  // browse.
  E_DBEDIT(ctx, *area_, 3, 2, 12, 77, columns(), browse_function(ctx, "f_test"));
  EXPECT_EQ(modes, (std::vector<int>{kBrowseEmpty}));

  range("01");
  s_.vt->add_key(key::kEnter);
  // The unknown name is boxed, the box takes the Enter, and the browse ends without reading keys.
  E_DBEDIT(ctx, *area_, 3, 2, 12, 77, columns(), "f_zazidov");
  EXPECT_NE(s_.vt->first_showing("Brak procedury \"f_zazidov\" !"), nullptr);
  EXPECT_EQ(s_.vt->keys_left(), 0u);
}

}  // namespace
}  // namespace xtarnvik
