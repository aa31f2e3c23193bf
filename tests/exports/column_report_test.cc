// The register column report: the default column choice from the suite's
// rate-column order, the catalogue's values by entry kind, and a printed
// month report read back line by line.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/text.h"
#include "exports/column_report.h"

#include "../support/fault_env.h"
#include "screen/keys.h"
#include "tests/support/office_support.h"
#include "xmerlo/paths.h"
#include "xtarnvik/device.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xveldra/rates.h"

namespace exports {
namespace {

using core::Date;
using deductions::testing::dec;
using deductions::testing::Office;

// Catalogue column (1-based) -> position, for the columns chosen.
std::map<int, int> positions(const std::string& choice) {
  std::map<int, int> out;
  for (size_t n = 0; n * 3 < choice.size(); ++n) {
    const int p = std::stoi(choice.substr(n * 3, 3));
    if (p > 0) out[int(n) + 1] = p;
  }
  return out;
}

TEST(DefaultColumnChoice, FollowsTheRateColumnOrder) {
  struct Case {
    const char* name;
    std::vector<std::optional<int>> order;
    std::map<int, int> expected;
  };
  std::map<int, int> ten = {{1, 1}, {2, 2}};
  for (int i = 0; i < 10; ++i) {
    const int k = (i + 1) % 10;  // columns 1, 2, ..., 9, 0
    ten[3 + KOL_GEN(k)] = 3 + i;
    ten[14 + KOL_GEN(k)] = 14 + i;
    ten[25 + KOL_GEN(k)] = 25 + i;
  }
  ten[14] = 13;
  ten[25] = 24;
  ten[36] = 35;
  const Case cases[] = {
      {"no order: dates, totals, deduction from tax, tax after deductions", {},
       {{1, 1}, {2, 2}, {14, 3}, {25, 4}, {36, 5}, {37, 6}, {38, 7}}},
      {"one place: no totals", {3}, {{1, 1}, {2, 2}, {6, 3}, {17, 4}, {28, 5}}},
      {"two places, the second not a number", {3, std::nullopt},
       {{1, 1}, {2, 2}, {6, 3}, {14, 4}, {17, 5}, {25, 6}, {28, 7}, {36, 8}}},
      {"ten places", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, ten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string choice = default_column_choice(
        int(c.order.size()), [&](int i) { return c.order[size_t(i - 1)]; });
    EXPECT_EQ(choice.size(), 126u);
    EXPECT_EQ(positions(choice), c.expected);
  }
  // The ten-place example, field by field at its start.
  EXPECT_EQ(default_column_choice(10, [](int i) { return std::optional<int>(i % 10); }).substr(0, 42),
            "  1  2  0  7  6  5  4  3  8  9 10 11 12 13");
}

class ColumnReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtarnvik::set_config_dir(office_.dir().string());
    office_.open_set("RYCZ_STA | ZAZIDOV");
    auto& r = office_.area("RYCZ_STA");
    ASSERT_TRUE(r.append_blank());
    ASSERT_TRUE(r.set_decimal("ROK", core::Decimal::from_int(2019)));
    const char* rates[10] = {"10", "3", "5.5", "8.5", "17", "20", "2", "0", "0", "0"};
    for (int k = 0; k <= 9; ++k) ASSERT_TRUE(r.set_decimal("RYCZ_" + std::to_string(k), dec(rates[k])));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
    office_.s().suite.lib.rates[2019] = xveldra::rates_of_record(r);
    office_.s().suite.lib.rates_loaded = true;
    ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(office_.s().suite, 2019));
    office_.s().suite.p_nazwa_p = "Firma A";
    office_.s().suite.p_nazwa_z = "Zaklad 1";
    office_.s().suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
  }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  Office office_;
};

// Each per-rate and total column carries the amounts of its own kind only.
TEST_F(ColumnReportTest, CatalogueValuesByKind) {
  const Date d = Date::from_ymd(2019, 5, 6);
  xtarnvik::ReportRequest r;
  struct Case {
    const char* kind;
    int column;
    std::map<int, std::string> expected;  // catalogue column -> amount, others 0
  };
  const Case cases[] = {
      {" ", 1, {{8, "100.00"}, {6, "50.00"}, {14, "150.00"}}},
      {"o", 1, {{19, "100.00"}, {17, "50.00"}, {25, "150.00"}}},
      {"p", 1, {{30, "100.00"}, {28, "50.00"}, {36, "150.00"}}},
      {"z", 1, {{37, "100.00"}}},
      {"s", 1, {{38, "100.00"}}},
      {"r", 1, {{39, "50.00"}}},
      {"x", 1, {}},
  };
  PRZYGOTUJ(office_.s(), office_.area("ZAZIDOV"), r);
  ASSERT_EQ(r.values.size(), 42u);
  EXPECT_EQ(r.types[2], "1c25");
  EXPECT_EQ(r.types[39], "1c60 ;");
  EXPECT_EQ(r.types[41], "1n 5 ;$");
  EXPECT_EQ(r.titles[3], "Przycho`d wg stawki 20.00 %");
  EXPECT_EQ(r.titles[12], "Przycho`d wg stawki 10.00 %");
  int lp = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    office_.add_entry(d, ++lp, c.kind, {{1, "100.00"}, {3, "50.00"}}, "FV");
    const auto& z = office_.area("ZAZIDOV");
    for (int col = 4; col <= 39; ++col) {
      const auto it = c.expected.find(col);
      EXPECT_EQ(r.values[size_t(col - 1)](z).as_numeric(), dec(it == c.expected.end() ? "0" : it->second.c_str()))
          << "column " << col;
    }
    EXPECT_EQ(r.values[40](z).as_char(), std::string(c.kind) == " " ? "f" : c.kind);
  }
}

// The month report through the menu entry, printed to a file.
TEST_F(ColumnReportTest, AMonthReportPrinted) {
  const Date d = Date::from_ymd(2019, 5, 6);
  office_.add_entry(d, 1, " ", {{1, "100.00"}, {3, "50.00"}}, "FV 1/05");
  office_.add_entry(d, 2, "o", {{1, "10.00"}}, "ODLICZENIE");
  office_.add_entry(Date::from_ymd(2019, 5, 31), 3, " ", {{1, "1234.56"}}, "FV 2/05");
  office_.add_entry(Date::from_ymd(2019, 6, 1), 1, " ", {{1, "9.99"}}, "FV 1/06");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  // An order of one place, rate column 1: dates, revenue, deduction and tax
  // of that column.
  office_.s().suite.lib.column_order = {1};
  office_.s().suite.lib.column_order_valid = true;
  office_.s().suite.p_licz_wie = 60;

  xtarnvik::set_working_period(office_.s().base(), xtarnvik::Okres::of(5, 2019));
  auto& vt = office_.vt();
  vt.add_key(screen::key::kEnter);  // the month
  vt.add_key(screen::key::kEnter);  // the default columns
  vt.add_key('P');                  // a text file
  vt.add_key(screen::key::kEnter);  // where the file is
  G_WYD_EWID(office_.s(), 1);
  EXPECT_EQ(vt.keys_left(), 0u);
  EXPECT_EQ(xtarnvik::find_area(office_.s().base(), "ZAZIDOV"), nullptr);

  std::ifstream in(xmerlo::host_path(xtarnvik::device_file_name("raport_ryc_FIRMA_A_1_2019_05")), std::ios::binary);
  ASSERT_TRUE(in.good());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::string(core::rtrim(line)));
  }
  const std::vector<std::string> expected = {
      "Ewidencja zazidóvu za maj 2019",
      "P: Firma A   Z: Zaklad 1",
      "Data wpisu Data       Przychód wg  Odliczenie   Podatek wg",
      "           uzyskania  stawki       od przychodu stawki",
      "           przychodu  3.00 %       wg stawki    3.00 %",
      "---------- ---------- ------------ ------------ ------------",
      "06.05.2019 06.05.2019       100.00",
      "06.05.2019 06.05.2019                     10.00",
      "31.05.2019 31.05.2019     1 234.56",
      "---------- ---------- ------------ ------------ ------------",
      "Razem:                    1 334.56        10.00         0.00",
  };
  EXPECT_EQ(lines, expected);
}

// The report's file is named as every printout sent to a file is: the
// report, the enterprise, the plant and the period (a month, a year, a
// quarter).
TEST_F(ColumnReportTest, TheFileIsNamedAfterTheReportEnterprisePlantAndPeriod) {
  office_.add_entry(Date::from_ymd(2019, 5, 6), 1, " ", {{1, "100.00"}}, "FV 1/05");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  office_.s().suite.p_licz_wie = 60;
  office_.s().suite.pik_data = Date::from_ymd(2019, 5, 31);
  xtarnvik::set_working_period(office_.s().base(), xtarnvik::Okres::of(5, 2019));
  struct Case {
    int typ_rap;
    int choosers;  // Enter on the month or the quarter chooser
    const char* name;
  } cases[] = {
      {1, 1, "raport_ryc_FIRMA_A_1_2019_05"},
      {2, 0, "raport_ryr_FIRMA_A_1_2019"},
      {3, 1, "raport_ryk_FIRMA_A_1_2019_K2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& vt = office_.vt();
    for (int i = 0; i < c.choosers; ++i) vt.add_key(screen::key::kEnter);
    vt.add_key(screen::key::kEnter);  // the default columns
    vt.add_key('P');                  // a text file
    vt.add_key(screen::key::kEnter);  // where the file is
    G_WYD_EWID(office_.s(), c.typ_rap);
    EXPECT_EQ(vt.keys_left(), 0u);
    EXPECT_TRUE(std::filesystem::exists(xmerlo::host_path(xtarnvik::device_file_name(c.name))));
  }
}

// A register that cannot be read is told, and no report of part of it
// goes out as if it were whole.
TEST_F(ColumnReportTest, ARegisterThatCannotBeReadIsToldAndNothingIsPrinted) {
  office_.add_entry(Date::from_ymd(2019, 5, 6), 1, " ", {{1, "100.00"}}, "FV 1/05");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  office_.s().suite.p_licz_wie = 60;
  xtarnvik::set_working_period(office_.s().base(), xtarnvik::Okres::of(5, 2019));
  const std::string file = xmerlo::host_path(xtarnvik::device_file_name("raport_ryc_FIRMA_A_1_2019_05"));
  testing_support::FaultEnv faults;
  xbase::ScopedEnv use(faults);
  // The register fails from the column choice on, once its set is open.
  office_.s().base().screen().set_key(screen::key::kAltF7, [&](const screen::HotKeyCall&) {
    faults.fail(testing_support::FaultEnv::Op::kRead, "ZAZIDOV.DBF", 1, EIO, /*sticky=*/true);
  });
  auto& vt = office_.vt();
  vt.add_key(screen::key::kEnter);  // the month
  vt.add_key(screen::key::kAltF7);
  vt.add_key(screen::key::kEnter);  // the default columns
  vt.add_key('P');                  // a text file
  vt.add_key(screen::key::kEnter);  // the message
  G_WYD_EWID(office_.s(), 1);
  EXPECT_EQ(vt.keys_left(), 0u);
  EXPECT_GT(faults.injected(), 0);
  EXPECT_NE(vt.first_showing("odczytu bazy ZAZIDOV"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A refusal of the data-lock gate is told with its reason before anything
// is asked: the office's lock of everything, or office settings that cannot
// be read. A lock of level-2 operations alone lets the report run.
TEST_F(ColumnReportTest, ARefusalOfTheGateIsToldWithItsReason) {
  const struct {
    const char* settings;  // nullptr: cannot be read
    const char* told;
  } cases[] = {
      {"[locks]\nFIRMA A = 1\n", "Dane firmy sa` zablokowane przez biuro."},
      {nullptr, "Nie mox`na odczytac` ustawien` biura:"},
  };
  for (const auto& c : cases) {
    office_.set_office_settings(c.settings);
    EXPECT_TRUE(office_.tells_only([&] { G_WYD_EWID(office_.s(), 1); }, c.told));
  }
  auto& vt = office_.vt();
  office_.set_office_settings("[locks]\nFIRMA A = 2\n");
  const size_t from = vt.at_wait().size();
  vt.add_key(screen::key::kEsc);  // the month chooser
  G_WYD_EWID(office_.s(), 1);
  EXPECT_EQ(vt.keys_left(), 0u);
  EXPECT_EQ(vt.first_showing(core::polish("zablokowane", core::CodePage::kCp852), from), nullptr);
}

}  // namespace
}  // namespace exports
