// The client-zone export: the file of a closed month read back key by key,
// and the months that give no file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/process_files.h"
#include "../support/fault_env.h"
#include "exports/client_zone.h"
#include "screen/keys.h"
#include "tests/support/office_support.h"
#include "../support/box_text.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xbase/io/commit_options.h"

namespace exports {
namespace {

namespace fs = std::filesystem;
using core::Date;
using deductions::testing::dec;
using deductions::testing::Office;

// "Section/key" -> value, and the sections and keys in file order.
struct Ini {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
};

Ini read_ini(const std::string& path) {
  Ini ini;
  std::ifstream in(path, std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    const std::string key = section + "/" + line.substr(0, eq);
    ini.values[key] = line.substr(eq + 1);
    ini.order.push_back(key);
  }
  return ini;
}

using Expected = std::vector<std::pair<std::string, std::string>>;

// Each key of `expected` has its value in the file.
void expect_values(const Ini& ini, const Expected& expected) {
  for (const auto& [key, value] : expected)
    EXPECT_EQ(ini.values.count(key) ? ini.values.at(key) : "(missing)", value) << key;
}

class ClientZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtarnvik::set_config_dir(office_.dir().string());
    office_.open_set("RYCZ_STA | ZAZIDOV | RYCZAL_S");
    add_rates(2021, {"12.5", "2", "3", "5.5", "8.5", "10", "15", "17", "0", "0"});
    add_rates(2024, {"2", "3", "5.5", "8.5", "10", "12", "12.5", "14", "15", "17"});
  }
  void add_rates(int year, const std::array<const char*, 10>& rates) {
    auto& r = office_.area("RYCZ_STA");
    ASSERT_TRUE(r.append_blank());
    ASSERT_TRUE(r.set_decimal("ROK", core::Decimal::from_int(year)));
    for (int k = 0; k <= 9; ++k) ASSERT_TRUE(r.set_decimal("RYCZ_" + std::to_string(k), dec(rates[size_t(k)])));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
  }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  std::string file(int year, int month) {
    const auto& suite = office_.s().suite;
    return xmerlo::host_path(xtarnvik::INTEXPORTPATH(suite.p_przds, suite.p_zkld,
                                                     Date::from_ymd(year, month, 1))) +
           "zazidov.ini";
  }
  // The menu entry for a month, with the keys after the month's choice.
  bool export_month(int year, int month, std::vector<int> keys = {}) {
    xtarnvik::set_working_period(office_.s().base(), xtarnvik::Okres::of(month, year));
    office_.vt().add_key(screen::key::kEnter);
    for (int k : keys) office_.vt().add_key(k);
    const bool ok = STREFAKL(office_.s());
    EXPECT_EQ(office_.vt().keys_left(), 0u);
    return ok;
  }
  // True when a screen from the `from`-th wait for a key on showed `text`.
  bool shown(const char* text, size_t from = 0) {
    return office_.vt().first_showing(core::polish(text, core::CodePage::kCp852), from) != nullptr;
  }
  size_t waits() { return office_.vt().at_wait().size(); }

  Office office_;
};

TEST_F(ClientZoneTest, AClosedMonthIsWrittenKeyByKey) {
  const Date d = Date::from_ymd(2024, 3, 15);
  office_.add_period(2024, 3,
                     {{1, "100.00"}, {2, "0.5"}, {4, "50.00"}, {6, "700.00"}, {7, "80.00"},
                      {8, "9.00"}, {9, "1.10"}},
                     {{1, "10.00"}, {0, "1.25"}, {8, "2.00"}, {9, "0.30"}}, 2);
  auto& okres = office_.area("RYCZAL_S");
  ASSERT_TRUE(okres.rlock());
  ASSERT_TRUE(okres.set_decimal("ODL_PODAT", dec("7.10")));
  ASSERT_TRUE(okres.commit());
  ASSERT_TRUE(okres.unlock_all());
  office_.add_entry(d, 1, " ", {{1, "100.00"}}, "FV 1");
  office_.add_entry(d, 2, "p", {{1, "1.00"}, {4, "2.00"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 3, "s", {{1, "3.33"}}, "PODATEK PO ODLICZENIU");
  office_.add_entry(d, 4, "p", {{1, "4.00"}, {0, "0.10"}, {7, "9.00"}, {9, "0.17"}},
                    "NALEZNY PODATEK");
  office_.add_entry(d, 5, " ", {{2, "0.50"}}, "FV 2");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));

  ASSERT_TRUE(export_month(2024, 3));
  const Ini ini = read_ini(file(2024, 3));
  // Columns 6 to 9 follow the keys of columns 1 to 5 and 0 and their sum;
  // every sum adds all ten columns.
  const Expected expected = {
      {"Deklaracja/wzor", "1"},
      {"Stawki/Rycz_1", "3.00"}, {"Stawki/Rycz_2", "5.50"}, {"Stawki/Rycz_3", "8.50"},
      {"Stawki/Rycz_4", "10.00"}, {"Stawki/Rycz_5", "12.00"}, {"Stawki/Rycz_0", "2.00"},
      {"Stawki/Rycz_6", "12.50"}, {"Stawki/Rycz_7", "14.00"}, {"Stawki/Rycz_8", "15.00"},
      {"Stawki/Rycz_9", "17.00"},
      {"Przychod/przych_1", "100.00"}, {"Przychod/przych_2", "0.50"}, {"Przychod/przych_3", "0.00"},
      {"Przychod/przych_4", "50.00"}, {"Przychod/przych_5", "0.00"}, {"Przychod/przych_0", "0.00"},
      {"Przychod/Suma", "940.60"},
      {"Przychod/przych_6", "700.00"}, {"Przychod/przych_7", "80.00"},
      {"Przychod/przych_8", "9.00"}, {"Przychod/przych_9", "1.10"},
      // The month's last tax-due entry.
      {"PodatekNalezny/podatek_1", "4.00"}, {"PodatekNalezny/podatek_2", "0.00"},
      {"PodatekNalezny/podatek_3", "0.00"}, {"PodatekNalezny/podatek_4", "0.00"},
      {"PodatekNalezny/podatek_5", "0.00"}, {"PodatekNalezny/podatek_0", "0.10"},
      {"PodatekNalezny/Suma", "13.27"},
      {"PodatekNalezny/podatek_6", "0.00"}, {"PodatekNalezny/podatek_7", "9.00"},
      {"PodatekNalezny/podatek_8", "0.00"}, {"PodatekNalezny/podatek_9", "0.17"},
      {"Odliczenia/Odliczenie_1", "10.00"}, {"Odliczenia/Odliczenie_2", "0.00"},
      {"Odliczenia/Odliczenie_3", "0.00"}, {"Odliczenia/Odliczenie_4", "0.00"},
      {"Odliczenia/Odliczenie_5", "0.00"}, {"Odliczenia/Odliczenie_0", "1.25"},
      {"Odliczenia/Suma", "13.55"},
      {"Odliczenia/Odliczenie_6", "0.00"}, {"Odliczenia/Odliczenie_7", "0.00"},
      {"Odliczenia/Odliczenie_8", "2.00"}, {"Odliczenia/Odliczenie_9", "0.30"},
      {"OdliczeniePodatku/Odliczenie", "7.10"},
      // Found although later entries follow it.
      {"OdliczeniePodatku/PodatekPoOdliczeniu", "3.33"},
  };
  expect_values(ini, expected);
  std::vector<std::string> order;
  for (const auto& kv : expected) order.push_back(kv.first);
  EXPECT_EQ(ini.order, order);
}

// A year without columns 6 to 9 still has their keys, at 0.
TEST_F(ClientZoneTest, AYearWithFewerColumnsHasEveryKey) {
  const Date d = Date::from_ymd(2021, 3, 15);
  office_.add_period(2021, 3, {{1, "100.00"}, {7, "999.00"}}, {}, 2);
  office_.add_entry(d, 1, "p", {{1, "2.00"}, {7, "169.83"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 2, "s", {{1, "171.8"}}, "PODATEK PO ODLICZENIU");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));

  ASSERT_TRUE(export_month(2021, 3));
  const Ini ini = read_ini(file(2021, 3));
  const Expected expected = {
      {"Stawki/Rycz_7", "17.00"},          {"Stawki/Rycz_9", "0.00"},
      {"Przychod/przych_7", "999.00"},     {"Przychod/przych_9", "0.00"},
      {"Przychod/Suma", "1099.00"},        {"PodatekNalezny/podatek_7", "169.83"},
      {"PodatekNalezny/Suma", "171.83"},   {"Odliczenia/Odliczenie_8", "0.00"},
      {"Odliczenia/Suma", "0.00"},
  };
  expect_values(ini, expected);
}

// Closed is a `STATUS` of 2 or more.
TEST_F(ClientZoneTest, EveryClosedStatusExports) {
  struct Case {
    int status;
    bool exported;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  int month = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ++month;
    const Date d = Date::from_ymd(2021, month, 2);
    office_.open_set("RYCZ_STA | ZAZIDOV | RYCZAL_S");
    office_.add_period(2021, month, {{1, "1.00"}}, {}, c.status);
    office_.add_entry(d, 1, "p", {{1, "0.02"}}, "NALEZNY PODATEK");
    office_.add_entry(d, 2, "s", {{1, "0.0"}}, "PODATEK PO ODLICZENIU");
    ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
    const size_t from = waits();
    std::vector<int> acknowledge;
    if (!c.exported) acknowledge.push_back(screen::key::kEnter);
    EXPECT_EQ(export_month(2021, month, acknowledge), c.exported);
    EXPECT_EQ(fs::exists(file(2021, month)), c.exported);
    EXPECT_EQ(shown("zamkna`c` miesia`c!", from), !c.exported);
  }
}

// A written file is told with where it went, at every question level but
// the lowest: its whole path, however long.
TEST_F(ClientZoneTest, TheEndTellsWhereTheFileWent) {
  xtarnvik::set_config_dir((office_.dir() / std::string(60, 'k')).string());
  const Date d = Date::from_ymd(2021, 3, 15);
  office_.add_period(2021, 3, {{1, "100.00"}}, {}, 2);
  office_.add_entry(d, 1, " ", {{1, "100.00"}}, "FV 1");
  office_.add_entry(d, 2, "p", {{1, "2.00"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 3, "s", {{1, "2.00"}}, "PODATEK PO ODLICZENIU");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  const struct {
    int level;
    bool told;
  } cases[] = {{1, false}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    office_.s().suite.p_query = c.level;
    fs::remove(file(2021, 3));
    const size_t from = waits();
    std::vector<int> keys;
    if (c.told) keys.push_back(screen::key::kEnter);
    ASSERT_TRUE(export_month(2021, 3, keys)) << c.level;
    EXPECT_TRUE(fs::exists(file(2021, 3))) << c.level;
    const screen::CellBuffer* told = office_.vt().first_showing(
        core::polish("Eksport do strefy klienta zostal` zakon`czony:", core::CodePage::kCp852), from);
    EXPECT_EQ(told != nullptr, c.told) << c.level;
    if (told) {
      EXPECT_NE(testing_support::box_text(*told).find(file(2021, 3)), std::string::npos) << c.level;
    }
  }
}

// Two plants of one enterprise export the same month: each file holds its
// own plant's figures, neither replaces the other.
TEST_F(ClientZoneTest, ThePlantsOfAnEnterpriseKeepTheirOwnFiles) {
  const Date d = Date::from_ymd(2021, 3, 15);
  const struct {
    const char* plant;
    const char* revenue;
    const char* tax;
  } plants[] = {{"2", "31176.24", "935.29"}, {"1", "100.00", "2.00"}};
  for (const auto& p : plants) {
    office_.s().suite.p_zkld = p.plant;
    office_.add_period(2021, 3, {{1, p.revenue}}, {}, 2);
    office_.add_entry(d, 1, "p", {{1, p.tax}}, "NALEZNY PODATEK");
    office_.add_entry(d, 2, "s", {{1, p.tax}}, "PODATEK PO ODLICZENIU");
  }
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  for (const auto& p : plants) {
    office_.s().suite.p_zkld = p.plant;
    ASSERT_TRUE(export_month(2021, 3)) << p.plant;
  }
  for (const auto& p : plants) {
    office_.s().suite.p_zkld = p.plant;
    const Ini ini = read_ini(file(2021, 3));
    expect_values(ini, {{"Przychod/Suma", p.revenue},
                        {"PodatekNalezny/Suma", p.tax},
                        {"OdliczeniePodatku/PodatekPoOdliczeniu", p.tax}});
  }
}

// Each refusal shows its one message and leaves an earlier file as it was.
TEST_F(ClientZoneTest, MonthsThatGiveNoFile) {
  const Date d = Date::from_ymd(2021, 5, 3);
  office_.add_period(2021, 4, {{1, "1.00"}}, {}, 0);  // open
  office_.add_period(2021, 5, {{1, "1.00"}}, {}, 2);  // closed, no tax-after entry
  office_.add_entry(d, 1, "p", {{1, "0.03"}}, "NALEZNY PODATEK");
  office_.add_period(2021, 6, {{1, "1.00"}}, {}, 2);  // closed, no entries at all
  office_.add_period(2020, 6, {{1, "1.00"}}, {}, 2);  // closed, no rates for the year
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  ASSERT_TRUE(xtarnvik::MAKEPATH(xtarnvik::INTEXPORTPATH(
      office_.s().suite.p_przds, office_.s().suite.p_zkld, Date::from_ymd(2021, 5, 1))));
  std::ofstream(file(2021, 5)) << "earlier";

  struct Case {
    int year, month;
    const char* message;
  };
  const Case cases[] = {
      {2021, 3, "Brak podsumowania miesa`ca 3!"},
      {2021, 4, "zamkna`c` miesia`c!"},
      {2021, 5, "Brak wpisu podatku po odliczeniu za miesia`c!"},
      {2021, 6, "Brak wpisu podatku nalex`nego za miesia`c!"},
      {2020, 6, "Nie zdefiniowano stawek zazido`vu na rok: 2020!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(export_month(c.year, c.month, {screen::key::kEnter}));
    EXPECT_TRUE(shown(c.message));
    if (c.year != 2021 || c.month != 5) {
      EXPECT_FALSE(fs::exists(file(c.year, c.month)));
    }
  }
  std::ifstream in(file(2021, 5));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "earlier");
}

// A run killed while it wrote the file leaves its temporary file beside
// it; the next run clears it, but not that of a run still going.
TEST_F(ClientZoneTest, AnExportClearsTheTemporaryFilesOfDeadRuns) {
  const Date d = Date::from_ymd(2021, 3, 15);
  office_.add_period(2021, 3, {{1, "100.00"}}, {}, 2);
  office_.add_entry(d, 1, "p", {{1, "2.00"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 2, "s", {{1, "2.0"}}, "PODATEK PO ODLICZENIU");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  ASSERT_TRUE(xtarnvik::MAKEPATH(xtarnvik::INTEXPORTPATH(
      office_.s().suite.p_przds, office_.s().suite.p_zkld, Date::from_ymd(2021, 3, 1))));
  const fs::path dir = fs::path(file(2021, 3)).parent_path();
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path left = dir / (".zazidov.ini." + core::process_stem(dead) + ".q1w2e3");
  const fs::path running = dir / (".zazidov.ini." + core::process_stem(::getppid()) + ".q1w2e3");
  std::ofstream(left) << "[Deklaracja]";
  std::ofstream(running) << "[Deklaracja]";

  ASSERT_TRUE(export_month(2021, 3));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(read_ini(file(2021, 3)).values["Przychod/przych_1"], "100.00");
}

// The file replaces the one before only when it is whole on the disk: a
// write, a sync or the rename that fails leaves the old file and is told,
// and where the office asks for synced commits the directory is synced too
// (a failure of that sync is told as well, though the new file stands).
TEST_F(ClientZoneTest, TheFileReplacesTheOldOneOnlyWhenItIsOnTheDisk) {
  using Op = testing_support::FaultEnv::Op;
  const Date d = Date::from_ymd(2021, 3, 15);
  office_.add_period(2021, 3, {{1, "100.00"}}, {}, 2);
  office_.add_entry(d, 1, "p", {{1, "2.00"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 2, "s", {{1, "2.0"}}, "PODATEK PO ODLICZENIU");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  ASSERT_TRUE(xtarnvik::MAKEPATH(xtarnvik::INTEXPORTPATH(office_.s().suite.p_przds, office_.s().suite.p_zkld, d)));
  const std::string path = file(2021, 3);
  const std::string dir = fs::path(path).parent_path().string();
  struct Case {
    const char* what;
    Op op;
    std::string on;  // the end of the name of the file the call fails on
    bool synced;     // the office's synced commits
    bool written;
  } cases[] = {
      {"a write of the new file", Op::kWrite, ".tmp", false, false},
      {"the sync of the new file", Op::kSync, ".tmp", false, false},
      {"the rename", Op::kRename, "zazidov.ini", false, false},
      {"the sync of the directory, synced", Op::kSync, dir, true, false},
      {"the directory, not synced", Op::kSync, dir, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::trunc) << "earlier";
    xbase::CommitOptions commits;
    commits.synced = c.synced;
    xtarnvik::table_session(office_.s().base()).set_commits(commits);
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(c.op, c.on, 1, EIO, /*sticky=*/true);
    const size_t from = waits();
    EXPECT_EQ(export_month(2021, 3, c.written ? std::vector<int>{} : std::vector<int>{screen::key::kEnter}),
              c.written);
    EXPECT_EQ(shown("Nie mox`na zapisac` pliku", from), !c.written);
    EXPECT_EQ(faults.injected() > 0, !c.written);
    const Ini ini = read_ini(path);
    if (c.op == Op::kSync && c.synced) {
      // The rename was done: the new file stands, whole.
      EXPECT_EQ(ini.values.at("Przychod/przych_1"), "100.00");
    } else if (c.written) {
      EXPECT_EQ(ini.values.at("Przychod/przych_1"), "100.00");
    } else {
      std::ifstream in(path);
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "earlier");
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "zazidov.ini") left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// A quarterly taxpayer exports a quarter: the record of its last month,
// the last tax entries of its three months, the file of its last month.
class QuarterlyClientZoneTest : public ClientZoneTest {
 protected:
  void SetUp() override {
    ClientZoneTest::SetUp();
    office_.set_quarterly(true);
    office_.s().suite.pik_data = Date::from_ymd(2024, 11, 5);
    // A month's own record in the quarter counts for nothing.
    office_.add_period(2024, 1, {{1, "1.00"}}, {}, 0);
    office_.add_period(2024, 3, {{1, "300.00"}, {8, "150.00"}}, {{1, "5.00"}}, 2);
    office_.add_entry(Date::from_ymd(2024, 1, 10), 1, " ", {{1, "100.00"}}, "FV 1");
    office_.add_entry(Date::from_ymd(2024, 1, 31), 2, "p", {{1, "1.00"}}, "NALEZNY PODATEK");
    office_.add_entry(Date::from_ymd(2024, 1, 31), 3, "p", {{1, "8.85"}, {8, "22.50"}},
                      "NALEZNY PODATEK");
    office_.add_entry(Date::from_ymd(2024, 1, 31), 4, "s", {{1, "31.4"}}, "PODATEK PO ODLICZENIU");
    office_.add_entry(Date::from_ymd(2024, 2, 5), 5, " ", {{8, "150.00"}}, "FV 2");
    office_.add_entry(Date::from_ymd(2024, 3, 20), 6, " ", {{1, "200.00"}}, "FV 3");
    // The second quarter is open; the third has no tax-due entry of its
    // own, only the second quarter's before it; the fourth has no record.
    office_.add_period(2024, 6, {{1, "1.00"}}, {}, 0);
    office_.add_entry(Date::from_ymd(2024, 4, 30), 1, "p", {{1, "0.03"}}, "NALEZNY PODATEK");
    office_.add_period(2024, 9, {{1, "1.00"}}, {}, 2);
    office_.add_entry(Date::from_ymd(2024, 7, 31), 1, "s", {{1, "0.0"}}, "PODATEK PO ODLICZENIU");
    office_.add_entry(Date::from_ymd(2024, 9, 2), 2, " ", {{1, "1.00"}}, "FV 9");
    ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  }
};

TEST_F(QuarterlyClientZoneTest, TheQuarterIsWrittenFromItsRecordAndItsLastEntries) {
  // The quarter chooser offers the quarter of the working month.
  ASSERT_TRUE(export_month(2024, 2));
  EXPECT_TRUE(shown("I  (styczen` - marzec) roku 2024"));
  EXPECT_FALSE(fs::exists(file(2024, 1)));
  EXPECT_FALSE(fs::exists(file(2024, 2)));
  const Ini ini = read_ini(file(2024, 3));
  const Expected expected = {
      {"Przychod/przych_1", "300.00"},     {"Przychod/przych_8", "150.00"},
      {"Przychod/Suma", "450.00"},         {"PodatekNalezny/podatek_1", "8.85"},
      {"PodatekNalezny/podatek_8", "22.50"}, {"PodatekNalezny/Suma", "31.35"},
      {"Odliczenia/Odliczenie_1", "5.00"}, {"OdliczeniePodatku/PodatekPoOdliczeniu", "31.40"},
  };
  expect_values(ini, expected);
}

TEST_F(QuarterlyClientZoneTest, QuartersThatGiveNoFile) {
  struct Case {
    int working_month;
    int last_month;
    std::vector<const char*> message;
  };
  const Case cases[] = {
      {5, 6, {"Przed wyeksportowanie danych do strefy klienta nalex`y", "zamkna`c` kwartal`!"}},
      {8, 9, {"Brak wpisu podatku nalex`nego za kwartal`!"}},
      {11, 12, {"Brak podsumowania kwartal`u IV!", "wprowadz` dane za kwartal`."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.front());
    const size_t from = waits();
    EXPECT_FALSE(export_month(2024, c.working_month, {screen::key::kEnter}));
    for (const char* line : c.message) EXPECT_TRUE(shown(line, from)) << line;
    EXPECT_FALSE(fs::exists(file(2024, c.last_month)));
  }
}

}  // namespace
}  // namespace exports
