// End to end: the real zazidov on a demo office, in tmux, runs the menu's
// Kervil export of March 2019 through its questions to the file that the
// real kervil writes. The office is named by a relative path, to the office
// tool and to zazidov, as a user types it: kervil, which runs in its own
// directory, must still find the tables and the output directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"
#include "tests/support/require_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace tmux_support;

// A screen line as characters, and back.
std::u32string chars_of(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + size_t(k) < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + size_t(k)] & 0x3F);
    out.push_back(cp);
    i += size_t(n);
  }
  return out;
}
std::string utf8_of(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lines of the message box whose first line holds `title`, without
// its frame and the blanks that centre them.
std::vector<std::string> box_lines(const std::string& screen, const std::string& title) {
  std::vector<std::u32string> rows;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) rows.push_back(chars_of(line));
  const std::u32string wanted = chars_of(title);
  std::vector<std::string> out;
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t at = rows[r].find(wanted);
    if (at == std::u32string::npos) continue;
    const size_t left = rows[r].rfind(U'║', at);
    const size_t right = rows[r].find(U'║', at);
    if (left == std::u32string::npos || right == std::u32string::npos) return out;
    for (size_t i = r + 1; i < rows.size() && rows[i].size() > right && rows[i][left] == U'║'; ++i) {
      std::u32string text = rows[i].substr(left + 1, right - left - 1);
      text.erase(0, text.find_first_not_of(U' '));
      text.erase(text.find_last_not_of(U' ') + 1);
      out.push_back(utf8_of(text));
    }
    return out;
  }
  return out;
}

// The office lies deep enough that the file's path is longer than a line
// of the screen, whatever the length of the temporary directory: the
// message names the directory and the file whole, on lines of their own.
TEST(ZazidovExport, TheMenusExportOfAMonthWritesTheFile) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzexp");
  std::string made;
  // Named by its relative path, to the office tool and to zazidov, as a
  // user types it.
  const fs::path where =
      fs::path("an_office_directory_whose_name_alone_is_longer_than_a_line_of_a_box") / "office";
  const fs::path office = make_demo_office(t, made, where, /*relative=*/true);
  ASSERT_FALSE(office.empty()) << made;
  // Copies of the programs: kervil's run log of this run stays here.
  const fs::path bin = copy_programs(t, {"zazidov", "kervil"});
  ASSERT_FALSE(bin.empty());
  start_zazidov(t, where, bin);
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();

  t.keys("R");  // Raporty
  ASSERT_TRUE(t.wait_for("Plik Kervil (JPK)")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Chcesz wygenerować jednorodny plik kontrolny?")) << t.screen();
  t.keys("t");
  ASSERT_TRUE(t.wait_for("Parametry pliku JPK_EWP")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Okres raportowania")) << t.screen();
  t.keys("Enter");  // one month
  ASSERT_TRUE(t.wait_for("rok 2026")) << t.screen();
  for (int i = 0; i < 7; ++i) t.keys("PageUp");
  ASSERT_TRUE(t.wait_for("rok 2019")) << t.screen();
  for (int i = 0; i < 9; ++i) t.keys("Up");  // from December to March
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Plik JPK został utworzony:")) << t.screen();
  const fs::path dir = office / "JPK" / "ZŁOTY KŁOS";
  const fs::path xml = dir / "JPKEP_ZŁOTY KŁOS_001.xml";
  const std::vector<std::string> lines = box_lines(t.screen(), "Plik JPK został utworzony:");
  ASSERT_GE(lines.size(), 3u) << t.screen();
  EXPECT_EQ(lines.back(), "JPKEP_ZŁOTY KŁOS_001.xml") << t.screen();
  std::string shown_dir;
  for (size_t i = 0; i + 1 < lines.size(); ++i) shown_dir += lines[i];
  EXPECT_EQ(shown_dir, dir.string() + "/") << t.screen();
  EXPECT_TRUE(fs::exists(xml));
  EXPECT_NE(slurp(xml).find("<DataOd>2019-03-01</DataOd>"), std::string::npos);
  EXPECT_NE(slurp(bin / "logs" / "Kervil.log").find("Zakonczenie raportowania"), std::string::npos);
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();
}

}  // namespace
