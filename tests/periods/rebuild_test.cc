// The rebuild of period records from the register.
#include "periods/rebuild.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/fault_env.h"
#include "core/codepage.h"
#include "periods/period_sums.h"
#include "periods_support.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xveldra/suite_context.h"

namespace periods::testing {
namespace {

namespace key = screen::key;
using deductions::testing::OtherStation;

class Rebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    o.open_set();
    o.s().suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
    add_plant(o, "1");
    xtarnvik::set_working_period(o.s().base(), xtarnvik::Okres::of(11, 2023));
  }
  Office o;
};

TEST_F(Rebuild, EachEntryKindFeedsItsTotal) {
  struct Case {
    const char* kind;
    Columns amounts;
    reg::PeriodTotals expected;
  };
  const Case cases[] = {
      {" ", {{0, "100.00"}, {7, "7.10"}, {9, "9.90"}}, totals({{0, "100.00"}, {7, "7.10"}, {9, "9.90"}})},
      {"o", {{3, "5.00"}, {8, "0.01"}}, totals({}, {{3, "5.00"}, {8, "0.01"}})},
      {"z", {{1, "2.50"}, {3, "1.00"}}, totals({}, {}, "2.50")},  // only its PRZYCH_1
      {"p", {{1, "99.00"}}, totals({})},
      {"s", {{1, "50.00"}}, totals({})},
      {"r", {{3, "70.00"}}, totals({})},
  };
  int month = 1;
  for (const Case& c : cases) {
    // A closed record with wrong totals: rebuilt, and it stays closed.
    o.add_period(2023, month, {{2, "123.45"}}, {{4, "1.00"}}, 2);
    o.add_entry(day(3, month, 2023), 1, c.kind, c.amounts);
    RebuildRun run;
    EXPECT_TRUE(_KOREKTA(o.s(), month, 2023, "1", run)) << c.kind;
    EXPECT_EQ(o.period(2023, month), c.expected) << "kind '" << c.kind << "'";
    EXPECT_EQ(status_of(o, "1", 2023, month), 2) << c.kind;
    EXPECT_EQ(run.done, 1) << c.kind;
    ++month;
  }
  // A month without entries: a new record of zeros, open.
  RebuildRun run;
  EXPECT_TRUE(_KOREKTA(o.s(), 12, 2023, "1", run));
  EXPECT_TRUE(o.period(2023, 12).is_zero());
  EXPECT_EQ(status_of(o, "1", 2023, 12), 0);
}

TEST_F(Rebuild, ARangeAcrossTheYearsEndForEveryPlantOfTheTable) {
  add_plant(o, "2");
  for (const char* plant : {"1", "2", "3"}) {
    add_entry_of(o, plant, day(5, 11, 2023), " ", {{1, "10.00"}});
    add_entry_of(o, plant, day(6, 12, 2023), " ", {{1, "20.00"}});
    add_entry_of(o, plant, day(7, 1, 2024), "o", {{1, "3.00"}});
    add_entry_of(o, plant, day(8, 2, 2024), " ", {{2, "40.00"}});
    add_entry_of(o, plant, day(9, 3, 2024), " ", {{2, "50.00"}});  // after the range
  }
  add_period_of(o, "2", 2023, 12, {{5, "999.99"}});
  add_period_of(o, "2", 2024, 3, {{5, "999.99"}});
  // November 2023 to February 2024; the current plant is 1, yet plant 2 is
  // rebuilt too.
  o.vt().add_keys({key::kEnter, key::kPgDn, key::kHome, key::kDown, key::kEnter});
  RYCZ_KOR(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  for (const char* plant : {"1", "2"}) {
    EXPECT_EQ(period_of(o, plant, 2023, 11), totals({{1, "10.00"}})) << plant;
    EXPECT_EQ(period_of(o, plant, 2023, 12), totals({{1, "20.00"}})) << plant;
    EXPECT_EQ(period_of(o, plant, 2024, 1), totals({}, {{1, "3.00"}})) << plant;
    EXPECT_EQ(period_of(o, plant, 2024, 2), totals({{2, "40.00"}})) << plant;
  }
  EXPECT_EQ(period_of(o, "2", 2024, 3), totals({{5, "999.99"}}));  // outside the range
  EXPECT_FALSE(has_period(o, "1", 2024, 3));
  for (int m : {11, 12}) EXPECT_FALSE(has_period(o, "3", 2023, m));  // no such plant
  for (int m : {1, 2}) EXPECT_FALSE(has_period(o, "3", 2024, m));
}

// The rebuild shows nothing of its own while it runs: its end is told at
// every question level but the lowest.
TEST_F(Rebuild, ItsEndIsToldAboveQuestionLevel1) {
  o.add_entry(day(2, 11, 2023), 1, " ", {{1, "10.00"}});
  const std::string ended = core::polish("Korekta zostal`a zakon`czona !", core::CodePage::kCp852);
  const struct {
    int level;
    bool told;
  } cases[] = {{1, false}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    o.s().suite.p_query = c.level;
    o.vt().add_keys({key::kEnter, key::kEnter});  // November to November
    if (c.told) o.vt().add_key(key::kEnter);
    const size_t before = o.vt().at_wait().size();
    RYCZ_KOR(o.s());
    EXPECT_EQ(o.vt().keys_left(), 0u) << c.level;
    EXPECT_EQ(o.vt().first_showing(ended, before) != nullptr, c.told) << "question level " << c.level;
    EXPECT_EQ(o.period(2023, 11), totals({{1, "10.00"}})) << c.level;
  }
}

TEST_F(Rebuild, AQuarterWritesEachPlantsOwnQuarterRecord) {
  add_plant(o, "2");
  o.set_quarterly(true);
  const Columns a{{1, "1.00"}}, b{{1, "10.00"}}, c{{3, "100.00"}};
  add_entry_of(o, "1", day(1, 1, 2024), " ", a);
  add_entry_of(o, "1", day(1, 2, 2024), " ", b);
  add_entry_of(o, "1", day(1, 3, 2024), " ", c);
  add_entry_of(o, "2", day(1, 1, 2024), " ", {{1, "2.00"}});
  add_entry_of(o, "2", day(1, 2, 2024), "o", {{1, "0.50"}});
  add_entry_of(o, "2", day(1, 3, 2024), " ", {{3, "200.00"}});
  add_entry_of(o, "2", day(1, 3, 2024), "z", {{1, "4.00"}});
  add_period_of(o, "2", 2024, 3, {{1, "777.00"}});
  for (const char* plant : {"1", "2"}) {
    RebuildRun run;
    EXPECT_TRUE(_KOR_KWART(o.s(), 1, 3, 2024, plant, run)) << plant;
  }
  EXPECT_EQ(period_of(o, "1", 2024, 1), totals(a));
  EXPECT_EQ(period_of(o, "1", 2024, 2), totals(b));
  EXPECT_EQ(period_of(o, "1", 2024, 3), totals({{1, "11.00"}, {3, "100.00"}}));
  EXPECT_EQ(period_of(o, "2", 2024, 1), totals({{1, "2.00"}}));
  EXPECT_EQ(period_of(o, "2", 2024, 2), totals({}, {{1, "0.50"}}));
  EXPECT_EQ(period_of(o, "2", 2024, 3), totals({{1, "2.00"}, {3, "200.00"}}, {{1, "0.50"}}, "4.00"));
}

TEST_F(Rebuild, ALockedPeriodIsNamedAndLeftTheOthersRebuilt) {
  o.add_period(2023, 11, {{1, "5.00"}});
  const uint32_t held = o.area("RYCZAL_S").recno();
  o.add_entry(day(2, 11, 2023), 1, " ", {{1, "10.00"}});
  o.add_entry(day(2, 12, 2023), 1, " ", {{1, "20.00"}});
  OtherStation other(o.area("RYCZAL_S").path(), held);
  ASSERT_TRUE(other.holds());
  o.vt().add_keys({key::kEnter, key::kDown, key::kEnter, key::kEnter});  // Nov - Dec, the message
  RYCZ_KOR(o.s());
  EXPECT_EQ(period_of(o, "1", 2023, 11), totals({{1, "5.00"}}));  // as it was
  EXPECT_EQ(period_of(o, "1", 2023, 12), totals({{1, "20.00"}}));
  EXPECT_NE(o.vt().first_showing("listopad 2023, zak"), nullptr);
  EXPECT_EQ(o.vt().keys_left(), 0u);
}

// A plant table that cannot be read is no proof that the plant is missing
// (whose entries would only be passed): the period stays as it was, is
// named among those not rebuilt, and the plant's pass stops.
TEST_F(Rebuild, APlantTableThatCannotBeReadLeavesThePeriodAndNamesIt) {
  o.set_quarterly(true);
  o.add_period(2024, 3, {{1, "5.00"}});
  o.add_entry(day(1, 3, 2024), 1, " ", {{1, "10.00"}});
  for (const bool quarter : {false, true}) {
    SCOPED_TRACE(quarter ? "quarter" : "month");
    RebuildRun run;
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRead, "ZAKLAD.CDX", 1, EIO, /*sticky=*/true);
    EXPECT_FALSE(quarter ? _KOR_KWART(o.s(), 1, 3, 2024, "1", run) : _KOREKTA(o.s(), 3, 2024, "1", run));
    EXPECT_GT(faults.injected(), 0);
    ASSERT_EQ(run.not_rebuilt.size(), 1u);
    EXPECT_NE(run.not_rebuilt[0].find("bl`a`d odczytu bazy ZAKLAD"), std::string::npos) << run.not_rebuilt[0];
    EXPECT_EQ(run.done, 0);
  }
  EXPECT_EQ(o.period(2024, 3), totals({{1, "5.00"}}));
}

// An entry whose edit form stands open on another station is summed as it
// is stored: the edit books its change on top when it is saved (under the
// period record's lock, with the entry's write), so the period ends equal
// to its entries either way round.
TEST_F(Rebuild, AnEntryUnderEditElsewhereIsSummedAsStoredAndItsEditBooksOnTop) {
  o.add_period(2019, 6, {{1, "5.00"}});  // wrong: the entry holds 10.00
  o.add_entry(day(2, 6, 2019), 1, " ", {{1, "10.00"}});
  Office other(o.dir());
  other.open_set();
  other.s().suite.lib.rates[2019] = {};
  other.s().suite.lib.rates_loaded = true;
  other.browse(2019, 6);
  other.limit_to_period();
  RebuildRun run;
  bool rebuilt = false;
  other.s().base().screen().set_key(key::kAltF7, [&](const screen::HotKeyCall&) {
    rebuilt = _KOREKTA(o.s(), 6, 2019, "1", run);
  });
  // The form's fields: date, day, document, columns 5, 4, 3, 2, then 1;
  // the rebuild runs while it stands open, then the form is saved.
  other.vt().add_keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter,
                       key::kEnter, key::kEnter, '1', '2', key::kAltF7, key::kCtrlW});
  auto& scr = other.s().base().screen();
  scr.stuff(key::kEnter);
  scr.inkey(false);
  EXPECT_EQ(reg::F_ZAZIDOV(other.s(), 4), 2);
  EXPECT_EQ(other.vt().keys_left(), 0u);
  EXPECT_TRUE(rebuilt);
  EXPECT_TRUE(run.not_rebuilt.empty());
  EXPECT_EQ(period_of(o, "1", 2019, 6), totals({{1, "12.00"}}));
}

// Station work in a child process: exits 0 when all went as it should.
template <typename Work>
pid_t station(const std::filesystem::path& dir, Work work) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 1;
  {
    Office st(dir);
    st.open_set();
    auto& retry = xtarnvik::table_session(st.s().base()).lock_retry();
    retry.attempts = 400;
    retry.pause = std::chrono::milliseconds(2);
    retry.sleep = {};
    code = work(st) ? 0 : 1;
  }
  ::_exit(code);
}

TEST_F(Rebuild, StationsRebuildingAndAddingAtOnceKeepTheTotalsEqualToTheEntries) {
  o.add_period(2023, 11, {});
  const auto rebuilder = [](Office& st) {
    for (int i = 0; i < 150; ++i) {
      RebuildRun run;
      if (!_KOREKTA(st.s(), 11, 2023, "1", run) || !run.not_rebuilt.empty()) return false;
    }
    return true;
  };
  const auto adder = [](Office& st) {
    st.browse(2023, 11);
    for (int i = 1; i <= 60; ++i) {
      // As the register's Ins does: the append waits while a rebuild holds
      // the register.
      auto& z = st.area("ZAZIDOV");
      if (!xtarnvik::_APPE_BLAN(st.s().base(), z)) return false;
      if (!z.set_char("PRZEDS", st.s().suite.p_przds) || !z.set_char("ZAKLAD", "1") ||
          !z.set_date("DATA_WPISU", day(10, 11, 2023)) || !z.set_date("DATA_PRZCH", day(10, 11, 2023)) ||
          !z.set_decimal("PRZYCH_1", dec("1.01") * core::Decimal::from_int(i)))
        return false;
      if (reg::save_new_entry(st.s(), z, reg::kColumns) != reg::Booked::kDone || !z.unlock_all()) return false;
    }
    return true;
  };
  const pid_t pids[] = {station(o.dir(), rebuilder), station(o.dir(), rebuilder),
                        station(o.dir(), adder)};
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 1.01 * (1 + ... + 60) = 1848.30
  EXPECT_EQ(period_of(o, "1", 2023, 11), totals({{1, "1848.30"}}));
  EXPECT_EQ(o.entry_count(), 60);
}

}  // namespace
}  // namespace periods::testing
