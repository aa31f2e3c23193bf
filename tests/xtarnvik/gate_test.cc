#include "xtarnvik/gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support/box_text.h"
#include "screen/keys.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/service_mode.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

constexpr core::CodePage kCp852 = core::CodePage::kCp852;

class GateTest : public ::testing::Test {
 protected:
  void write(const std::string& text) { std::ofstream(dir_ + "/ZAZIDOV.CFG") << text; }
  TempConfigDir tmp_;
  const std::string dir_{tmp_.path()};
};

TEST_F(GateTest, LevelsOfTheLock) {
  // ŻABKA as an earlier office tool wrote it, in the tables' code page.
  write("[office]\nprinter = lp1\n[locks]\nALL = 1\nCHANGES = 2\n  SPACED  =  2  \nFREE = 0\n\xBD" "ABKA = 2\n");
  struct Case {
    const char* przds;
    bool level1, level2;
  };
  const Case cases[] = {
      {"ALL   ", true, true},       // everything that asks the gate
      {"CHANGES", false, true},     // level-2 operations alone
      {"SPACED", false, true},      // blanks around key and value
      {"FREE", false, false},       // lock 0
      {"OTHER ", false, false},     // no lock for this enterprise
      {"all", true, true},          // codes are compared ignoring case
      {"spaced", false, true},
      {"\xBD" "ABKA    ", false, true},  // a code in the tables' code page
      {"\xBE" "abka", false, true},      // the same ignoring case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BLOKADA(1, c.przds, kCp852), c.level1) << c.przds;
    EXPECT_EQ(BLOKADA(2, c.przds, kCp852), c.level2) << c.przds;
  }
}

TEST_F(GateTest, ChangesTakeEffectAtOnce) {
  write("[locks]\n");
  EXPECT_FALSE(BLOKADA(1, "FIRMA", kCp852));
  EXPECT_FALSE(BLOKADA(2, "FIRMA", kCp852));
  write("[locks]\nFIRMA = 2\n");
  EXPECT_FALSE(BLOKADA(1, "FIRMA", kCp852));
  EXPECT_TRUE(BLOKADA(2, "FIRMA", kCp852));
  write("[locks]\nFIRMA = 0\n");
  EXPECT_FALSE(BLOKADA(2, "FIRMA", kCp852));
}

// Settings whose locks cannot be known stop every enterprise: a file that
// cannot be read, one that is missing, and one with a level that does not
// read (of another enterprise too).
TEST_F(GateTest, SettingsThatDoNotReadStopEverything) {
  const struct {
    const char* what;
    const char* settings;  // nullptr: a directory in the file's place
  } cases[] = {{"unreadable", nullptr},
               {"missing", ""},
               {"a level that does not read", "[locks]\nODD = x\n"},
               {"a code given twice, in the tables' code page and in UTF-8", "[locks]\n\xBD" "ABKA = 2\nżabka = 2\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ + "/ZAZIDOV.CFG");
    if (!c.settings) {
      ASSERT_EQ(::mkdir((dir_ + "/ZAZIDOV.CFG").c_str(), 0777), 0);
    }
    if (c.settings && *c.settings) write(c.settings);
    EXPECT_TRUE(BLOKADA(1, "FIRMA", kCp852));
    EXPECT_TRUE(BLOKADA(2, "FIRMA", kCp852));
  }
}

// A refusal the user asked for is told with its reason, whole: the office's
// lock, or the settings file that cannot be read with its path and the
// system's reason however long the path is.
TEST_F(GateTest, ARefusalIsToldWithItsReasonWhole) {
  const std::string deep = dir_ + "/" + std::string(60, 'k');
  ASSERT_EQ(::mkdir(deep.c_str(), 0777), 0);
  struct Case {
    const char* what;
    const char* settings;  // nullptr: the file is a directory
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"lock", "[locks]\nFIRMA = 1\n", {"Dane firmy s\xA5 zablokowane przez biuro."}},
      {"unreadable", nullptr,
       {"Nie mo\xBEna odczyta\x86 ustawie\xE4 biura:",
        "Nie mo\xBEna odczyta\x86 pliku ustawie\xE4 " + deep + "/ZAZIDOV.CFG: W miejscu pliku jest katalog (Is a directory)",
        "Operacja jest wstrzymana."}},
      {"a level that does not read", "[locks]\nFIRMA = tak\n",
       {"Nie mo\xBEna odczyta\x86 ustawie\xE4 biura:", "Plik ustawie\xE4 " + deep + "/ZAZIDOV.CFG, wiersz 2:",
        "FIRMA = tak", "Operacja jest wstrzymana."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_config_dir(deep);
    if (c.settings) std::ofstream(deep + "/ZAZIDOV.CFG") << c.settings;
    else ASSERT_EQ(::mkdir((deep + "/ZAZIDOV.CFG").c_str(), 0777), 0);
    VtSession s;
    s.vt->add_key(screen::key::kEnter);
    EXPECT_TRUE(BLOKADA(s.ctx, 2, "FIRMA"));
    ASSERT_EQ(s.vt->at_wait().size(), 1u);
    using testing_support::without_blanks;
    const std::string text = without_blanks(testing_support::box_text(s.vt->at_wait()[0]));
    for (const std::string& line : c.told) {
      EXPECT_NE(text.find(without_blanks(line)), std::string::npos) << text;
    }
    std::filesystem::remove_all(deep + "/ZAZIDOV.CFG");
  }
}

// One rule for a code of [locks] and the code the tables hold (in their
// code page): the same ignoring case, Polish letters too, and for a code
// an earlier office tool wrote in the tables' code page; a line that names
// no enterprise of the office is found for the start to tell.
TEST(Settings, LocksNameEnterprisesIgnoringCase) {
  const std::string old = core::from_utf8("ŻABKA = 1\nŚWIT = 2\n", kCp852);
  auto s = parse_settings("[locks]\nłódź = 2\nPiekarnia = 1\nPIEKRNIA = 1\n" + old, "ZAZIDOV.CFG",
                          PasswordLine::kChecked, kCp852);
  ASSERT_TRUE(s) << s.status().message();
  const struct {
    std::string przds;
    core::CodePage cp;
    int level;
  } cases[] = {
      {core::from_utf8("ŁÓDŹ      ", kCp852), kCp852, 2},
      {core::from_utf8("Łódź", core::CodePage::kMazovia), core::CodePage::kMazovia, 2},
      {"PIEKARNIA ", kCp852, 1},
      {"LODZ", kCp852, 0},
      {core::from_utf8("żabka", kCp852), kCp852, 1},
      {core::from_utf8("Żabka", core::CodePage::kMazovia), core::CodePage::kMazovia, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(lock_level(*s, c.przds, c.cp), c.level) << c.przds;
  const std::vector<EnterpriseLock> stray = locks_of_no_enterprise(*s, {"ŁÓDŹ", "PIEKARNIA", "BIURO T", "ŻABKA"});
  ASSERT_EQ(stray.size(), 2u);
  EXPECT_EQ(stray[0].code, "PIEKRNIA");
  EXPECT_EQ(stray[0].line, 4);
  EXPECT_EQ(stray[1].code, "ŚWIT");
  EXPECT_EQ(stray[1].line, 6);
}

TEST(Settings, FormatAndParseAgree) {
  OfficeSettings s;
  s.printer = "Biuro_HP";
  s.reports = "D:\\WYDRUKI";
  s.locks = {{"FIRMA 1", 2}, {"X", 1}};
  s.synced_commits = true;
  s.service_password = make_password_hash("tajne", 1000).value();
  const core::Result<OfficeSettings> read = parse_settings(format_settings(s));
  ASSERT_TRUE(read) << read.status().message();
  const OfficeSettings& back = read.value();
  EXPECT_EQ(back.service_password, s.service_password);
  EXPECT_EQ(back.printer, s.printer);
  EXPECT_EQ(back.reports, s.reports);
  EXPECT_EQ(back.locks, s.locks);
  EXPECT_EQ(lock_level(back, "FIRMA 1   ", kCp852), 2);
  EXPECT_TRUE(back.synced_commits);
  // A yes/no word as in every settings file; a file without the line keeps
  // them off.
  EXPECT_TRUE(parse_settings("[office]\nsynced_commits = yes\n")->synced_commits);
  EXPECT_FALSE(parse_settings("[office]\nprinter = x\n")->synced_commits);
}

}  // namespace
}  // namespace xtarnvik
