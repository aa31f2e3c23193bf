// The main screen: its menu description and FEKRAN calling routines by name.
#include "xtarnvik/main_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/routines.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/registry.h"

namespace {

namespace fs = std::filesystem;
namespace key = screen::key;
using xtarnvik::FEKRAN;
using xtarnvik::parse_menu_description;

TEST(MenuDescription, ReadsTitlePadsEntriesAndArguments) {
  auto d = parse_menu_description(
      "# comment\n; comment\ntitle = Program ZAZIDO`V\n\n[Ewidencja]\n"
      "Ewidencja przychodo`w = RYCZ_EWI\r\nRaport = G_WYD_EWID( 3 )\n[Inne]\nA = b_c1\n");
  ASSERT_TRUE(d) << d.status().message();
  EXPECT_EQ(d->title, "Program ZAZIDO`V");
  ASSERT_EQ(d->pads.size(), 2u);
  EXPECT_EQ(d->pads[0].text, "Ewidencja");
  ASSERT_EQ(d->pads[0].entries.size(), 2u);
  EXPECT_EQ(d->pads[0].entries[0].text, "Ewidencja przychodo`w");
  EXPECT_EQ(d->pads[0].entries[0].routine, "RYCZ_EWI");
  EXPECT_FALSE(d->pads[0].entries[0].argument);
  EXPECT_EQ(d->pads[0].entries[1].routine, "G_WYD_EWID");
  EXPECT_EQ(d->pads[0].entries[1].argument, 3);
  EXPECT_EQ(d->pads[1].entries[0].routine, "b_c1");
}

TEST(MenuDescription, RefusesWhatIsNotARoutineName) {
  const char* bad[] = {
      "[P]\nA = system(\"rm\")\n",  // an expression, not a name
      "[P]\nA = X; Y\n",
      "[P]\nA = 1ABC\n",
      "[P]\nA = X(1,2)\n",
      "[P]\nA = X(abc)\n",
      "[P]\nA =\n",
      "[P]\nno equals sign\n",
      "A = X\n",                 // an entry before any pad
      "[P]\n",                   // a pad without entries
      "title = only a title\n",  // no pad at all
      "[P\nA = X\n",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_menu_description(text)) << text;
  auto d = parse_menu_description("[P]\nA = X\nB = 2X\n");
  ASSERT_FALSE(d);
  EXPECT_NE(d.status().message().find("line 3"), std::string::npos) << d.status().message();
}

TEST(MenuDescription, TheProgramsMenuNamesExactlyItsRegisteredEntries) {
  std::ifstream in(std::string(ZZ_SOURCE_DIR) + "/src/app/zazidov.mnu");
  std::stringstream text;
  text << in.rdbuf();
  auto d = parse_menu_description(text.str());
  ASSERT_TRUE(d) << d.status().message();
  std::set<std::string> in_menu;
  std::set<int> report_types;
  for (const auto& pad : d->pads) {
    for (const auto& e : pad.entries) {
      in_menu.insert(e.routine);
      if (e.routine == "G_WYD_EWID" && e.argument) report_types.insert(*e.argument);
    }
  }
  const std::set<std::string> expected = {"RYCZ_EWI", "RYCZ_PRZENUM", "PAR_RYCZ", "_WYB_ZAKL",
                                          "ODL_KOR",  "RYCZ_KOR",     "RYCZ_ZAM", "RYCZ_RED",
                                          "PODS_EWID", "JPK_RAP",     "STREFAKL", "G_WYD_EWID",
                                          "DATA_ROB"};
  EXPECT_EQ(in_menu, expected);
  EXPECT_EQ(report_types, (std::set<int>{1, 2, 3}));
  const auto names = app::routine_names();
  for (const std::string& n : expected) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n << " is not registered";
  }
}

TEST(StartUpServices, PolishLettersFollowTheSuitesStandardWhileOn) {
  auto ekran = xtarnvik::TFONTEKRAN::New(std::make_unique<screen::VirtualTerminal>());
  xtarnvik::BaseContext& ctx = ekran->context();
  EXPECT_TRUE(xtarnvik::E_POLZNAK(ctx, false));
  EXPECT_EQ(ctx.code_page(), core::CodePage::kNone);
  xtarnvik::set_polish_standard(ctx, core::CodePage::kWin1250);
  EXPECT_EQ(ctx.code_page(), core::CodePage::kNone);
  EXPECT_FALSE(xtarnvik::E_POLZNAK(ctx, true));
  EXPECT_EQ(ctx.code_page(), core::CodePage::kWin1250);
}

TEST(StartUpServices, StationNumberFromTheEnvironment) {
  struct Case {
    const char* env;
    int station;
  };
  for (const Case& c : {Case{"7", 7}, Case{" 12 ", 12}, Case{"abc", 1}, Case{"1000", 1}, Case{"0", 1},
                        Case{nullptr, 1}}) {
    if (c.env) ::setenv("ZAZIDOV_STATION", c.env, 1);
    else ::unsetenv("ZAZIDOV_STATION");
    auto ekran = xtarnvik::TFONTEKRAN::New(std::make_unique<screen::VirtualTerminal>());
    EXPECT_EQ(xtarnvik::STATION_NR(ekran->context()), c.station) << (c.env ? c.env : "unset");
    ::setenv("ZAZIDOV_STATION", "99", 1);
    EXPECT_EQ(xtarnvik::STATION_NR(ekran->context()), c.station) << "kept for the run";
  }
  ::unsetenv("ZAZIDOV_STATION");
}

// A main screen on the virtual terminal with a description of our own and
// routines that record their calls.
class Fekran : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zz_fekran_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    std::ofstream(dir_ / "probny.mnu") << "title = Program pro`bny\n"
                                          "[Pierwszy]\nJeden = JEDEN\nRaport = RAPORT(3)\nNieznana = NIEMA\n"
                                          "[Drugi]\nDwa = DWA\n";
    vt_ = new screen::VirtualTerminal();
    ekran_ = xtarnvik::TFONTEKRAN::New(std::unique_ptr<screen::Backend>(vt_));
    xtarnvik::set_description_dirs(ctx(), {(dir_ / "none").string(), dir_.string()});
    auto& r = xtarnvik::routine_registry(ctx());
    for (const char* name : {"JEDEN", "RAPORT", "DWA"}) {
      r.add(name, [this, name](const xtarnvik::RoutineArgs& args) {
        std::string call = name;
        for (const auto& a : args) call += " " + a.as_numeric().to_string();
        call += " in " + ctx().screen().read_context().procedure;
        calls_.push_back(call);
        return xbase::Value();
      });
    }
    r.seal();
  }
  void TearDown() override { fs::remove_all(dir_); }
  xtarnvik::BaseContext& ctx() { return ekran_->context(); }
  bool run() {
    return FEKRAN(ctx(), "PROBNY", [this] {
      ++actions_;
      xtarnvik::FORMATKA(ctx(), {"Firma: TEST"});
    });
  }

  fs::path dir_;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<xtarnvik::TFONTEKRAN> ekran_;
  std::vector<std::string> calls_;
  int actions_ = 0;
};

TEST_F(Fekran, CallsTheChosenEntriesByNameWithTheirArguments) {
  vt_->add_keys({key::kEnter, key::kDown, key::kEnter,  // Pierwszy / Raport
                 key::kRight, key::kEnter, key::kEnter,  // Drugi / Dwa
                 'p', 'j',                               // hot letters: Pierwszy / Jeden
                 key::kEsc, 'n',                         // not leaving after all
                 key::kEsc, 't'});
  EXPECT_TRUE(run());
  EXPECT_EQ(calls_, (std::vector<std::string>{"RAPORT 3 in RAPORT", "DWA in DWA", "JEDEN in JEDEN"}));
  EXPECT_EQ(actions_, 4);  // at the start and after each entry
  EXPECT_EQ(vt_->keys_left(), 0u);
  const screen::CellBuffer* first = vt_->first_showing("Pierwszy");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->row_text(0).find("Program pr"), std::string::npos);
  EXPECT_NE(vt_->first_showing("Firma: TEST"), nullptr);
}

TEST_F(Fekran, AnUnknownNameIsReportedNotRun) {
  vt_->add_keys({key::kEnter, key::kEnd, key::kEnter, key::kEnter, key::kEsc, 't'});
  EXPECT_TRUE(run());
  EXPECT_TRUE(calls_.empty());
  EXPECT_NE(vt_->first_showing("Brak procedury \"NIEMA\""), nullptr);
  EXPECT_EQ(vt_->keys_left(), 0u);
}

TEST_F(Fekran, AMissingDescriptionIsReported) {
  vt_->add_key(key::kEnter);
  EXPECT_FALSE(FEKRAN(ctx(), "brak", [] {}));
  EXPECT_NE(vt_->first_showing("brak.mnu"), nullptr);
}

}  // namespace
