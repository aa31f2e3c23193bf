// The client-zone export: the file of a closed month read back key by key,
// and the months that give no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exports/client_zone.h"
#include "screen/keys.h"
#include "tests/deductions/office_support.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"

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

class ClientZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtarnvik::set_config_dir(office_.dir().string());
    office_.open_set("RYCZ_STA | ZAZIDOV | RYCZAL_S");
    auto& r = office_.area("RYCZ_STA");
    ASSERT_TRUE(r.append_blank());
    ASSERT_TRUE(r.set_decimal("ROK", core::Decimal::from_int(2021)));
    const char* rates[10] = {"12.5", "2", "3", "5.5", "8.5", "10", "15", "17", "0", "0"};
    for (int k = 0; k <= 9; ++k) ASSERT_TRUE(r.set_decimal("RYCZ_" + std::to_string(k), dec(rates[k])));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
  }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  std::string file(int year, int month) {
    return xmerlo::host_path(
               xtarnvik::INTEXPORTPATH(office_.s().suite.p_przds, Date::from_ymd(year, month, 1))) +
           "zazidov.ini";
  }
  // The menu entry for a month, with the keys after the month's choice.
  bool export_month(int year, int month, std::vector<int> keys = {}) {
    xtarnvik::set_working_period(xtarnvik::Okres::of(month, year));
    office_.vt().add_key(screen::key::kEnter);
    for (int k : keys) office_.vt().add_key(k);
    const bool ok = STREFAKL(office_.s());
    EXPECT_EQ(office_.vt().keys_left(), 0u);
    return ok;
  }
  bool shown(const char* text) {
    return office_.vt().first_showing(core::polish(text, core::CodePage::kCp852)) != nullptr;
  }

  Office office_;
};

TEST_F(ClientZoneTest, AClosedMonthIsWrittenKeyByKey) {
  const Date d = Date::from_ymd(2021, 3, 15);
  office_.add_period(2021, 3, {{1, "100.00"}, {2, "0.5"}, {4, "50.00"}, {7, "999.00"}},
                     {{1, "10.00"}, {0, "1.25"}}, 2);
  auto& okres = office_.area("RYCZAL_S");
  ASSERT_TRUE(okres.rlock());
  ASSERT_TRUE(okres.set_decimal("ODL_PODAT", dec("7.10")));
  ASSERT_TRUE(okres.commit());
  ASSERT_TRUE(okres.unlock_all());
  office_.add_entry(d, 1, " ", {{1, "100.00"}}, "FV 1");
  office_.add_entry(d, 2, "p", {{1, "1.00"}, {4, "2.00"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 3, "s", {{1, "3.33"}}, "PODATEK PO ODLICZENIU");
  office_.add_entry(d, 4, "p", {{1, "4.00"}, {0, "0.10"}, {7, "9.00"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 5, " ", {{2, "0.50"}}, "FV 2");
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));

  ASSERT_TRUE(export_month(2021, 3));
  const Ini ini = read_ini(file(2021, 3));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Deklaracja/wzor", "1"},
      {"Stawki/Rycz_1", "2.00"}, {"Stawki/Rycz_2", "3.00"}, {"Stawki/Rycz_3", "5.50"},
      {"Stawki/Rycz_4", "8.50"}, {"Stawki/Rycz_5", "10.00"}, {"Stawki/Rycz_0", "12.50"},
      {"Przychod/przych_1", "100.00"}, {"Przychod/przych_2", "0.50"}, {"Przychod/przych_3", "0.00"},
      {"Przychod/przych_4", "50.00"}, {"Przychod/przych_5", "0.00"}, {"Przychod/przych_0", "0.00"},
      {"Przychod/Suma", "150.50"},
      // The month's last tax-due entry; column 7 is in no key.
      {"PodatekNalezny/podatek_1", "4.00"}, {"PodatekNalezny/podatek_2", "0.00"},
      {"PodatekNalezny/podatek_3", "0.00"}, {"PodatekNalezny/podatek_4", "0.00"},
      {"PodatekNalezny/podatek_5", "0.00"}, {"PodatekNalezny/podatek_0", "0.10"},
      {"PodatekNalezny/Suma", "4.10"},
      {"Odliczenia/Odliczenie_1", "10.00"}, {"Odliczenia/Odliczenie_2", "0.00"},
      {"Odliczenia/Odliczenie_3", "0.00"}, {"Odliczenia/Odliczenie_4", "0.00"},
      {"Odliczenia/Odliczenie_5", "0.00"}, {"Odliczenia/Odliczenie_0", "1.25"},
      {"Odliczenia/Suma", "11.25"},
      {"OdliczeniePodatku/Odliczenie", "7.10"},
      // Found although later entries follow it.
      {"OdliczeniePodatku/PodatekPoOdliczeniu", "3.33"},
  };
  std::vector<std::string> order;
  for (const auto& [key, value] : expected) {
    order.push_back(key);
    EXPECT_EQ(ini.values.count(key) ? ini.values.at(key) : "(missing)", value) << key;
  }
  EXPECT_EQ(ini.order, order);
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
  ASSERT_TRUE(xtarnvik::MAKEPATH(xtarnvik::INTEXPORTPATH(office_.s().suite.p_przds,
                                                          Date::from_ymd(2021, 5, 1))));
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

}  // namespace
}  // namespace exports
