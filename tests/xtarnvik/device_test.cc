#include "xtarnvik/device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <fstream>
#include <sstream>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/office_settings.h"
#include "vt_support.h"
#include "../support/box_text.h"
#include "../support/file_size_limit.h"

namespace xtarnvik {
namespace {

namespace key = screen::key;

// Records what the layer outputs: lines, and "<FF>" for a page break.
struct Recorder {
  std::vector<std::string> events;
  bool finished = false;
};
class RecordingSink : public DeviceSink {
 public:
  explicit RecordingSink(Recorder* r) : r_(r) {}
  void line(std::string_view text) override { r_->events.emplace_back(text); }
  void page_break() override { r_->events.emplace_back("<FF>"); }
  core::Status finish(BaseContext&) override {
    r_->finished = true;
    return core::Status::ok();
  }

 private:
  Recorder* r_;
};

// Pages of the recorded output (split at the breaks).
std::vector<std::vector<std::string>> pages(const Recorder& r) {
  std::vector<std::vector<std::string>> out(1);
  for (const auto& e : r.events) {
    if (e == "<FF>") out.emplace_back();
    else out.back().push_back(e);
  }
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DeviceTest : public ::testing::Test {
 protected:
  // A device with a recording sink standing in for `kind`.
  DeviceValues recording(int p_licz_wie, int kind = kDevFile) {
    DeviceValues dev;
    dev.settings.p_licz_wie = p_licz_wie;
    dev.urzadzenie = kind;
    set_device_sink(dev, std::make_unique<RecordingSink>(&rec));
    return dev;
  }
  // One page image as a printout frame sends it: 10 head lines, `rows`
  // entry rows and 8 footer lines, after copying its title.
  void send_page_image(DeviceValues& dev, int page, int rows, const std::string& part = "") {
    dev.dev_tytul = {"Zaklad", "", "", "EWIDENCJA", "za styczen 2024  strona: " + std::to_string(page) + part, ""};
    for (int i = 1; i <= 10; ++i) DEV_LINIA(dev, "head " + std::to_string(i) + part);
    for (int i = 1; i <= rows; ++i) DEV_LINIA(dev, "row " + std::to_string(i) + part);
    for (int i = 1; i <= 8; ++i) DEV_LINIA(dev, "foot " + std::to_string(i) + part);
  }

  TempConfigDir tmp_;
  const std::string dir_{tmp_.path()};
  Recorder rec;
  screen::VirtualTerminal* vt = new screen::VirtualTerminal();
  BaseContext ctx{std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852};
};

TEST_F(DeviceTest, EveryPageImageStartsOnAFreshPage) {
  // 30 lines per page: 5 entry rows, page images of 23 lines, printed pages
  // of 29 lines with the six title lines.
  DeviceValues dev = recording(30);
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  send_page_image(dev, 1, 5);
  send_page_image(dev, 2, 5);
  send_page_image(dev, 3, 2);  // a short last page
  DEV_CLOSE(ctx, dev);
  EXPECT_TRUE(rec.finished);

  const auto p = pages(rec);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].size(), 29u);
  EXPECT_EQ(p[1].size(), 29u);
  EXPECT_EQ(p[2].size(), 6u + 20u);
  for (size_t i = 0; i < p.size(); ++i) {
    // The title as it stood when the page began, then the page image's head.
    EXPECT_EQ(p[i][0], "Zaklad");
    EXPECT_EQ(p[i][4], "za styczen 2024  strona: " + std::to_string(i + 1));
    EXPECT_EQ(p[i][6], "head 1");
    EXPECT_EQ(p[i].back(), "foot 8");
  }
  EXPECT_EQ(dev.dev_ss, 3);
  EXPECT_EQ(dev.dev_druk_lp, 23 + 23 + 20);
}

TEST_F(DeviceTest, AFullLastPageIsFollowedByNothing) {
  DeviceValues dev = recording(30);
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  send_page_image(dev, 1, 5);
  send_page_image(dev, 2, 5);
  DEV_CLOSE(ctx, dev);
  ASSERT_EQ(pages(rec).size(), 2u);
  EXPECT_NE(rec.events.back(), "<FF>");
}

TEST_F(DeviceTest, EjectEndsThePageAndOnlyOnce) {
  DeviceValues dev = recording(30);  // 5 entry rows a page
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  DEV_EJECT(dev);  // nothing on the page yet: nothing happens
  // Two-part pages: part 1, eject, part 2 (no eject after it).
  send_page_image(dev, 1, 5, " (1)");
  DEV_EJECT(dev);
  DEV_EJECT(dev);  // a second eject makes no empty page
  send_page_image(dev, 1, 5, " (2)");
  send_page_image(dev, 2, 1, " (1)");  // a short last page
  DEV_EJECT(dev);
  send_page_image(dev, 2, 1, " (2)");
  DEV_CLOSE(ctx, dev);
  auto p = pages(rec);
  const std::vector<std::string> firsts = {"head 1 (1)", "head 1 (2)", "head 1 (1)", "head 1 (2)"};
  ASSERT_EQ(p.size(), firsts.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i][6], firsts[i]) << "page " << i + 1;
    EXPECT_EQ(p[i].size(), i < 2 ? 29u : 6u + 19u) << "page " << i + 1;
  }

  // Strips from 2022: an eject after every strip, the last one too.
  rec = Recorder();
  DeviceValues strips = recording(30);
  ASSERT_TRUE(DEV_OPEN(ctx, strips, 26));
  for (int page = 1; page <= 2; ++page) {
    for (const char* strip : {" s1", " s2", " s3"}) {
      send_page_image(strips, page, page == 1 ? 5 : 2, strip);
      DEV_EJECT(strips);
    }
  }
  DEV_CLOSE(ctx, strips);
  p = pages(rec);
  ASSERT_EQ(p.size(), 6u);
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i][6], std::string("head 1 s") + char('1' + i % 3)) << "page " << i + 1;
    EXPECT_EQ(p[i].size(), i < 3 ? 29u : 6u + 20u) << "page " << i + 1;
  }
  EXPECT_NE(rec.events.back(), "<FF>");  // the last eject makes no empty page
}

TEST_F(DeviceTest, NoLineNoPage) {
  DeviceValues dev = recording(60);
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  DEV_EJECT(dev);
  DEV_CLOSE(ctx, dev);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(rec.finished);
}

TEST_F(DeviceTest, TooFewLinesPerPageAreRefusedWithAMessage) {
  struct Case {
    int p_licz_wie;
    std::optional<int> least;
    bool opens;
  };
  const Case cases[] = {
      {25, 26, false}, {26, 26, true}, {0, 26, false}, {-5, std::nullopt, false},
      {7, std::nullopt, false}, {8, std::nullopt, true}, {22, 22, true}, {21, 22, false},
  };
  for (const auto& c : cases) {
    rec = Recorder();
    DeviceValues dev = recording(c.p_licz_wie);
    const size_t waits = vt->at_wait().size();
    if (!c.opens) vt->add_key('x');
    EXPECT_EQ(DEV_OPEN(ctx, dev, c.least), c.opens) << c.p_licz_wie;
    if (!c.opens) {
      ASSERT_EQ(vt->at_wait().size(), waits + 1);
      EXPECT_NE(all_text(vt->at_wait().back()).find("Za ma\x88" "a liczba wierszy na stronie"), std::string::npos);
    }
    DEV_LINIA(dev, "linia");
    DEV_CLOSE(ctx, dev);
    EXPECT_EQ(rec.events.empty(), !c.opens) << c.p_licz_wie;
  }
}

TEST_F(DeviceTest, BoldCodesReachOnlyAPrinter) {
  for (int kind : {kDevScreen, kDevFile, kDevPrinter}) {
    rec = Recorder();
    DeviceValues dev = recording(60, kind);
    dev.settings.dev_b_on = "\x1b" "E";
    dev.settings.dev_b_off = "\x1b" "F";
    dev.dev_tytul[3] = "     \x1b" "EEWIDENCJA PRZYCHOD\xE0W\x1b" "F";
    ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
    DEV_LINIA(dev, "Data uzyskania przychodu: Bl`a`d");
    DEV_CLOSE(ctx, dev);
    ASSERT_GE(rec.events.size(), 7u);
    const std::string expected_title = kind == kDevPrinter ? "     \x1b" "EEWIDENCJA PRZYCHOD\xE0W\x1b" "F"
                                                           : "     EWIDENCJA PRZYCHOD\xE0W";
    EXPECT_EQ(rec.events[3], expected_title) << kind;
    EXPECT_EQ(rec.events[6], "Data uzyskania przychodu: B\x88\xA5" "d");  // 7-bit notation converted
  }
}

TEST_F(DeviceTest, EscInTheChoiceDropsTheOutput) {
  DeviceValues dev;
  vt->add_key(key::kEsc);
  WYB_URZ(ctx, dev);
  EXPECT_EQ(dev.urzadzenie, kDevNone);
  EXPECT_FALSE(DEV_OPEN(ctx, dev, 26));
  DEV_LINIA(dev, "x");
  DEV_CLOSE(ctx, dev);
  EXPECT_EQ(vt->keys_left(), 0u);
  EXPECT_EQ(vt->at_wait().size(), 1u);  // only the menu waited; nothing shown after
}

TEST_F(DeviceTest, WithoutAConfiguredPrinterTheChoiceOffersTheScreen) {
  for (const char* printer : {"", "Biuro"}) {
    OfficeSettings s;
    s.printer = printer;
    ASSERT_TRUE(write_settings(settings_file(), s).is_ok());
    DeviceValues dev;
    dev.urzadzenie = kDevPrinter;
    vt->add_key(key::kEnter);
    WYB_URZ(ctx, dev);
    EXPECT_EQ(dev.urzadzenie, *printer ? kDevPrinter : kDevScreen) << printer;
  }
}

// The file and the printer follow the office's settings (the reports
// directory, the printer): settings that cannot be read stop them with the
// reason, instead of sending the printout where the office did not ask.
// The screen needs no setting.
TEST_F(DeviceTest, SettingsThatCannotBeReadStopTheFileAndThePrinter) {
  std::filesystem::remove(xmerlo::host_path(settings_file()));
  ASSERT_EQ(::mkdir(xmerlo::host_path(settings_file()).c_str(), 0777), 0);
  for (int kind : {kDevFile, kDevPrinter}) {
    DeviceValues dev;
    dev.urzadzenie = kind;
    const size_t from = vt->at_wait().size();
    vt->add_key(key::kEnter);
    EXPECT_FALSE(DEV_OPEN(ctx, dev, 26)) << kind;
    EXPECT_EQ(vt->keys_left(), 0u) << kind;
    ASSERT_EQ(vt->at_wait().size(), from + 1) << kind;
    const std::string told = testing_support::without_blanks(testing_support::box_text(vt->at_wait()[from]));
    EXPECT_NE(told.find("ZAZIDOV.CFG:Wmiejscuplikujestkatalog(Isadirectory)"), std::string::npos) << told;
    EXPECT_NE(told.find("Wydrukjestwstrzymany."), std::string::npos) << told;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/RAPORTY"));
  DeviceValues dev;
  dev.urzadzenie = kDevScreen;
  EXPECT_TRUE(DEV_OPEN(ctx, dev, 26));
}

TEST_F(DeviceTest, TheScreenDeviceShowsThePrintoutInTheViewer) {
  DeviceValues dev;
  dev.urzadzenie = kDevScreen;
  dev.settings.dev_b_on = "<B>";
  dev.dev_tytul[3] = "     <B>EWIDENCJA";
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  DEV_LINIA(dev, "wiersz Bl`a`d");
  vt->add_key(key::kEsc);
  DEV_CLOSE(ctx, dev);
  ASSERT_FALSE(vt->at_wait().empty());
  const std::string shown = all_text(vt->at_wait().back());
  EXPECT_NE(shown.find("     EWIDENCJA"), std::string::npos);
  EXPECT_EQ(shown.find("<B>"), std::string::npos);
  EXPECT_NE(shown.find("wiersz B\x88\xA5" "d"), std::string::npos);
  EXPECT_EQ(vt->keys_left(), 0u);
}

TEST_F(DeviceTest, TheFileDeviceWritesUtf8PagesIntoTheReportsDirectory) {
  DeviceValues dev;
  dev.settings.p_licz_wie = 30;
  dev.settings.p_pol = core::CodePage::kCp852;
  vt->add_keys({key::kDown, key::kEnter});  // "Plik tekstowy"
  WYB_URZ(ctx, dev);
  ASSERT_EQ(dev.urzadzenie, kDevFile);
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  send_page_image(dev, 1, 5);
  // A frame line and a row with a Polish letter on the second page.
  dev.dev_tytul = {"", "", "", "", "strona 2", ""};
  DEV_LINIA(dev, "\xDA\xC4\xC4\xC2\xC4\xBF");
  DEV_LINIA(dev, "\xB3\x88\xA5\xB3 \xB3");
  vt->add_key('x');  // acknowledges where the file is
  DEV_CLOSE(ctx, dev);

  const std::string file = dir_ + "/RAPORTY/zazidov.txt";
  EXPECT_EQ(device_file_name("zazidov"), config_dir() + "RAPORTY\\zazidov.txt");
  const std::string text = read_all(file);
  const size_t ff = text.find('\f');
  ASSERT_NE(ff, std::string::npos);
  EXPECT_EQ(text.find('\f', ff + 1), std::string::npos);  // two pages, one break
  std::string first = text.substr(0, ff);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 29);
  EXPECT_EQ(text.substr(ff + 1), "\n\n\n\nstrona 2\n\n\u250c\u2500\u2500\u252c\u2500\u2510\n\u2502\u0142\u0105\u2502 \u2502\n");
  // The message names the file by its path, in one form.
  const std::string message = all_text(vt->at_wait().back());
  EXPECT_NE(message.find("RAPORTY/zazidov.txt"), std::string::npos) << message;
  EXPECT_EQ(message.find("//"), std::string::npos) << message;
}

TEST_F(DeviceTest, FrameBytesStayFramesInWindows1250) {
  DeviceValues dev;
  dev.settings.p_licz_wie = 60;
  dev.settings.p_pol = core::CodePage::kWin1250;
  dev.urzadzenie = kDevFile;
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  dev.dev_tytul[0] = "\xA3\xF3" "d\x9F";  // "Łódź": a title has no frame
  DEV_LINIA(dev, "\xC3\xC4\xC4\xC4\xC5\xC4\xB4");  // rule line
  // 0xB3 is "ł" and 0xBF "ż" in Windows-1250: letters inside the cells,
  // frames where the rule line has its junctions.
  DEV_LINIA(dev, "\xB3\xB3\xBF\xB3\xB3\xBF\xB3");
  // A rule inside a text line closes a heading; its joint stands over the
  // separator of the line below.
  DEV_LINIA(dev, "\xB3\xB3 \xC3\xC4\xC2\xC4\xB4");
  DEV_LINIA(dev, "\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3");
  vt->add_key('x');
  DEV_CLOSE(ctx, dev);
  const std::string text = read_all(dir_ + "/RAPORTY/zazidov.txt");
  EXPECT_EQ(text.substr(0, text.find('\n')), "\u0141\u00f3d\u017a");
  EXPECT_NE(text.find("\u251c\u2500\u2500\u2500\u253c\u2500\u2524\n\u2502\u0142\u017c\u0142\u2502\u017c\u2502\n"
                      "\u2502\u0142 \u251c\u2500\u252c\u2500\u2524\n\u2502\u0142\u0142\u2502\u0142\u2502\u0142\u2502\n"),
            std::string::npos) << text;
}

TEST_F(DeviceTest, TheScreenShowsFramesAsFramesInWindows1250) {
  DeviceValues dev;
  dev.settings.p_licz_wie = 60;
  dev.settings.p_pol = core::CodePage::kWin1250;
  dev.urzadzenie = kDevScreen;
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  DEV_LINIA(dev, "\xC3\xC4\xC4\xC4\xC5\xC4\xB4");
  DEV_LINIA(dev, "\xB3\xB3\xBF\xB3\xB3\xBF\xB3");
  vt->add_key(key::kEsc);
  DEV_CLOSE(ctx, dev);
  ASSERT_FALSE(vt->at_wait().empty());
  const screen::CellBuffer& shown = vt->at_wait().back();
  // Title lines first (empty), then the rule and the row: glyphs show as
  // their stand-ins, the letters as their bytes.
  EXPECT_EQ(shown.row_text(7).substr(1, 7), "+---+-+");
  EXPECT_EQ(shown.row_text(8).substr(1, 7), "|\xB3\xBF\xB3|\xBF|");
}

// A printout of pages whose titles name a plant with "ł" (0xB3) and "ż"
// (0xBF), in Windows-1250, where those bytes are also frame characters.
// Rules are cut to the name so that their junctions stand under exactly
// those letters: page 1 ends on a rule whose junctions reach down, page 2
// holds a bottom rule with a text line under it.
class Windows1250Pages : public DeviceTest {
 protected:
  static constexpr const char* kName = "Z\xB3oty K\xB3os, Marsza\xB3kowska, \xBFyto i \xBF\xB3obki";
  static constexpr const char* kNameUtf8 = "Z\u0142oty K\u0142os, Marsza\u0142kowska, \u017cyto i \u017c\u0142obki";
  // A rule as long as the name with `junction` under its "ł" and "ż".
  static std::string rule(char first, char junction, char last) {
    std::string r(kName);
    for (char& c : r) c = (c == '\xB3' || c == '\xBF') ? junction : '\xC4';
    r.front() = first;
    r.back() = last;
    return r;
  }
  void print(int kind) {
    DeviceValues dev;
    dev.settings.p_licz_wie = 9;  // the title and three lines a page
    dev.settings.p_pol = core::CodePage::kWin1250;
    dev.urzadzenie = kind;
    ASSERT_TRUE(DEV_OPEN(ctx, dev));
    dev.dev_tytul[0] = kName;
    const std::string middle = rule('\xC3', '\xC5', '\xB4');  // ├─┼─┤
    const std::string bottom = rule('\xC0', '\xC1', '\xD9');  // └─┴─┘
    for (const std::string& l : {middle, middle, middle, bottom, std::string(kName), bottom, middle})
      DEV_LINIA(dev, l);
    vt->add_key(kind == kDevScreen ? key::kEsc : 'x');
    ASSERT_TRUE(DEV_CLOSE(ctx, dev));
  }
};

TEST_F(Windows1250Pages, TitlesAndTextUnderABottomRuleKeepTheirLettersInTheFile) {
  print(kDevFile);
  std::istringstream text(read_all(dir_ + "/RAPORTY/zazidov.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(text, l);) lines.push_back(l.starts_with('\f') ? l.substr(1) : l);
  ASSERT_EQ(lines.size(), 25u);
  // Each page's first title line, and the text line under page 2's bottom rule.
  for (size_t at : {0u, 9u, 18u, 16u}) EXPECT_EQ(lines[at], kNameUtf8) << "line " << at + 1;
  // The rules stay frames, their junctions under the letters too.
  EXPECT_TRUE(lines[6].starts_with("\u251c\u253c\u2500")) << lines[6];
  EXPECT_TRUE(lines[15].starts_with("\u2514\u2534\u2500")) << lines[15];
  for (size_t at : {6u, 15u}) EXPECT_EQ(lines[at].find("\u0142"), std::string::npos) << lines[at];
}

TEST_F(Windows1250Pages, TitlesAndTextUnderABottomRuleKeepTheirLettersOnTheScreen) {
  print(kDevScreen);
  ASSERT_FALSE(vt->at_wait().empty());
  const screen::CellBuffer& shown = vt->at_wait().back();
  const std::string name(kName);
  // The viewer shows line n of the printout on row n + 1, a page break as
  // an empty line: page 2 begins at line 10. Letters show as their bytes.
  for (int row : {1, 11, 18}) EXPECT_EQ(shown.row_text(row).substr(1, name.size()), name) << "row " << row;
  EXPECT_EQ(shown.row_text(17).substr(1, 3), "++-");  // the bottom rule, └┴─
}

TEST_F(DeviceTest, TheFileReceivesEveryPageAsItIsPrinted) {
  DeviceValues dev;
  dev.settings.p_licz_wie = 30;
  dev.urzadzenie = kDevFile;
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  send_page_image(dev, 1, 5);
  send_page_image(dev, 2, 5);  // begins page 2: page 1 is complete
  // Until the printout is whole its file has a temporary name beside its own.
  std::vector<std::filesystem::path> begun;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/RAPORTY")) begun.push_back(e.path());
  ASSERT_EQ(begun.size(), 1u);
  const std::string page1 = read_all(begun[0].string());
  EXPECT_EQ(std::count(page1.begin(), page1.end(), '\n'), 29);
  EXPECT_TRUE(page1.ends_with("foot 8\n\f")) << page1;
  vt->add_key('x');
  ASSERT_TRUE(DEV_CLOSE(ctx, dev));
  const std::string file = dir_ + "/RAPORTY/zazidov.txt";
  EXPECT_EQ(read_all(file).substr(0, page1.size()), page1);
  EXPECT_EQ(dev.file_written, file);
  EXPECT_FALSE(std::filesystem::exists(begun[0]));
}

TEST_F(DeviceTest, AFileThatCannotBeWrittenToTheEndIsRemovedAndTheFailureTold) {
  DeviceValues dev;
  dev.settings.p_licz_wie = 30;
  dev.urzadzenie = kDevFile;
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  {
    FileSizeLimit full(3000);  // the disk fills on the third page or so
    for (int page = 1; page <= 6; ++page) send_page_image(dev, page, 5, std::string(40, 'x'));
    vt->add_key('x');
    EXPECT_FALSE(DEV_CLOSE(ctx, dev));
  }
  // The cause in Polish, the system's text after it (the box breaks the
  // lines where the path's length puts them).
  const std::string message = testing_support::without_blanks(testing_support::box_text(vt->at_wait().back()));
  EXPECT_NE(message.find("Wydruknie"), std::string::npos) << message;
  EXPECT_NE(message.find("zazidov.txt:Plikprzekroczy"), std::string::npos) << message;
  EXPECT_NE(message.find(":write:Filetoolarge)"), std::string::npos) << message;
  EXPECT_TRUE(dev.file_written.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/RAPORTY/zazidov.txt"));

  // A printout closed without its close (a run that ended early) leaves no
  // partial file either.
  {
    DeviceValues cut;
    cut.settings.p_licz_wie = 30;
    cut.urzadzenie = kDevFile;
    ASSERT_TRUE(DEV_OPEN(ctx, cut, 26));
    send_page_image(cut, 1, 5);
    send_page_image(cut, 2, 5);
    ASSERT_FALSE(std::filesystem::is_empty(dir_ + "/RAPORTY"));  // page 1 is in its file
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/RAPORTY"));
}

TEST_F(DeviceTest, ThePrinterGetsOneRawJobThroughLpWithoutAShell) {
  // A stand-in for lp on the PATH records its arguments and the job.
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0777), 0);
  {
    std::ofstream lp(bin + "/lp");
    lp << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << dir_ << "/args'\n"
       << "eval last=\\${$#}\ncat \"$last\" > '" << dir_ << "/job'\n";
  }
  ASSERT_EQ(::chmod((bin + "/lp").c_str(), 0755), 0);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  // Temporary files named by a relative directory: lp is still given the
  // spool file's absolute path.
  const std::filesystem::path back = std::filesystem::current_path();
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  ASSERT_EQ(::mkdir((dir_ + "/spool").c_str(), 0700), 0);
  std::filesystem::current_path(dir_);
  ::setenv("TMPDIR", "spool", 1);

  OfficeSettings s;
  s.printer = "Biuro;rm";  // a name is one argument, never a command
  ASSERT_TRUE(write_settings(settings_file(), s).is_ok());
  DeviceValues dev;
  dev.settings.p_licz_wie = 8;  // no argument: pages of all 8 lines, title and 2 lines
  dev.settings.dev_b_on = "\x1b" "E";
  dev.urzadzenie = kDevPrinter;
  ASSERT_TRUE(DEV_OPEN(ctx, dev));
  DEV_LINIA(dev, "\x1b" "Ea");
  DEV_LINIA(dev, "b");
  DEV_LINIA(dev, "c");
  DEV_CLOSE(ctx, dev);
  ::setenv("PATH", old_path.c_str(), 1);
  std::filesystem::current_path(back);
  if (old_tmp) ::setenv("TMPDIR", saved_tmp.c_str(), 1);
  else ::unsetenv("TMPDIR");

  const std::string args = read_all(dir_ + "/args");
  EXPECT_EQ(args.substr(0, args.rfind("--\n") + 3), "-s\n-o\nraw\n-d\nBiuro;rm\n--\n");
  const std::string spool = std::filesystem::canonical(dir_).string() + "/spool/zazidov_lp_";
  EXPECT_EQ(args.substr(args.rfind("--\n") + 3).rfind(spool, 0), 0u) << args;
  EXPECT_EQ(read_all(dir_ + "/job"),
            "\r\n\r\n\r\n\r\n\r\n\r\n\x1b" "Ea\r\nb\r\n\f\r\n\r\n\r\n\r\n\r\n\r\nc\r\n\f");
}

TEST_F(DeviceTest, AFailingSpoolerIsReported) {
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0777), 0);
  std::ofstream(bin + "/lp") << "#!/bin/sh\nexit 3\n";
  ASSERT_EQ(::chmod((bin + "/lp").c_str(), 0755), 0);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  DeviceValues dev;
  dev.urzadzenie = kDevPrinter;
  ASSERT_TRUE(DEV_OPEN(ctx, dev, 26));
  DEV_LINIA(dev, "a");
  vt->add_key('x');
  DEV_CLOSE(ctx, dev);
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_NE(all_text(vt->at_wait().back()).find("lp: kod wyj"), std::string::npos);

  // A printer name that lp would take for an option is refused at once.
  OfficeSettings s;
  s.printer = "-dinny";
  ASSERT_TRUE(write_settings(settings_file(), s).is_ok());
  DeviceValues bad;
  bad.urzadzenie = kDevPrinter;
  vt->add_key('x');
  EXPECT_FALSE(DEV_OPEN(ctx, bad, 26));
}

}  // namespace
}  // namespace xtarnvik
