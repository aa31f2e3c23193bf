#include "xtarnvik/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/keyboard.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

struct Session {
  screen::VirtualTerminal* vt = new screen::VirtualTerminal();
  BaseContext ctx{std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852};
};

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("viewer_test_" + std::to_string(::getpid()) + ".dov")).string();
    std::ofstream out(path_, std::ios::binary);
    for (int i = 1; i <= 40; ++i) {
      char line[16];
      std::snprintf(line, sizeof line, "Linia %02d", i);
      out << line;
      if (i == 3) out << std::string(100, '.') << "KONIEC";
      out << "\r\n";
    }
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(Viewer, ScrollsByKeysAndRestoresTheScreen) {
  Session s;
  const screen::CellBuffer before = s.ctx.screen().cells();
  s.vt->add_keys({key::kDown, key::kPgDn, key::kEnd, key::kHome, key::kRight, key::kPgUp, key::kEsc});
  EXPECT_TRUE(MK_VIEWER(s.ctx, path_));
  const auto& w = s.vt->at_wait();
  ASSERT_EQ(w.size(), 7u);
  struct Expect {
    size_t wait;
    int row;
    std::string text;
  };
  const std::vector<Expect> expected = {
      {0, 1, "Linia 01"}, {0, 22, "Linia 22"},  // 22 lines inside the frame
      {1, 1, "Linia 02"},                       // Down
      {2, 1, "Linia 19"},                       // PgDn: down by a page, but not past the end
      {3, 22, "Linia 40"},                      // End: the last page
      {4, 1, "Linia 01"},                       // Home
  };
  for (const Expect& e : expected)
    EXPECT_EQ(w[e.wait].row_text(e.row).substr(1, 8), e.text) << e.wait << "/" << e.row;
  EXPECT_NE(w[0].row_text(23).find(" 1-22/40 "), std::string::npos);
  EXPECT_NE(w[0].row_text(24).find("Esc-Koniec"), std::string::npos);
  // Right: ten columns further into the long line.
  EXPECT_EQ(w[5].row_text(3).substr(1, 8), std::string(8, '.'));
  EXPECT_EQ(s.ctx.screen().cells(), before);
}

TEST_F(Viewer, AMissingFileIsReported) {
  Session s;
  s.vt->add_key(key::kEnter);
  EXPECT_FALSE(MK_VIEWER(s.ctx, path_ + ".none"));
  ASSERT_EQ(s.vt->at_wait().size(), 1u);
  bool shown = false;
  for (int r = 0; r < screen::kRows; ++r)
    shown = shown || s.vt->at_wait()[0].row_text(r).find("odczyta\x86 pliku") != std::string::npos;
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace xtarnvik
