// The removal of old periods.
#include "periods/removal.h"

#include <gtest/gtest.h>

#include "../support/fault_env.h"
#include "core/codepage.h"
#include "periods_support.h"
#include "screen/keys.h"
#include "xtarnvik/periods.h"
#include "xveldra/suite_context.h"
#include "xveldra/tables.h"

namespace periods::testing {
namespace {

namespace key = screen::key;
using deductions::testing::OtherStation;

class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    o.open_set();
    o.s().suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
    xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(1, 2024));
    // Plant 1: November 2023 closed, December open, January 2024.
    o.add_period(2023, 11, {{1, "1.00"}}, {}, 2);
    o.add_period(2023, 12, {{1, "2.00"}});
    o.add_period(2024, 1, {{1, "3.00"}});
    o.add_entry(day(5, 11, 2023), 1, " ", {{1, "1.00"}});
    // Entered in January, revenue of December: goes by its revenue date.
    auto& z = o.area("ZAZIDOV");
    o.add_entry(day(6, 12, 2023), 1, " ", {{1, "2.00"}});
    december_entry = z.recno();
    ASSERT_TRUE(z.rlock());
    ASSERT_TRUE(z.set_date("DATA_WPISU", day(10, 1, 2024)));
    ASSERT_TRUE(z.unlock_all());
    o.add_entry(day(7, 1, 2024), 1, " ", {{1, "3.00"}});
    // Plant 2 and another enterprise, December 2023.
    add_entry_of(o, "2", day(6, 12, 2023), " ", {{1, "9.00"}});
    add_period_of(o, "2", 2023, 12, {{1, "9.00"}});
    const std::string mine = o.s().suite.p_przds;
    o.s().suite.p_przds = xveldra::przeds_code("FIRMA B");
    o.add_entry(day(6, 12, 2023), 1, " ", {{1, "8.00"}});
    o.add_period(2023, 12, {{1, "8.00"}});
    o.s().suite.p_przds = mine;
  }
  int entries_of(const std::string& przeds, const std::string& zaklad) {
    auto& z = o.area("ZAZIDOV");
    const xbase::Value key(xveldra::przeds_code(przeds) + zaklad);
    if (!z.set_scope_top(key).is_ok() || !z.set_scope_bottom(key).is_ok()) return -1;
    auto n = z.key_count();
    z.clear_scopes();
    return n ? static_cast<int>(*n) : -1;
  }
  Office o;
  uint32_t december_entry = 0;
};

TEST_F(Removal, EverythingBeforeTheChosenMonthOfThisPlantGoes) {
  o.vt().add_keys({key::kEnter, 'T'});  // January 2024, yes
  RYCZ_RED(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_FALSE(has_period(o, "1", 2023, 11));  // closed, removed
  EXPECT_FALSE(has_period(o, "1", 2023, 12));
  EXPECT_TRUE(has_period(o, "1", 2024, 1));
  EXPECT_EQ(entries_of("FIRMA A", "1"), 1);
  EXPECT_TRUE(has_period(o, "2", 2023, 12));
  EXPECT_EQ(entries_of("FIRMA A", "2"), 1);
  EXPECT_EQ(entries_of("FIRMA B", "1"), 1);
  EXPECT_NE(o.vt().first_showing(core::polish("Czy usuna`c` zapisy starsze, nix` styczen` 2024 ?",
                                              core::CodePage::kCp852)),
            nullptr);
}

TEST_F(Removal, NoAndAnEarlyMonthRemoveNothing) {
  o.vt().add_keys({key::kEnter, key::kEnter});  // No is preselected
  RYCZ_RED(o.s());
  o.vt().add_keys({key::kLeft, key::kEnter, 'T'});  // January 2023
  RYCZ_RED(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_TRUE(has_period(o, "1", 2023, 11));
  EXPECT_EQ(entries_of("FIRMA A", "1"), 3);
}

TEST_F(Removal, ARecordLockedByAnotherStationStopsTheRemovalWithItsPeriod) {
  OtherStation other(o.area("ZAZIDOV").path(), december_entry);
  ASSERT_TRUE(other.holds());
  o.vt().add_keys({key::kEnter, 'T', key::kEnter});  // ..., the message
  RYCZ_RED(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing(core::polish("Zapis okresu grudzien` 2023 jest zablokowany",
                                              core::CodePage::kCp852)),
            nullptr);
  // November went whole; December stays whole, its record with its entry.
  EXPECT_FALSE(has_period(o, "1", 2023, 11));
  EXPECT_TRUE(has_period(o, "1", 2023, 12));
  EXPECT_EQ(period_of(o, "1", 2023, 12), totals({{1, "2.00"}}));
  EXPECT_EQ(entries_of("FIRMA A", "1"), 2);
}

// A table whose records cannot be counted before the removal is told once,
// and nothing is removed: a read that fails is never taken for no records.
TEST_F(Removal, ATableThatCannotBeCountedIsToldAndNothingGoes) {
  for (const char* table : {"RYCZAL_S", "ZAZIDOV"}) {
    SCOPED_TRACE(table);
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRead, std::string(table) + ".CDX", 1, EIO);
    const size_t before = o.vt().at_wait().size();
    o.vt().add_keys({key::kEnter, 'T', key::kEnter});  // January 2024, yes, the message
    RYCZ_RED(o.s());
    faults.clear();
    EXPECT_EQ(faults.injected(), 1);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing(core::polish(std::string("Bl`a`d bazy ") + table, core::CodePage::kCp852), before), nullptr);
    EXPECT_EQ(o.vt().first_showing(core::polish("Usuwanie zapiso`w ewidencji", core::CodePage::kCp852), before),
              nullptr);
    EXPECT_TRUE(has_period(o, "1", 2023, 11));
    EXPECT_TRUE(has_period(o, "1", 2023, 12));
    EXPECT_EQ(entries_of("FIRMA A", "1"), 3);
  }
}

// A refusal of the data-lock gate is told with its reason before the month
// is chosen, and nothing goes: the office's lock of the enterprise, or
// office settings that cannot be read.
TEST_F(Removal, ARefusalOfTheGateIsToldWithItsReason) {
  const struct {
    const char* settings;  // nullptr: cannot be read
    const char* told;
  } cases[] = {
      {"[locks]\nFIRMA A = 2\n", "Dane firmy sa` zablokowane przez biuro."},
      {nullptr, "Nie mox`na odczytac` ustawien` biura:"},
  };
  for (const auto& c : cases) {
    o.set_office_settings(c.settings);
    EXPECT_TRUE(o.tells_only([&] { RYCZ_RED(o.s()); }, c.told));
    EXPECT_EQ(entries_of("FIRMA A", "1"), 3);
  }
}

}  // namespace
}  // namespace periods::testing
