// The export run with a recording stand-in for the suite library's steps:
// the reporting period, the variant by year, what a failed step stops, the
// run-control file and the generator's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exports/jpk_run.h"
#include "recording_steps.h"
#include "screen/keys.h"
#include "tests/support/office_support.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"

namespace exports {
namespace {

using core::Date;
using deductions::testing::Office;
using testing::RecordingSteps;

TEST(ReportingPeriod, DayMonthAndRange) {
  xveldra::JpkPeriodValues v;
  v._data_dok = Date::from_ymd(2024, 2, 10);
  v._data_od = Date::from_ymd(2023, 4, 1);
  v._data_do = Date::from_ymd(2023, 6, 30);
  v.okres = "202402";
  Date first, last;
  v.tekst_1 = "D";
  reporting_period(v, first, last);
  EXPECT_EQ(first, Date::from_ymd(2024, 2, 10));
  EXPECT_EQ(last, Date::from_ymd(2024, 2, 10));
  v.tekst_1 = "M";
  reporting_period(v, first, last);
  EXPECT_EQ(first, Date::from_ymd(2024, 2, 1));
  EXPECT_EQ(last, Date::from_ymd(2024, 2, 29));
  v.tekst_1 = "O";
  reporting_period(v, first, last);
  EXPECT_EQ(first, Date::from_ymd(2023, 4, 1));
  EXPECT_EQ(last, Date::from_ymd(2023, 6, 30));
}

// Element n of the start array is parameter n: the code of the letter
// standard as its bare digit, a short name with blanks as one argument.
TEST(RunlinkArguments, OneArgumentPerElement) {
  EXPECT_EQ(xveldra::runlink_arguments({"C:\\DANE\\JPKTMP_1", "         3", "  A B  C ", "C:\\JPK"}),
            (std::vector<std::string>{"C:\\DANE\\JPKTMP_1", "3", "  A B  C ", "C:\\JPK"}));
}

class JpkRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtarnvik::set_config_dir(office_.dir().string());
    office_.s().suite.p_pol = core::CodePage::kWin1250;
    office_.s().suite.p_jpkkat = "C:\\JPK";
    ASSERT_TRUE(xtarnvik::MAKEPATH(xtarnvik::PRZEDS_PATH(office_.s().suite.p_przds)));
  }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  // The menu's export for a period, answered yes.
  void run(const char* tekst_1, const Date& from, const Date& to, const std::string& okres = "") {
    steps_.period.tekst_1 = tekst_1;
    steps_.period._data_dok = from;
    steps_.period._data_od = from;
    steps_.period._data_do = to;
    steps_.period.okres = okres;
    if (office_.vt().keys_left() == 0) office_.vt().add_key('T');
    EXPECT_TRUE(JPK_RAP(office_.s(), steps_));
  }
  bool called(const char* name) const {
    return std::find(steps_.calls.begin(), steps_.calls.end(), name) != steps_.calls.end();
  }
  void add_revenue(int year, int month) {
    office_.open_set("RYCZ_STA | ZAZIDOV");
    auto& r = office_.area("RYCZ_STA");
    ASSERT_TRUE(r.append_blank());
    ASSERT_TRUE(r.set_decimal("ROK", core::Decimal::from_int(year)));
    ASSERT_TRUE(r.set_decimal("RYCZ_1", core::Decimal::from_int(3)));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
    office_.add_entry(Date::from_ymd(year, month, 3), 1, " ", {{1, "10.00"}}, "FV 1");
    ASSERT_TRUE(xtarnvik::_CLOSE_SET(office_.s().base(), "RYCZ_STA"));
  }
  bool ktr_exists() const { return std::ifstream(steps_.ktr_path()).good(); }

  Office office_;
  RecordingSteps steps_{office_.s().suite};
};

TEST_F(JpkRunTest, VariantByTheYearOfTheFirstDay) {
  struct Case {
    const char* tekst_1;
    Date from, to;
    const char* okres;
    int variant;
  };
  const Case cases[] = {
      {"M", {}, {}, "202112", 0},
      {"M", {}, {}, "202201", 3},
      {"O", Date::from_ymd(2021, 12, 1), Date::from_ymd(2022, 1, 31), "", 0},
      {"D", Date::from_ymd(2022, 1, 1), Date::from_ymd(2022, 1, 1), "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tekst_1) + c.okres);
    steps_.calls.clear();
    office_.vt().add_keys({'T', screen::key::kEnter});  // no entries: the message
    run(c.tekst_1, c.from, c.to, c.okres);
    EXPECT_EQ(steps_.nagl_variant, c.variant);
  }
  // The header receives the exact days of the period.
  EXPECT_EQ(steps_.nagl_from, Date::from_ymd(2022, 1, 1));
  EXPECT_EQ(steps_.nagl_to, Date::from_ymd(2022, 1, 1));
}

TEST_F(JpkRunTest, AWellPreparedPeriodStartsTheGenerator) {
  add_revenue(2019, 3);
  run("M", {}, {}, "201903");
  EXPECT_EQ(steps_.calls,
            (std::vector<std::string>{"JPK_PAR", "JPK_CZASY", "PLIK_KONTR", "JPKERRINI",
                                      "B_EPNAGL", "B_EPPODM1", "JPKERRCLR", "JPK_RUNLINK"}));
  EXPECT_EQ(steps_.runlink_args,
            (std::vector<std::string>{xveldra::JPK_KATALOG(office_.s().suite), "         3",
                                      "FIRMA A", "C:\\JPK"}));
  EXPECT_TRUE(steps_.ktr_existed_at_runlink);
  EXPECT_FALSE(ktr_exists());
  EXPECT_TRUE(steps_.errors.empty());
}

// A failed header still builds and checks the rows, but the generator is
// not started; the run-control file goes in every case.
TEST_F(JpkRunTest, AFailedHeaderKeepsTheGeneratorFromStarting) {
  add_revenue(2019, 3);
  steps_.nagl_ok = false;
  run("M", {}, {}, "201903");
  EXPECT_TRUE(called("B_EPPODM1"));
  EXPECT_TRUE(called("JPKERRCLR"));
  EXPECT_FALSE(called("JPK_RUNLINK"));
  EXPECT_FALSE(ktr_exists());
  EXPECT_TRUE(std::ifstream(xmerlo::host_path(xveldra::JPK_KATALOG(office_.s().suite) +
                                              "\\EPWIERSZ.dbf"))
                  .good());
}

// An enterprise whose data directory is missing: its work directory is
// made with every level above it.
TEST_F(JpkRunTest, TheWorkDirectoryIsMadeWithEveryMissingLevel) {
  const std::string enterprise = xmerlo::host_path(xtarnvik::PRZEDS_PATH(office_.s().suite.p_przds));
  std::filesystem::remove_all(enterprise);
  ASSERT_FALSE(std::filesystem::exists(enterprise));
  add_revenue(2019, 3);
  run("M", {}, {}, "201903");
  EXPECT_TRUE(called("PLIK_KONTR"));
  EXPECT_TRUE(called("JPK_RUNLINK"));
  EXPECT_TRUE(std::filesystem::is_directory(
      xmerlo::host_path(xveldra::JPK_KATALOG(office_.s().suite))));
}

// A JPK directory the generator could not make (the directory above it is
// missing too, or a file stands in its place) is told before any work: no
// step of the export runs. One whose parent is there is made by the
// generator, and the export runs.
TEST_F(JpkRunTest, AJpkDirectoryThatCannotBeHadIsToldBeforeTheWork) {
  add_revenue(2019, 3);
  const std::string base = office_.dir().string();
  std::ofstream(base + "/plik") << "x";
  const struct {
    std::string jpk;
    const char* told;  // nullptr: the export runs
  } cases[] = {
      {base + "/brak/JPK", "Nie ma tex` katalogu, w kto`rym mial`by powstac`."},
      {base + "/plik", "W jego miejscu jest plik."},
      {base + "/nowy", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jpk);
    steps_.calls.clear();
    office_.s().suite.p_jpkkat = c.jpk;
    if (c.told) office_.vt().add_keys({'T', screen::key::kEnter});  // the message
    run("M", {}, {}, "201903");
    EXPECT_EQ(called("PLIK_KONTR"), c.told == nullptr);
    EXPECT_EQ(called("JPK_RUNLINK"), c.told == nullptr);
    if (c.told) {
      for (const std::string& line : {std::string("Nie ma katalogu na pliki JPK (jpk_dir w pliku VELDRA.CFG):"),
                                      std::string(c.told)}) {
        EXPECT_NE(office_.vt().first_showing(core::polish(line, core::CodePage::kCp852)), nullptr) << line;
      }
    }
    EXPECT_EQ(office_.vt().keys_left(), 0u);
  }
}

TEST_F(JpkRunTest, NothingRunsWithoutTheRunControlFile) {
  steps_.kontr_ok = false;
  run("M", {}, {}, "201903");
  EXPECT_FALSE(called("JPKERRINI"));
  EXPECT_FALSE(called("B_EPNAGL"));
  EXPECT_FALSE(called("JPK_RUNLINK"));
}

// No revenue entry in the period, a month or a day: the user is told, the
// generator (which would refuse a file without rows) is not started.
TEST_F(JpkRunTest, APeriodWithoutEntriesIsTold) {
  add_revenue(2019, 4);  // on the 3rd
  struct Case {
    const char* tekst_1;
    Date day;
    const char* okres;
  };
  for (const Case& c : {Case{"M", {}, "201905"}, Case{"D", Date::from_ymd(2019, 4, 4), ""}}) {
    SCOPED_TRACE(c.tekst_1);
    steps_.calls.clear();
    office_.vt().add_keys({'T', screen::key::kEnter});  // the message
    run(c.tekst_1, c.day, c.day, c.okres);
    EXPECT_FALSE(called("JPK_RUNLINK"));
    EXPECT_FALSE(ktr_exists());
    EXPECT_NE(office_.vt().first_showing(
                  core::polish("Brak wpiso`w w zadanym okresie!", core::CodePage::kCp852)),
              nullptr);
    EXPECT_EQ(office_.vt().keys_left(), 0u);
  }
  // The day of the entry is exported.
  run("D", Date::from_ymd(2019, 4, 3), Date::from_ymd(2019, 4, 3));
  EXPECT_TRUE(called("JPK_RUNLINK"));
}

// The day that the period question offers is the working date.
TEST_F(JpkRunTest, TheDayOfferedIsTheWorkingDate) {
  office_.s().suite.pik_data = Date::from_ymd(2019, 4, 3);
  office_.vt().add_key('T');
  office_.vt().add_key(screen::key::kEnter);  // no entries: the message
  steps_.period.tekst_1 = "M";
  steps_.period.okres = "201904";
  EXPECT_TRUE(JPK_RAP(office_.s(), steps_));
  EXPECT_EQ(steps_.period_offered._data_dok, Date::from_ymd(2019, 4, 3));
}

// The directory is shown as the system writes paths, "/" throughout, with
// its end kept when it is long.
TEST_F(JpkRunTest, AWorkDirectoryThatCannotBeMadeIsShownInOneForm) {
  const auto& suite = office_.s().suite;
  std::string shown = office_.dir().string() + "/DANE/" + xmerlo::clean_name(suite.p_przds) +
                      "/JPKTMP_" + suite.p_zkld + "/";
  // A file where the directory should be.
  std::ofstream(shown.substr(0, shown.size() - 1)) << "x";
  if (shown.size() > 70) shown = "..." + shown.substr(shown.size() - 67);
  office_.vt().add_keys({'T', screen::key::kEnter});
  steps_.period.tekst_1 = "M";
  steps_.period.okres = "201904";
  EXPECT_TRUE(JPK_RAP(office_.s(), steps_));
  EXPECT_FALSE(called("PLIK_KONTR"));
  EXPECT_NE(office_.vt().first_showing("Nie utworzony katalog"), nullptr);
  EXPECT_NE(office_.vt().first_showing(shown), nullptr) << shown;
}

TEST_F(JpkRunTest, AnswerNoAsksNothingMore) {
  office_.vt().add_key('N');
  EXPECT_TRUE(JPK_RAP(office_.s(), steps_));
  EXPECT_TRUE(steps_.calls.empty());
  steps_.par_ok = false;
  office_.vt().add_key('T');
  EXPECT_TRUE(JPK_RAP(office_.s(), steps_));
  EXPECT_EQ(steps_.calls, std::vector<std::string>{"JPK_PAR"});
}

}  // namespace
}  // namespace exports
