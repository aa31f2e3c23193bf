// The suite settings file: what the office tool writes is what the suite's
// set-up reads, and a hand-edited file keeps the defaults where it is wrong.
#include "xveldra/suite_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

TEST(SuiteSettings, HandEditedFileKeepsDefaultsWhereItIsWrong) {
  const SuiteSettings defaults;
  const SuiteSettings s = parse_suite_settings(
      "; edited by hand\r\n"
      "question_level = 1\r\n"            // before any section: not the suite's
      "[Suite]\r\n"
      "  QUESTION_LEVEL\t=  3 \r\n"       // names ignore case, blanks around go
      "polish_letters = 7\r\n"            // no such standard
      "lines_per_page = 5\r\n"            // below the least
      "box_frames = maybe\r\n"
      "bold_on = 1B4\r\n"                 // half a byte
      "plant = 12\r\n"
      "enterprise\r\n"                    // no value at all
      "[office]\r\n"
      "enterprise = OTHER\r\n");
  EXPECT_EQ(s.question_level, 3);
  EXPECT_EQ(s.polish_letters, defaults.polish_letters);
  EXPECT_EQ(s.lines_per_page, defaults.lines_per_page);
  EXPECT_EQ(s.box_frames, defaults.box_frames);
  EXPECT_EQ(s.bold_on, defaults.bold_on);
  EXPECT_EQ(s.plant, defaults.plant);
  EXPECT_EQ(s.enterprise, "");
}

TEST(SuiteSettings, MissingFileReadsAsTheDefaults) {
  auto s = read_suite_settings("/nonexistent/dir/VELDRA.CFG");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->question_level, SuiteSettings{}.question_level);
  EXPECT_TRUE(s->working_date.is_empty());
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
