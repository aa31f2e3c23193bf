// Closing and reopening of months and quarters.
#include "periods/closing.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "../support/fault_env.h"
#include "core/codepage.h"
#include "periods_support.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/service_mode.h"
#include "xveldra/suite_context.h"

namespace periods::testing {
namespace {

namespace key = screen::key;

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    o.open_set();
    o.s().suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
    o.s().suite.pik_data = day(15, 2, 2024);
    xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(2, 2024));
  }
  // The keys that choose month m in the months' chooser.
  void choose_month(int m) {
    o.vt().add_key(key::kHome);
    for (int i = 1; i < m; ++i) o.vt().add_key(key::kDown);
    o.vt().add_key(key::kEnter);
  }
  void set_odl_podat(int month, const char* value) {
    ASSERT_TRUE(has_period(o, "1", 2024, month));
    auto& r = o.area("RYCZAL_S");
    ASSERT_TRUE(r.rlock());
    ASSERT_TRUE(r.set_decimal("ODL_PODAT", dec(value)));
    ASSERT_TRUE(r.unlock_all());
  }
  bool shown(const std::string& text) {
    return o.vt().first_showing(core::polish(text, core::CodePage::kCp852)) != nullptr;
  }
  Office o;
};

TEST_F(Closing, MonthsCloseInOrderEachWithItsOwnEntries) {
  o.add_period(2024, 1, {{1, "999.00"}}, {{5, "1.00"}});
  set_odl_podat(1, "7.77");
  o.add_entry(day(3, 1, 2024), 1, " ", {{1, "10.00"}, {9, "0.09"}});
  o.add_entry(day(4, 1, 2024), 2, "o", {{1, "2.00"}});
  for (const char* other : {"z", "p", "s", "r"}) o.add_entry(day(5, 1, 2024), 3, other, {{1, "50.00"}, {3, "5.00"}});
  o.add_entry(day(6, 2, 2024), 1, " ", {{2, "20.00"}});
  // January (December 2023 is open and has no record: no test across the
  // year), then February in the same visit.
  choose_month(1);
  o.vt().add_key('T');
  choose_month(2);
  o.vt().add_key('T');
  o.vt().add_key(key::kEsc);
  RYCZ_ZAM(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_EQ(status_of(o, "1", 2024, 1), 2);
  EXPECT_EQ(o.period(2024, 1), totals({{1, "10.00"}, {9, "0.09"}}, {{1, "2.00"}}, "7.77"));
  EXPECT_EQ(status_of(o, "1", 2024, 2), 2);
  EXPECT_EQ(o.period(2024, 2), totals({{2, "20.00"}}));
  EXPECT_TRUE(shown("Czy zamkna`c` luty 2024 ?"));
}

TEST_F(Closing, RefusedWhileThePreviousMonthIsOpen) {
  o.add_entry(day(3, 3, 2024), 1, " ", {{1, "10.00"}});
  choose_month(3);
  o.vt().add_keys({key::kEnter, key::kEsc});  // the message, then leave
  RYCZ_ZAM(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_TRUE(shown("Luty 2024 nie zostal` jeszcze zamknie`ty ."));
  EXPECT_TRUE(shown("Zamknie`cie miesia`ca marzec 2024 niemox`liwe !"));
  EXPECT_EQ(status_of(o, "1", 2024, 2), 0);  // made, open
  EXPECT_EQ(status_of(o, "1", 2024, 3), 0);
  EXPECT_TRUE(o.period(2024, 3).is_zero());
}

TEST_F(Closing, AMonthWithoutEntriesClosesWithZerosAfterTheNote) {
  o.add_period(2024, 1, {{1, "5.00"}});
  choose_month(1);
  o.vt().add_keys({'T', key::kEsc});
  RYCZ_ZAM(o.s());
  EXPECT_TRUE(shown("Nie rozpocze`to wpiso`w do ewidencji wybranego miesia`ca !"));
  EXPECT_EQ(status_of(o, "1", 2024, 1), 2);
  EXPECT_TRUE(o.period(2024, 1).is_zero());
}

// A register that cannot be read is told, not taken for a month without
// entries, and the month is not offered for closing.
TEST_F(Closing, ARegisterThatCannotBeReadIsToldAndTheMonthStaysOpen) {
  o.add_period(2024, 1, {{1, "10.00"}});
  o.add_entry(day(3, 1, 2024), 1, " ", {{1, "10.00"}});
  testing_support::FaultEnv faults;
  xbase::ScopedEnv use(faults);
  // The register's next read fails once the month is being chosen.
  o.s().base().screen().set_key(key::kAltF7, [&](const screen::HotKeyCall&) {
    faults.fail(testing_support::FaultEnv::Op::kRead, "ZAZIDOV.DBF", 1, EIO);
  });
  o.vt().add_key(key::kAltF7);
  choose_month(1);
  o.vt().add_keys({key::kEnter, key::kEsc});  // the message, then leave
  RYCZ_ZAM(o.s());
  faults.clear();
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_EQ(faults.injected(), 1);
  EXPECT_TRUE(shown("Bl`a`d odczytu bazy ZAZIDOV"));
  EXPECT_FALSE(shown("Nie rozpocze`to wpiso`w do ewidencji wybranego miesia`ca !"));
  EXPECT_FALSE(shown("Czy zamkna`c` stycze`n 2024 ?"));
  EXPECT_EQ(status_of(o, "1", 2024, 1), 0);
}

// A month whose renumbering was cut off part way may hold numbers twice,
// and a closed month can no longer be renumbered: it stays open until F7
// has run to its end.
TEST_F(Closing, AMonthWhoseRenumberingWasCutOffStaysOpen) {
  o.add_period(2024, 1, {{1, "10.00"}});
  o.add_entry(day(3, 1, 2024), 1, " ", {{1, "10.00"}});
  ASSERT_TRUE(has_period(o, "1", 2024, 1));
  auto& r = o.area("RYCZAL_S");
  ASSERT_TRUE(r.rlock());
  ASSERT_TRUE(r.set_decimal("STATUS", dec("1")));
  ASSERT_TRUE(r.unlock_all());
  choose_month(1);
  o.vt().add_keys({key::kEnter, key::kEsc});  // the message, then leave
  RYCZ_ZAM(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_TRUE(shown("Przenumerowanie zapiso`w okresu"));
  EXPECT_TRUE(shown("Okres nie zostal` zamknie`ty - przenumeruj zapisy (F7)."));
  EXPECT_FALSE(shown("Czy zamkna`c` stycze`n 2024 ?"));
  EXPECT_EQ(status_of(o, "1", 2024, 1), 1);
}

TEST_F(Closing, ReopeningNeedsServiceModeForOneAttempt) {
  struct Case {
    const char* name;
    std::optional<int> a_b_c;
    int status;                     // of the closed record
    std::vector<int> keys;          // after the choice and the "already closed" message
    int expected_status;
  };
  const Case cases[] = {
      {"no service mode", std::nullopt, 2, {}, 2},
      {"another value", 1234, 2, {}, 2},
      {"service mode, no", xtarnvik::kServiceModeValue, 2, {'N'}, 2},
      {"service mode, yes", xtarnvik::kServiceModeValue, 2, {key::kEnter, key::kEnter}, 0},
      {"closed as 3", xtarnvik::kServiceModeValue, 3, {key::kEnter, key::kEnter}, 0},
  };
  int month = 1;
  for (const Case& c : cases) {
    o.add_period(2024, month, {{1, "12.34"}}, {}, c.status);
    xtarnvik::a_b_c(o.s().base()) = c.a_b_c;
    choose_month(month);
    o.vt().add_key(key::kEnter);  // "... zostal` jux` zamknie`ty !"
    for (int k : c.keys) o.vt().add_key(k);
    o.vt().add_key(key::kEsc);
    RYCZ_ZAM(o.s());
    EXPECT_EQ(o.vt().keys_left(), 0u) << c.name;
    EXPECT_EQ(status_of(o, "1", 2024, month), c.expected_status) << c.name;
    EXPECT_EQ(o.period(2024, month), totals({{1, "12.34"}})) << c.name;  // totals kept
    EXPECT_FALSE(xtarnvik::a_b_c(o.s().base()).has_value()) << c.name;  // one attempt
    ++month;
  }
  EXPECT_TRUE(shown("Czy otworzyc` kwiecien` 2024 ?"));
  EXPECT_TRUE(shown("Kwiecien` 2024 zostal` otwarty !"));
}

TEST_F(Closing, AQuarterClosesIntoItsLastMonthsRecord) {
  o.set_quarterly(true);
  o.add_period(2024, 1, {{1, "1.11"}});
  o.add_entry(day(3, 1, 2024), 1, " ", {{1, "10.00"}});
  o.add_entry(day(3, 2, 2024), 2, " ", {{7, "20.00"}});
  o.add_entry(day(3, 3, 2024), 3, "o", {{8, "3.00"}});
  o.add_entry(day(3, 3, 2024), 4, "z", {{1, "4.00"}});
  // The first quarter (preselected), then the third while the second is open.
  o.vt().add_keys({key::kEnter, 'T', key::kDown, key::kDown, key::kEnter, key::kEnter, key::kEsc});
  RYCZ_ZAM(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_EQ(status_of(o, "1", 2024, 3), 2);
  EXPECT_EQ(o.period(2024, 3), totals({{1, "10.00"}, {7, "20.00"}}, {{8, "3.00"}}));
  EXPECT_EQ(o.period(2024, 1), totals({{1, "1.11"}}));  // the first months untouched
  EXPECT_EQ(status_of(o, "1", 2024, 1), 0);
  EXPECT_TRUE(shown("Czy zamkna`c` kwartal` I  2024 ?"));
  EXPECT_TRUE(shown("Kwartal` II  2024 nie zostal` jeszcze zamknie`ty."));
  EXPECT_TRUE(shown("Zamknie`cie  kwartal`u III  2024 niemox`liwe !"));
  EXPECT_EQ(status_of(o, "1", 2024, 9), 0);
}

TEST_F(Closing, TheQuarterNoteOnlyWhenNoMonthOfTheQuarterHasEntries) {
  o.set_quarterly(true);
  o.add_entry(day(3, 2, 2024), 1, " ", {{1, "10.00"}});  // January empty, February not
  const std::string note = "Nie rozpocze`to wpiso`w do ewidencji wybranego kwartal`u !";
  o.vt().add_keys({key::kEnter, 'T', key::kEsc});
  RYCZ_ZAM(o.s());
  EXPECT_FALSE(shown(note));
  EXPECT_EQ(status_of(o, "1", 2024, 3), 2);
  o.vt().add_keys({key::kDown, key::kEnter, 'T', key::kEsc});  // the second, empty quarter
  RYCZ_ZAM(o.s());
  EXPECT_TRUE(shown(note));
  EXPECT_EQ(status_of(o, "1", 2024, 6), 2);
  EXPECT_TRUE(o.period(2024, 6).is_zero());
  EXPECT_EQ(o.vt().keys_left(), 0u);
}

// A refusal of the data-lock gate is told once, with its reason, and
// nothing is offered or closed: the office's lock of the enterprise, or
// office settings that cannot be read (the lock they may hold is unknown).
TEST_F(Closing, ARefusalOfTheGateIsToldWithItsReason) {
  const struct {
    const char* settings;  // nullptr: cannot be read
    bool quarterly;
    const char* told;
  } cases[] = {
      {"[locks]\nFIRMA A = 2\n", false, "Dane firmy sa` zablokowane przez biuro."},
      {"[locks]\nFIRMA A = 1\n", true, "Dane firmy sa` zablokowane przez biuro."},
      {nullptr, false, "Nie mox`na odczytac` ustawien` biura:"},
      {nullptr, true, "Operacja jest wstrzymana."},
  };
  o.add_entry(day(3, 1, 2024), 1, " ", {{1, "10.00"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quarterly ? "quarterly" : "monthly");
    o.set_office_settings(c.settings);
    o.set_quarterly(c.quarterly);
    EXPECT_TRUE(o.tells_only([&] { RYCZ_ZAM(o.s()); }, c.told));
    EXPECT_FALSE(has_period(o, "1", 2024, c.quarterly ? 3 : 1));
  }
}

}  // namespace
}  // namespace periods::testing
