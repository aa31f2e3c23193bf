#include "xveldra/settlement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../support/second_process.h"
#include "xveldra/tables.h"
#include "../support/require_tool.h"

namespace xveldra {
namespace {

namespace fs = std::filesystem;

class PeriodRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ust_mcpods_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(create_office_table(dir_, *find_table_def("RYCZAL_S"), core::CodePage::kCp852));
    ctx_.p_przds = "AB CD";  // a blank inside, padding at the end
    ctx_.p_zkld = "1";
    ctx_.lib.tables_dir = dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<xbase::WorkArea> open_shared() {
    auto area = xbase::WorkArea::open(table_path(dir_, "RYCZAL_S"), {});
    EXPECT_TRUE(area.is_ok()) << area.status().to_string();
    return area.is_ok() ? std::move(area.value()) : nullptr;
  }

  // Appends a period record as the closing of a period leaves it.
  void add_period(xbase::WorkArea& a, std::string przeds, std::string zaklad, int year, int month,
                  int status) {
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.set_char("PRZEDS", przeds));
    ASSERT_TRUE(a.set_char("ZAKLAD", zaklad));
    ASSERT_TRUE(a.set_decimal("ROK", core::Decimal::from_int(year)));
    ASSERT_TRUE(a.set_decimal("MIESIAC", core::Decimal::from_int(month)));
    ASSERT_TRUE(a.set_decimal("STATUS", core::Decimal::from_int(status)));
    ASSERT_TRUE(a.set_decimal("PRZYCH_3", core::Decimal::from_int(100 * month)));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.unlock_all());
  }

  // Visible records per period key.
  std::map<std::string, int> count_keys(xbase::WorkArea& a) {
    std::map<std::string, int> keys;
    EXPECT_TRUE(a.go_top());
    while (!a.eof()) {
      ++keys[period_key(a.get_char("PRZEDS"), a.get_char("ZAKLAD"),
                        int(a.get_decimal("ROK").to_int64()),
                        int(a.get_decimal("MIESIAC").to_int64()))];
      EXPECT_TRUE(a.skip(1));
    }
    return keys;
  }

  std::string dir_;
  SuiteContext ctx_;
};

TEST_F(PeriodRecordTest, MonthlyTaxpayerStandsOnTheMonthsOwnRecord) {
  auto a = open_shared();
  ASSERT_NE(a, nullptr);
  add_period(*a, "AB CD", "1", 2025, 2, 0);
  add_period(*a, "AB CD", "1", 2025, 3, 2);
  add_period(*a, "AB CD", "2", 2025, 3, 0);  // another plant
  add_period(*a, "AB C", "1", 2025, 3, 0);   // a code that is a prefix of ours
  ctx_.lib.quarterly = false;
  ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2025, 3));
  EXPECT_EQ(a->get_char("PRZEDS"), przeds_code("AB CD"));
  EXPECT_EQ(a->get_char("ZAKLAD"), "1");
  EXPECT_EQ(a->get_decimal("MIESIAC"), core::Decimal::from_int(3));
  EXPECT_EQ(a->get_decimal("STATUS"), core::Decimal::from_int(2));
  EXPECT_EQ(a->get_decimal("PRZYCH_3"), core::Decimal::from_int(300));
  EXPECT_EQ(*a->record_count(), 4u) << "nothing appended";
}

TEST_F(PeriodRecordTest, QuarterlyTaxpayerStandsOnTheQuartersLastMonth) {
  auto a = open_shared();
  ASSERT_NE(a, nullptr);
  for (int m = 1; m <= 6; ++m) add_period(*a, "AB CD", "1", 2025, m, m == 3 ? 2 : 0);
  ctx_.lib.quarterly = true;
  for (int month : {1, 2, 3}) {
    ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2025, month)) << month;
    EXPECT_EQ(a->get_decimal("MIESIAC"), core::Decimal::from_int(3)) << month;
    EXPECT_EQ(a->get_decimal("STATUS"), core::Decimal::from_int(2)) << month;
  }
  ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2025, 4));
  EXPECT_EQ(a->get_decimal("MIESIAC"), core::Decimal::from_int(6));
  EXPECT_EQ(*a->record_count(), 6u);
  EXPECT_EQ(settlement_month(ctx_, 10), 12);
  EXPECT_EQ(settlement_month(ctx_, 0), 0);
}

TEST_F(PeriodRecordTest, MissingRecordIsAppendedOpenWithItsKeyAndNoAmounts) {
  auto a = open_shared();
  ASSERT_NE(a, nullptr);
  add_period(*a, "AB CD", "1", 2025, 3, 2);
  ctx_.lib.quarterly = true;
  ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2026, 11));
  EXPECT_EQ(*a->record_count(), 2u);
  EXPECT_EQ(a->get_char("PRZEDS"), przeds_code("AB CD"));
  EXPECT_EQ(a->get_char("ZAKLAD"), "1");
  EXPECT_EQ(a->get_decimal("ROK"), core::Decimal::from_int(2026));
  EXPECT_EQ(a->get_decimal("MIESIAC"), core::Decimal::from_int(12));
  EXPECT_EQ(a->get_decimal("STATUS"), core::Decimal());
  for (int k = 0; k <= 9; ++k) {
    EXPECT_TRUE(a->get_decimal("PRZYCH_" + std::to_string(k)).is_zero());
    EXPECT_TRUE(a->get_decimal("ODLICZ_" + std::to_string(k)).is_zero());
  }
  EXPECT_FALSE(a->is_locked(a->recno())) << "the caller locks it when it writes";
  // Found from now on, by this area and by another one.
  ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2026, 10));
  auto b = open_shared();
  ASSERT_TRUE(UST_MCPODS(ctx_, *b, 2026, 12));
  EXPECT_EQ(b->recno(), a->recno());
  EXPECT_EQ(*a->record_count(), 2u);
}

// Another DBF reader sees 0, not a blank (null) number, in the status and
// every amount of an appended period record.
TEST_F(PeriodRecordTest, AppendedRecordHoldsZerosForOtherReaders) {
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  {
    auto a = open_shared();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2026, 5));
  }
  const std::string cmd =
      python + " -c \"import dbfread\n"
      "for r in dbfread.DBF('" + table_path(dir_, "RYCZAL_S") + "', load=False).records:\n"
      "  print(sorted(k for k, v in r.items() if v is None), r['STATUS'], r['ODL_PODAT'],"
      " r['PRZYCH_0'], r['ODLICZ_9'], r['MIESIAC'])\" 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = ::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "[] 0 0.0 0.0 0.0 5\n");
}

TEST_F(PeriodRecordTest, CallersScopeHidesNoRecordAndStaysInPlace) {
  auto a = open_shared();
  ASSERT_NE(a, nullptr);
  add_period(*a, "AB CD", "1", 2025, 12, 2);
  add_period(*a, "AB CD", "1", 2026, 1, 0);
  const xbase::Value year_2026(period_key("AB CD", "1", 2026, 1).substr(0, 15));
  ASSERT_TRUE(a->set_scope_top(year_2026));
  ASSERT_TRUE(a->set_scope_bottom(year_2026));
  ASSERT_TRUE(UST_MCPODS(ctx_, *a, 2025, 12));
  EXPECT_EQ(a->get_decimal("ROK"), core::Decimal::from_int(2025));
  EXPECT_EQ(*a->record_count(), 2u) << "found, not appended again";
  EXPECT_EQ(a->scope_top(), year_2026);
  EXPECT_EQ(a->scope_bottom(), year_2026);
}

TEST_F(PeriodRecordTest, InvalidMonthOrYearFailsWithoutAppending) {
  auto a = open_shared();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(UST_MCPODS(ctx_, *a, 2025, 13));
  EXPECT_FALSE(UST_MCPODS(ctx_, *a, 2025, 0));
  EXPECT_FALSE(UST_MCPODS(ctx_, *a, 0, 5));
  EXPECT_EQ(*a->record_count(), 0u);
}

TEST_F(PeriodRecordTest, StationsAppendingAtOnceLeaveOneRecordPerPeriod) {
  constexpr int kStations = 4;
  std::vector<std::unique_ptr<testing_support::SecondProcess>> stations;
  for (int s = 0; s < kStations; ++s) {
    stations.push_back(std::make_unique<testing_support::SecondProcess>([&](testing_support::Link& parent) {
      // Every station starts when the parent lets go of them all.
      if (!parent.await()) ::_exit(3);
      auto area = xbase::WorkArea::open(table_path(dir_, "RYCZAL_S"), {});
      if (!area) ::_exit(2);
      bool ok = true;
      for (int round = 0; round < 3; ++round) {
        for (int m = 1; m <= 12; ++m) {
          // Each station walks the months in its own order.
          const int month = (m + s * 5) % 12 + 1;
          ok = UST_MCPODS(ctx_, **area, 2026, month) &&
               (*area)->get_decimal("MIESIAC") == core::Decimal::from_int(month) && ok;
        }
      }
      ::_exit(ok ? 0 : 1);
      return 0;
    }));
    ASSERT_TRUE(stations.back()->started());
  }
  for (auto& station : stations) ASSERT_TRUE(station->signal());
  for (auto& station : stations) EXPECT_EQ(station->wait(), 0) << "station exit";
  auto a = open_shared();
  ASSERT_NE(a, nullptr);
  const auto keys = count_keys(*a);
  EXPECT_EQ(keys.size(), 12u);
  for (const auto& [key, n] : keys) EXPECT_EQ(n, 1) << key;
  EXPECT_EQ(*a->record_count(), 12u);
}

}  // namespace
}  // namespace xveldra
