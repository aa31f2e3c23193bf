// End to end: the real zazidov on a demo office, in tmux, runs the menu's
// Kervil export of March 2019 through its questions to the file that the
// real kervil writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux_session.h"
#include "tests/support/require_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace tmux_support;

TEST(ZazidovExport, TheMenusExportOfAMonthWritesTheFile) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzexp");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();

  t.keys("R");  // Raporty
  ASSERT_TRUE(t.wait_for("Plik Kervil (JPK)")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Chcesz wygenerować jednorodny plik kontrolny?")) << t.screen();
  t.keys("t");
  ASSERT_TRUE(t.wait_for("Parametry pliku JPK_EWP")) << t.screen();
  t.keys("Enter Enter");
  ASSERT_TRUE(t.wait_for("Okres raportowania")) << t.screen();
  t.keys("Enter");  // one month
  ASSERT_TRUE(t.wait_for("rok 2026")) << t.screen();
  for (int i = 0; i < 7; ++i) t.keys("PageUp");
  ASSERT_TRUE(t.wait_for("rok 2019")) << t.screen();
  for (int i = 0; i < 9; ++i) t.keys("Up");  // from December to March
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Plik JPK został utworzony:")) << t.screen();
  EXPECT_NE(t.screen().find("JPKEP_ZŁOTY KŁOS_001.xml"), std::string::npos) << t.screen();
  const fs::path xml = office / "JPK" / "ZŁOTY KŁOS" / "JPKEP_ZŁOTY KŁOS_001.xml";
  EXPECT_TRUE(fs::exists(xml));
  EXPECT_NE(slurp(xml).find("<DataOd>2019-03-01</DataOd>"), std::string::npos);
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();
}

}  // namespace
