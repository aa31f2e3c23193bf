// End to end: the real zazidov on a demo office made by the office tool,
// on ncursesw inside a detached tmux session of 80x25. Each test has a tmux
// server of its own (-L) and waits for what the screen must show, so that
// tests running side by side do not disturb each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/tmux_session.h"
#include "../support/require_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace tmux_support;

TEST(Zazidov, StartsOnTheDemoOfficeChoosesAnEnterpriseAndLeaves) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzapp");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;

  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();
  std::string s = t.screen();
  EXPECT_NE(s.find("System VELDRA - program ZAZIDÓV"), std::string::npos) << s;
  EXPECT_NE(s.find("Ewidencja"), std::string::npos) << s;
  EXPECT_NE(s.find("Zakład: 1  Piekarnia - Marszałkowska"), std::string::npos) << s;
  EXPECT_NE(s.find("Data:   14.12.2026"), std::string::npos) << s;

  // Ustawienia / Zmiana firmy i zakładu, by their first letters.
  t.keys("U");
  ASSERT_TRUE(t.wait_for("Zmiana firmy i zakładu")) << t.screen();
  t.keys("Z");
  ASSERT_TRUE(t.wait_for("Wybór firmy")) << t.screen();
  EXPECT_NE(t.screen().find("AUTO-SERWIS"), std::string::npos);
  t.keys("Down Down Enter");
  ASSERT_TRUE(t.wait_for("Wybór zakładu")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Firma:  WARSZTAT")) << t.screen();
  EXPECT_NE(t.screen().find("Zakład: 2  Stacja kontroli - Pruszcz Gdański"), std::string::npos) << t.screen();

  // Leaving: Esc on the menu bar, then yes.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Czy zakończyć pracę z programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt");
}

// A suite setting whose value does not read, on the real program: told in
// Polish at the start with the file, line, key and value, and the program
// ends with nothing written, the file as it was.
TEST(Zazidov, ASettingThatDoesNotReadIsToldAndTheProgramEnds) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzapp_cfg");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  std::string cfg = slurp(office / "VELDRA.CFG");
  const size_t at = cfg.find("lines_per_page = 60");
  ASSERT_NE(at, std::string::npos) << cfg;
  cfg.replace(at, 19, "lines_per_page = abc");
  std::ofstream(office / "VELDRA.CFG", std::ios::binary) << cfg;

  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("lines_per_page = abc")) << t.screen();
  const std::string s = t.screen();
  for (const std::string& told : {"Plik ustawień " + (office / "VELDRA.CFG").string().substr(0, 20),
                                  std::string("wiersz 6:"), std::string("oczekiwano liczby od 26 do 999"),
                                  std::string("Program kończy pracę bez zapisu.")}) {
    EXPECT_NE(s.find(told), std::string::npos) << told << " in\n" << s;
  }
  t.keys("Enter");
  EXPECT_EQ(t.wait_for_text(rc), "1\n") << slurp(t.dir() / "err.txt");
  EXPECT_EQ(slurp(office / "VELDRA.CFG"), cfg);
}

}  // namespace
