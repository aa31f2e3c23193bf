#include "xtarnvik/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include "vt_support.h"

namespace xtarnvik {
namespace {

core::Decimal D(const char* text) { return *core::Decimal::parse(text); }

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An independent reading of the file: section -> ordered key=value lines.
std::vector<std::pair<std::string, std::vector<std::string>>> read_back(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_FALSE(line.empty()) << "every line ends with CR LF";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      out.emplace_back(line.substr(1, line.size() - 2), std::vector<std::string>{});
    } else {
      EXPECT_FALSE(out.empty());
      if (!out.empty()) out.back().second.push_back(line);
    }
  }
  return out;
}

class IniFileTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  const std::string dir_{tmp_.path()};
};

TEST_F(IniFileTest, WritesSectionsAndKeysInOrderOfFirstSetting) {
  const std::string file = dir_ + "\\zazidov.ini";
  IniDocument ini = CREATEINIFILE(file);
  WRITEINI(ini, "Deklaracja", "wzor", "1");
  WRITEININUMERIC(ini, "Stawki", "Rycz_1", D("3.00"));
  WRITEININUMERIC(ini, "Stawki", "Rycz_0", D("8.5"));
  WRITEININUMERIC(ini, "Przychod", "przych_1", D("100.00"));
  WRITEININUMERIC(ini, "Przychod", "przych_0", D("-1.50"));
  WRITEININUMERIC(ini, "Przychod", "Suma", D("98.50"));
  WRITEININUMERIC(ini, "stawki", "RYCZ_1", D("5.50"));  // again: replaced in place
  WRITEININUMERIC(ini, "OdliczeniePodatku", "Odliczenie", int64_t{0});
  ASSERT_TRUE(UPDATEINIFILE(ini, {}).is_ok());
  DESTROYINIFILE(ini);

  const std::string text = read_all(dir_ + "/zazidov.ini");
  EXPECT_EQ(text,
            "[Deklaracja]\r\nwzor=1\r\n\r\n"
            "[Stawki]\r\nRycz_1=5.50\r\nRycz_0=8.5\r\n\r\n"
            "[Przychod]\r\nprzych_1=100.00\r\nprzych_0=-1.50\r\nSuma=98.50\r\n\r\n"
            "[OdliczeniePodatku]\r\nOdliczenie=0\r\n");
  const auto back = read_back(text);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[1].first, "Stawki");
  EXPECT_EQ(back[1].second, (std::vector<std::string>{"Rycz_1=5.50", "Rycz_0=8.5"}));
  EXPECT_EQ(back[2].second.back(), "Suma=98.50");
}

TEST_F(IniFileTest, TheFileChangesOnlyThroughUpdate) {
  const std::string host = dir_ + "/zazidov.ini";
  std::ofstream(host) << "[Stare]\r\nx=1\r\n";
  IniDocument ini = CREATEINIFILE(dir_ + "\\ZAZIDOV.INI");  // the existing file, other case
  WRITEINI(ini, "Deklaracja", "wzor", "1");
  DESTROYINIFILE(ini);  // a failed export: nothing written
  EXPECT_EQ(read_all(host), "[Stare]\r\nx=1\r\n");
  EXPECT_FALSE(UPDATEINIFILE(ini, {}).is_ok());  // released: refuses
  EXPECT_EQ(read_all(host), "[Stare]\r\nx=1\r\n");

  IniDocument again = CREATEINIFILE(dir_ + "\\ZAZIDOV.INI");
  WRITEINI(again, "Deklaracja", "wzor", "1");
  ASSERT_TRUE(UPDATEINIFILE(again, {}).is_ok());
  EXPECT_EQ(read_all(host), "[Deklaracja]\r\nwzor=1\r\n");  // replaced, not merged
}

TEST_F(IniFileTest, TextsAreWrittenInWindows1250OnOneLine) {
  IniDocument ini = CREATEINIFILE(dir_ + "\\a.ini", core::CodePage::kCp852);
  // "Łódź" in code page 852: 9D A2 64 AB.
  WRITEINI(ini, "Miasto", "nazwa", "\x9D\xA2\x64\xAB");
  WRITEINI(ini, "Miasto", "opis", "dwie\r\nlinie");
  ASSERT_TRUE(UPDATEINIFILE(ini, {}).is_ok());
  // In Windows-1250: A3 F3 64 9F.
  EXPECT_EQ(read_all(dir_ + "/a.ini"), "[Miasto]\r\nnazwa=\xA3\xF3\x64\x9F\r\nopis=dwie  linie\r\n");
}

TEST_F(IniFileTest, AFailedWriteIsReported) {
  IniDocument ini = CREATEINIFILE(dir_ + "\\brak\\zazidov.ini");
  WRITEINI(ini, "Deklaracja", "wzor", "1");
  EXPECT_FALSE(UPDATEINIFILE(ini, {}).is_ok());
}

}  // namespace
}  // namespace xtarnvik
