// The deduction editors on the virtual terminal, with the key handler's
// part around them: the entry locked and copied, the copy written back when
// the editor answers false.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "core/text.h"
#include "deductions/editor10.h"
#include "deductions/editor8.h"
#include "../support/office_support.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/table_services.h"

namespace deductions::testing {
namespace {

namespace key = screen::key;
using core::Date;
// E is the Enter key, which the key scripts use to step over fields one at a time.
constexpr int E = key::kEnter;


// The entry as it is put in before an editor opens. Kind "o" is filed as a deduction from revenue
// and "z" as a deduction from tax. The marks and owner are written to ZUS_WLAS, ZDR_WLAS and
// WLASCICIEL.
struct Stored {
  std::string kind = "o";
  Columns amounts;
  bool zus = false, zdr = false;
  // Six spaces is the blank owner; the cases expect the same six spaces back when no owner
  // remains.
  std::string owner = "      ";
  Date revenue = Date::from_ymd(2019, 6, 10);
};

// What the entry holds after the run, together with the amounts noted by F9 while the form stood
// open.
struct Result {
  bool saved = false;
  reg::EntryAmounts at_opening{};  // the entry while the form stood open
  reg::EntryAmounts amounts{};
  bool zus = false, zdr = false;
  std::string owner, uwagi;
  Date revenue;
};

// Puts the entry in, opens the editor as the key handler does and answers
// what the entry holds afterwards. F9 (a hot key of the test) notes the
// entry while the form is open.
Result run_editor(Office& o, bool ten, const Stored& st, const std::vector<int>& keys) {
  // The description is chosen by kind, so a "z" entry is filed as a deduction from tax.
  o.add_entry(st.revenue, 4, st.kind, st.amounts,
              st.kind == "z" ? "ODLICZENIE OD PODATKU" : "ODLICZENIE OD PRZYCHODU");
  // add_entry takes no marks or owner, so they are set on the locked record and committed here
  // before the editor sees it.
  auto& z = o.area("ZAZIDOV");
  EXPECT_TRUE(z.rlock().is_ok());
  EXPECT_TRUE(z.set_logical("ZUS_WLAS", st.zus).is_ok());
  EXPECT_TRUE(z.set_logical("ZDR_WLAS", st.zdr).is_ok());
  EXPECT_TRUE(z.set_char("WLASCICIEL", st.owner).is_ok());
  EXPECT_TRUE(z.commit().is_ok());
  // The copy is taken before the editor runs and is written back when the editor answers false;
  // this is how Esc gives the caller's copy back.
  const xtarnvik::RecordCopy copy = xtarnvik::READ_REKORD(o.s().base());
  Result r;
  // The F9 hot key records the entry's amounts as they stand in the base at that moment.
  xtarnvik::SETKEY(o.s().base(), key::kF9,
                   [&](const screen::HotKeyCall&) { r.at_opening = reg::entry_amounts(z); });
  // F9 is queued before the case's keys, so it is read at the first key wait, while the form is
  // open and no field has been left yet.
  o.vt().add_key(key::kF9);
  for (int k : keys) o.vt().add_key(k);
  try {
    // ten picks the ten-column editor ED_ODL_NEW; otherwise ED_ODLICZ runs. Both get the year of
    // the revenue date.
    r.saved = ten ? ED_ODL_NEW(o.s(), st.revenue.year()) : ED_ODLICZ(o.s(), st.revenue.year());
  } catch (const screen::ScriptExhausted&) {
    std::string screen;
    // Dumps all 25 terminal rows so the field that was still waiting can be seen. saved stays
    // false, so the copy is written back below.
    for (int row = 0; row < 25; ++row) screen += o.vt().row_utf8(row) + "\n";
    ADD_FAILURE() << "the editor waited for more keys:\n" << screen;
  }
  // Mirrors the key handler: only a false answer restores the entry from the copy.
  if (!r.saved) {
    EXPECT_TRUE(xtarnvik::WRITE_REKORD(o.s().base(), copy));
  }
  EXPECT_TRUE(z.unlock_all().is_ok());
  // Every scripted key must be read, so a script that is too long fails as well as one that is too
  // short.
  EXPECT_EQ(o.vt().keys_left(), 0u);
  r.amounts = reg::entry_amounts(z);
  r.zus = z.get_logical("ZUS_WLAS");
  r.zdr = z.get_logical("ZDR_WLAS");
  r.owner = z.get_char("WLASCICIEL");
  // UWAGI is read right-trimmed so the typed remark compares without the field's padding.
  r.uwagi = std::string(core::rtrim(z.get_char("UWAGI")));
  r.revenue = z.get_date("DATA_PRZCH");
  return r;
}

// Two persons are always added, but only the first n become owners of the year, so n is meant to
// be 0, 1 or 2.
void owners(Office& o, int year, int n) {
  o.add_person("000001", "Kowalski", "Jan");
  o.add_person("000002", "Nowak", "Anna");
  for (int i = 1; i <= n; ++i) o.add_owner(year, "00000" + std::to_string(i));
}

TEST(DeductionEditors, SpreadAgainInTheFormAndWrittenOnSaving) {
  struct Case {
    const char* name;
    bool ten;
    int year;
    // The June period's revenue by column, which the editor spreads the entry's total over.
    Columns revenue;
    Stored entry;
    // Fields are date, day, the rows, the mark, then the remarks, so enters(2 + 7 + 2) steps
    // through a seven-row form and saves.
    std::vector<int> keys;
    bool saved;
    // Worked example: with revenue moved to columns 1 and 3 at 1000.00 each, the entry's 100.00
    // becomes 50.00 and 50.00. In the ten-column case, 50.00 over revenue of 300, 100 and 100
    // gives 30, 10 and 10. Column 9 gets its share even though it has no row. Typing 11 into row 5
    // replaces its 10.00, and column 0's 3.00 is kept apart from the spread.
    Columns after;
  };
  // Fields of a deduction from revenue: date, day, the rows, the mark,
  // the remarks (no owner: the enterprise has none here).
  const std::vector<Case> cases = {
      {"revenue moved: Esc gives the caller's copy back", false, 2019, {{1, "1000.00"}, {3, "1000.00"}},
       {"o", {{1, "50.00"}, {2, "30.00"}, {3, "20.00"}}}, {key::kEsc},
       false, {{1, "50.00"}, {2, "30.00"}, {3, "20.00"}}},
      {"revenue moved: saved as spread again", false, 2019, {{1, "1000.00"}, {3, "1000.00"}},
       {"o", {{1, "50.00"}, {2, "30.00"}, {3, "20.00"}}}, enters(2 + 7 + 2),
       true, {{1, "50.00"}, {3, "50.00"}}},
      {"thirds saved unchanged keep the amount", false, 2019, {{1, "1.00"}, {2, "1.00"}, {3, "1.00"}},
       {"o", {{1, "100.00"}}}, enters(2 + 7 + 2), true,
       {{1, "33.34"}, {2, "33.33"}, {3, "33.33"}}},
      {"column 0 typed is kept, the others spread", false, 2019, {{2, "10.00"}, {0, "99.00"}},
       // rows 5 4 3 2 1 0 6: the sixth row is column 0
       {"o", {{1, "40.00"}}}, cat({enters(2 + 5), typed("12.5"), enters(2 + 2)}),
       true, {{2, "40.00"}, {0, "12.50"}}},
      {"the annual correction entry keeps its columns", false, 2019, {{1, "10.00"}, {2, "10.00"}},
       {"o", {{1, "-25.00"}, {2, "25.00"}}}, enters(2 + 7 + 2), true,
       {{1, "-25.00"}, {2, "25.00"}}},
      {"no revenue in the period keeps the amounts", false, 2019, {{0, "10.00"}},
       {"o", {{1, "70.00"}, {4, "30.00"}}}, enters(2 + 7 + 2), true,
       {{1, "70.00"}, {4, "30.00"}}},
      {"2021: eight rows, column 7 stored", false, 2021, {{7, "100.00"}, {1, "100.00"}},
       {"o", {{1, "10.00"}}, false, false, "      ", Date::from_ymd(2021, 6, 10)},
       cat({{E, E}, typed("8"), enters(8 + 2)}), true, {{7, "8.00"}, {1, "5.00"}}},
      {"ten columns in the enterprise's order, spread over 1 to 9", true, 2022,
       {{8, "300.00"}, {5, "100.00"}, {9, "100.00"}},
       {"o", {{8, "50.00"}, {0, "3.00"}}, false, false, "      ", Date::from_ymd(2022, 6, 10)},
       // rows 8 5 3 0
       cat({{E, E, E}, typed("11"), enters(3 + 2)}),
       true, {{8, "30.00"}, {5, "11.00"}, {9, "10.00"}, {0, "3.00"}}},
      {"a deduction from tax: one amount", false, 2019, {{1, "10.00"}},
       {"z", {{1, "40.00"}}}, cat({{E, E}, typed("45"), enters(3)}), true,
       {{1, "45.00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    // The ten-column cases expect the rows in this order: 8, 5, 3 and 0.
    o.s().suite.lib.column_order = {8, 5, 3, 0};
    o.add_period(c.year, 6, c.revenue);
    o.browse(c.year, 6);
    Stored st = c.entry;
    // The revenue date is moved into the case's year so the entry falls in the browsed June
    // period.
    st.revenue = Date::from_ymd(c.year, 6, 10);
    const Result r = run_editor(o, c.ten, st, c.keys);
    // The spread stays in the form until it is saved: the entry is as it
    // was while the editor stands open.
    EXPECT_EQ(r.at_opening, amounts(c.entry.amounts));
    // A saved spread is written only when the editor answers true; Esc leaves the entry as it was.
    EXPECT_EQ(r.saved, c.saved);
    EXPECT_EQ(r.amounts, amounts(c.after));
  }
}

// The editor shows every value as it opens, before the cursor reaches it:
// the first key wait already shows the revenue day, the amount and the mark.
TEST(DeductionEditors, EveryValueShowsWhenTheEditorOpens) {
  Office o;
  o.open_set();
  o.add_period(2019, 6, {{1, "1.00"}});
  o.browse(2019, 6);
  Stored st;
  st.amounts = {{1, "123.45"}};
  // Esc alone is enough, since the screens of every key wait are kept by the virtual terminal.
  run_editor(o, false, st, {key::kEsc});
  ASSERT_FALSE(o.vt().at_wait().empty());
  // The front screen is the one shown at the first key wait, before any key has been read.
  const screen::CellBuffer& opened = o.vt().at_wait().front();
  // Rows 5 4 3 2 1 0 6 from row 11: column 1 on row 15; the window ends
  // on row 21, the mark on row 18.
  EXPECT_EQ(opened.row_text(6).substr(61, 2), "10") << opened.row_text(6);
  // 123.45 is right-aligned in twelve cells, followed by one blank cell.
  EXPECT_EQ(opened.row_text(15).substr(42, 13), "      123.45 ") << opened.row_text(15);
  EXPECT_EQ(opened.row_text(18).substr(24, 5), " Nie ") << opened.row_text(18);
}

TEST(DeductionEditors, OwnerMarksDatesAndRemarks) {
  struct Case {
    const char* name;
    bool ten;
    bool quarterly;
    int owners;
    Stored entry;
    // With two owners the owner is a field of its own, so two Enters follow the mark. With fewer
    // owners only the remarks follow, so one Enter.
    std::vector<int> keys;
    bool zus, zdr;
    std::string owner;
    // In the quarterly case a whole date is typed into the second field, and another month of the
    // quarter (3 May in June's quarter) is accepted.
    Date revenue;
    std::string uwagi;
  };
  // Y and N are the keys typed into the mark field to set it and to clear it.
  const int Y = 'T', N = 'N';
  // Seven-column deduction from revenue: date, day, 7 rows, mark, [owner], remarks.
  const std::vector<Case> cases = {
      {"several owners, mark set, none chosen: the mark goes", false, false, 2,
       {"o", {{1, "10.00"}}}, cat({enters(9), {Y, E}, enters(2)}), false, false, "      ",
       Date::from_ymd(2019, 6, 10), ""},
      {"one owner, mark set: that owner", false, false, 1, {"o", {{1, "10.00"}}},
       cat({enters(9), {Y, E}, enters(1)}), true, false, "000001", Date::from_ymd(2019, 6, 10), ""},
      {"one owner, mark cleared: no owner", false, false, 1,
       {"o", {{1, "10.00"}}, true, false, "000001"}, cat({enters(9), {N, E}, enters(1)}), false, false,
       "      ", Date::from_ymd(2019, 6, 10), ""},
      {"no owner, mark set: the mark stays", false, false, 0, {"o", {{1, "10.00"}}},
       cat({enters(9), {Y, E}, enters(1)}), true, false, "      ", Date::from_ymd(2019, 6, 10), ""},
      {"a health contribution keeps its owner and mark", false, false, 2,
       {"o", {{1, "10.00"}}, false, true, "000002"}, enters(12), false, true, "000002",
       Date::from_ymd(2019, 6, 10), ""},
      {"ten columns: health of the second owner saved unchanged", true, false, 2,
       {"o", {{8, "10.00"}}, false, true, "000002"}, enters(2 + 4 + 3), false, true, "000002",
       Date::from_ymd(2019, 6, 10), ""},
      {"ten columns: kind none with several owners", true, false, 2,
       {"o", {{8, "10.00"}}, true, false, "000002"}, cat({enters(6), {'1', E}, enters(2)}), false,
       false, "      ", Date::from_ymd(2019, 6, 10), ""},
      {"an owner not of the year opens with none", false, false, 2,
       {"z", {{1, "10.00"}}, true, false, "000007"}, enters(6), false, false, "      ",
       Date::from_ymd(2019, 6, 10), ""},
      {"monthly: the day changes", false, false, 0, {"z", {{1, "10.00"}}},
       cat({{E}, typed("20"), enters(4)}), false, false, "      ", Date::from_ymd(2019, 6, 20), ""},
      {"monthly: remarks typed", false, false, 0, {"z", {{1, "10.00"}}},
       cat({enters(4), typed("Nowa uwaga"), {E}}), false, false, "      ", Date::from_ymd(2019, 6, 10),
       "Nowa uwaga"},
      {"quarterly: a date in another month of the quarter", false, true, 0, {"z", {{1, "10.00"}}},
       cat({{E}, typed("03052019"), enters(4)}), false, false, "      ", Date::from_ymd(2019, 5, 3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    // Monthly or quarterly settling decides whether the second field takes a day of the month or a
    // whole date.
    o.set_quarterly(c.quarterly);
    o.s().suite.lib.column_order = {8, 5, 3, 0};
    owners(o, 2019, c.owners);
    // Revenue is put in both column 1 and column 8, so both the seven-row and the ten-column
    // editor find something to spread over.
    o.add_period(2019, 6, {{1, "10.00"}, {8, "10.00"}});
    o.browse(2019, 6);
    const Result r = run_editor(o, c.ten, c.entry, c.keys);
    // Every script ends with Enter on the remarks field, so each case must save.
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.zus, c.zus);
    EXPECT_EQ(r.zdr, c.zdr);
    EXPECT_EQ(r.owner, c.owner);
    EXPECT_EQ(r.revenue, c.revenue);
    EXPECT_EQ(r.uwagi, c.uwagi);
  }
}

// Owners that cannot be read are told and the editor does not open: saved,
// it would take off the entry an owner missing from the list.
TEST(DeductionEditors, OwnersThatCannotBeReadAreToldAndTheEditorDoesNotOpen) {
  for (const bool ten : {false, true}) {
    SCOPED_TRACE(ten ? "ten columns" : "up to eight columns");
    Office o;
    o.open_set();
    owners(o, 2019, 2);
    o.add_period(2019, 6, {{1, "10.00"}, {8, "10.00"}});
    o.browse(2019, 6);
    // The entry names 000002, the second of the two owners, with its ZUS mark set; this is what
    // would be lost if the editor opened without the owner list.
    o.add_entry(Date::from_ymd(2019, 6, 10), 4, "z", {{1, "10.00"}}, "ODLICZENIE OD PODATKU");
    auto& z = o.area("ZAZIDOV");
    ASSERT_TRUE(z.rlock().is_ok());
    ASSERT_TRUE(z.set_logical("ZUS_WLAS", true).is_ok());
    ASSERT_TRUE(z.set_char("WLASCICIEL", "000002").is_ok());
    ASSERT_TRUE(z.commit().is_ok());
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    // sticky keeps every later read of WLASNOSC.DBF failing with EIO, not just the first.
    faults.fail(testing_support::FaultEnv::Op::kRead, "WLASNOSC.DBF", 1, EIO, /*sticky=*/true);
    // The only key dismisses the error message; the editor must not wait for another.
    o.vt().add_key(E);  // the message
    EXPECT_FALSE(ten ? ED_ODL_NEW(o.s(), 2019) : ED_ODLICZ(o.s(), 2019));
    // The fault is cleared before the checks, so reading the entry back does not meet it.
    faults.clear();
    // Proves that the failing read was actually reached rather than skipped.
    EXPECT_GT(faults.injected(), 0);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing("odczytu bazy WLASNOSC"), nullptr);
    EXPECT_TRUE(z.unlock_all().is_ok());
    // No copy is written back in this test, so the unchanged owner and mark show that the editor
    // itself never wrote the entry.
    EXPECT_EQ(z.get_char("WLASCICIEL"), "000002");
    EXPECT_TRUE(z.get_logical("ZUS_WLAS"));
  }
}

}  // namespace
}  // namespace deductions::testing
