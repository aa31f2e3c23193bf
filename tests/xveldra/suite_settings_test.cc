// The suite settings file: what the office tool writes is what the suite's
// set-up reads; a hand-edited file is read strictly, every value that does
// not read refused with the file, line, key and value named.
#include "xveldra/suite_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "xveldra/veldra.h"

namespace xveldra {
namespace {

TEST(SuiteSettings, WrittenSettingsReadBackUnchanged) {
  SuiteSettings s;
  s.working_date = core::Date::from_ymd(2026, 2, 28);
  s.question_level = 0;
  s.polish_letters = core::CodePage::kMazovia;
  s.lines_per_page = 72;
  s.box_frames = false;
  s.narrow_printer = true;
  s.bold_on = "\x1b" "G";
  s.bold_off = std::string("\x1b\x00", 2);
  s.jpk_dir = "C:\\JPK DIR";
  s.enterprise = "BIURO T";
  s.plant = "2";
  const std::string path = std::filesystem::temp_directory_path() /
                           ("suite_settings_" + std::to_string(::getpid()) + ".cfg");
  ASSERT_TRUE(write_suite_settings(path, s, {}));
  auto back = read_suite_settings(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->working_date, s.working_date);
  EXPECT_EQ(back->question_level, 0);
  EXPECT_EQ(back->polish_letters, core::CodePage::kMazovia);
  EXPECT_EQ(back->lines_per_page, 72);
  EXPECT_FALSE(back->box_frames);
  EXPECT_TRUE(back->narrow_printer);
  EXPECT_EQ(back->bold_on, s.bold_on);
  EXPECT_EQ(back->bold_off, s.bold_off);
  EXPECT_EQ(back->jpk_dir, s.jpk_dir);
  EXPECT_EQ(back->enterprise, "BIURO T");
  EXPECT_EQ(back->plant, "2");
}

TEST(SuiteSettings, AHandEditedFileReadsAndAbsentKeysKeepTheirDefaults) {
  const SuiteSettings defaults;
  auto s = parse_suite_settings(
      "; edited by hand\r\n"
      "[Suite]\r\n"
      "  QUESTION_LEVEL\t=  3 \r\n"       // names ignore case, blanks around go
      "box_frames = NIE\r\n"              // a yes/no word of any case
      "narrow_printer = true\r\n"
      "working_date =\r\n"                // empty: the system's date
      "plant =\r\n");                     // empty: the first plant
  ASSERT_TRUE(s) << s.status().message();
  EXPECT_EQ(s->question_level, 3);
  EXPECT_FALSE(s->box_frames);
  EXPECT_TRUE(s->narrow_printer);
  EXPECT_TRUE(s->working_date.is_empty());
  EXPECT_EQ(s->plant, defaults.plant);
  EXPECT_EQ(s->polish_letters, defaults.polish_letters);
  EXPECT_EQ(s->lines_per_page, defaults.lines_per_page);
  EXPECT_EQ(s->bold_on, defaults.bold_on);
  EXPECT_EQ(s->enterprise, "");
}

// Each key with a value that does not read: the message names the file,
// the line, the key and the value, and says what the key takes.
TEST(SuiteSettings, EveryValueThatDoesNotReadIsRefused) {
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"working_date = 31.02.2026", "oczekiwano daty DD.MM.RRRR, kto`ra istnieje (albo nic: data systemowa)"},
      {"working_date = 1.2.2026", "oczekiwano daty DD.MM.RRRR, kto`ra istnieje (albo nic: data systemowa)"},
      {"working_date = 2026-02-01", "oczekiwano daty DD.MM.RRRR, kto`ra istnieje (albo nic: data systemowa)"},
      {"question_level = 4", "oczekiwano liczby od 0 do 3"},
      {"question_level = dwa", "oczekiwano liczby od 0 do 3"},
      {"polish_letters = 3x",
       "oczekiwano 1 (Mazovia), 2 (CP852), 3 (Windows-1250) albo 4 (bez polskich liter)"},
      {"polish_letters = 9",
       "oczekiwano 1 (Mazovia), 2 (CP852), 3 (Windows-1250) albo 4 (bez polskich liter)"},
      {"lines_per_page = abc", "oczekiwano liczby od 26 do 999 (tyle wierszy strony potrzebuja` wydruki)"},
      {"lines_per_page = 25", "oczekiwano liczby od 26 do 999 (tyle wierszy strony potrzebuja` wydruki)"},
      {"lines_per_page = 1000", "oczekiwano liczby od 26 do 999 (tyle wierszy strony potrzebuja` wydruki)"},
      {"box_frames = maybe", "oczekiwano: tak/nie, yes/no, true/false albo 1/0"},
      {"narrow_printer = 2", "oczekiwano: tak/nie, yes/no, true/false albo 1/0"},
      {"bold_on = 1B4", "oczekiwano bajto`w zapisanych szesnastkowo, po dwie cyfry (np. 1B45)"},
      {"bold_off = 1G", "oczekiwano bajto`w zapisanych szesnastkowo, po dwie cyfry (np. 1B45)"},
      {"enterprise = BARDZO DLUGA", "kod firmy ma najwyx`ej 10 znako`w"},
      {"enterprise = ŁÓDŹ ŻYTNIA", "kod firmy ma najwyx`ej 10 znako`w"},
      {"plant = 12", "oczekiwano jednej cyfry (kod zakl`adu)"},
      {"plant = A", "oczekiwano jednej cyfry (kod zakl`adu)"},
      {"printer = lp1", "nieznane ustawienie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto s = parse_suite_settings(std::string("# the office's\n[suite]\njpk_dir = /x\n") + c.line + "\n",
                                  "/biuro/VELDRA.CFG");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.status().message(), "Plik ustawien` /biuro/VELDRA.CFG, wiersz 4:\n" +
                                        core::utf8_to_notation(c.line) + "\n" + c.expected);
  }
}

// What an administrator writes by hand beside a value, and a code of ten
// Polish letters (twenty bytes).
TEST(SuiteSettings, CommentsAfterValuesAndCodesOfPolishLetters) {
  auto s = parse_suite_settings(
      "[suite]\r"
      "polish_letters = 3   # Windows-1250\r"
      "jpk_dir = /biuro/JPK   ; katalog plikow JPK\r"
      "lines_per_page = 26\r"
      "enterprise = ŻÓŁWIKĄĘŚĆ\r");
  ASSERT_TRUE(s) << s.status().message();
  EXPECT_EQ(s->polish_letters, core::CodePage::kWin1250);
  EXPECT_EQ(s->jpk_dir, "/biuro/JPK");
  EXPECT_EQ(s->lines_per_page, 26);
  EXPECT_EQ(s->enterprise, "ŻÓŁWIKĄĘŚĆ");
  EXPECT_EQ(s->given, (std::map<std::string, int>{
                          {"polish_letters", 2}, {"jpk_dir", 3}, {"lines_per_page", 4}, {"enterprise", 5}}));
}

// The working date the program stores changes its line alone: the
// administrator's comments, the other lines and the line ends stay.
TEST(SuiteSettings, StoringTheWorkingDateChangesItsLineAlone) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("suite_update_" + std::to_string(::getpid()) + ".cfg");
  std::ofstream(path) << "; biuro\r\n[suite]\r\nWorking_Date = 01.01.2026   # co miesiac\r\n"
                         "jpk_dir = JPK ; wzgledem biura\r\nenterprise = PIEKARNIA";
  SuiteSettings s;
  s.working_date = core::Date::from_ymd(2026, 3, 31);
  s.jpk_dir = "/elsewhere";
  const core::Status st = update_suite_settings(path, s, {"working_date"}, {});
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::filesystem::remove(path);
  ASSERT_TRUE(st) << st.message();
  EXPECT_EQ(text.str(), "; biuro\r\n[suite]\r\nWorking_Date = 31.03.2026   # co miesiac\r\n"
                        "jpk_dir = JPK ; wzgledem biura\r\nenterprise = PIEKARNIA");
}

// A JPK directory written relative to the office lies inside it, wherever
// the office is; an absolute one (or a drive's) stays as written.
TEST(SuiteSettings, ARelativeJpkDirectoryLiesInsideTheOffice) {
  const struct {
    const char* jpk_dir;
    const char* office;
    const char* dir;
  } cases[] = {
      {"JPK", "/biuro/", "/biuro/JPK"},
      {"JPK", "/biuro", "/biuro/JPK"},
      {"pliki\\JPK", "C:\\TARN_VIK\\", "C:\\TARN_VIK\\pliki\\JPK"},
      {"/srv/jpk", "/biuro/", "/srv/jpk"},
      {"D:\\JPK", "/biuro/", "D:\\JPK"},
      {"\\JPK", "/biuro/", "\\JPK"},
      {"", "/biuro/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jpk_directory(c.jpk_dir, c.office), c.dir) << c.jpk_dir;
}

TEST(SuiteSettings, AMissingFileIsAnError) {
  auto s = read_suite_settings("/nonexistent/dir/VELDRA.CFG");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.status().message(), "Brak pliku ustawien` /nonexistent/dir/VELDRA.CFG.");
}

TEST(SuiteSettings, SuiteContextTakesEveryValueTheOfficeSets) {
  SuiteSettings s;
  s.working_date = core::Date::from_ymd(2025, 6, 30);
  s.question_level = 3;
  s.polish_letters = core::CodePage::kWin1250;
  s.lines_per_page = 66;
  s.box_frames = false;
  s.narrow_printer = true;
  s.bold_on = "<b>";
  s.bold_off = "</b>";
  s.jpk_dir = "/office/JPK";
  s.enterprise = "AB";
  s.plant = "2";
  const SuiteContext c = suite_context_from(s);
  EXPECT_EQ(c.pik_data, s.working_date);
  EXPECT_EQ(c.p_query, 3);
  EXPECT_EQ(c.p_pol, core::CodePage::kWin1250);
  EXPECT_EQ(c.tab_mies[8], core::polish("wrzesien`", core::CodePage::kWin1250));
  EXPECT_EQ(c.p_licz_wie, 66);
  EXPECT_FALSE(c.p_graf);
  EXPECT_TRUE(c.p_10_cali);
  EXPECT_EQ(c.dev_b_on, "<b>");
  EXPECT_EQ(c.dev_b_off, "</b>");
  EXPECT_EQ(c.p_jpkkat, "/office/JPK");
  EXPECT_EQ(c.p_przds, "AB        ") << "the enterprise code at its field's width";
  EXPECT_EQ(c.p_zkld, "2");
  // No working date set: the system's date.
  EXPECT_EQ(suite_context_from(SuiteSettings{}).pik_data, core::Date::today());
}

}  // namespace
}  // namespace xveldra
