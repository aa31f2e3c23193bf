// Start-up against the demo office: the suite context that VELDRA builds,
// the choice of enterprise and plant and what it sets up, and the routines
// reached by name.
#include "register/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "../support/box_text.h"
#include "../support/tmux_session.h"

#include "app/routines.h"
#include "register/routines_above.h"
#include "register/parameters.h"
#include "register/quarter_chooser.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "tools/demo_data.h"
#include "tools/office.h"
#include "xbase/commit/journal.h"
#include "xbase/area/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/registry.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/table_services.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"
#include "xveldra/veldra.h"
#include "xveldra/wyb_zakl.h"
#include "xveldra/working_date.h"

namespace {

namespace fs = std::filesystem;
namespace key = screen::key;
using reg::ProgramParameters;
using reg::Session;

class DemoOffice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zz_app_office_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    auto st = office::create_demo_office(dir_.string(), office::make_demo_office(), core::CodePage::kCp852);
    ASSERT_TRUE(st) << st.message();
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { xtarnvik::set_config_dir(dir_.string()); }
  void TearDown() override {
    s_.reset();
    xtarnvik::set_config_dir("");
    if (!own_.empty()) fs::remove_all(own_);
  }

  // A session set up as MAIN sets it up, before the main screen.
  Session& start() {
    vt_ = new screen::VirtualTerminal();
    s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
    EXPECT_TRUE(xveldra::VELDRA(s_->base(), s_->suite, reg::kVersion));
    reg::INI_ZAZIDOV(*s_);
    EXPECT_TRUE(xveldra::INI_RYKOL(s_->suite));
    return *s_;
  }
  static void store(const std::string& przds, const std::string& zkld, const ProgramParameters& p) {
    ASSERT_TRUE(reg::write_parameter_file(reg::parameter_file_name(xveldra::przeds_code(przds), zkld), p));
  }

  // An office of its own configuration directory on the demo's tables,
  // working on `working_date`; removed by TearDown.
  Session& start_own_office(const core::Date& working_date) {
    own_ = dir_.string() + "_own";
    fs::remove_all(own_);
    fs::create_directories(own_);
    fs::create_directory_symlink(dir_ / "DANE", own_ / "DANE");
    xveldra::SuiteSettings settings;
    settings.working_date = working_date;
    settings.enterprise = "PIEKARNIA";
    EXPECT_TRUE(xveldra::write_suite_settings((own_ / "VELDRA.CFG").string(), settings, {}));
    xtarnvik::set_config_dir(own_.string());
    return start();
  }
  // The month the month chooser offers first (Enter at once).
  xtarnvik::Okres month_offered() {
    vt_->add_key(key::kEnter);
    xtarnvik::Okres chosen;
    EXPECT_TRUE(xtarnvik::WYB_OKRESU(s_->base(), 0, 0, chosen, true));
    return chosen;
  }

  static fs::path dir_;
  fs::path own_;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<Session> s_;
};
fs::path DemoOffice::dir_;

TEST_F(DemoOffice, VeldraBuildsTheSuiteContextFromTheOffice) {
  Session& s = start();
  const xveldra::SuiteContext& c = s.suite;
  EXPECT_EQ(c.p_przds, "PIEKARNIA ");
  EXPECT_EQ(c.p_zkld, "1");
  EXPECT_EQ(c.pik_data, core::Date::from_ymd(2026, 12, 14));
  EXPECT_EQ(c.p_pol, core::CodePage::kCp852);
  EXPECT_EQ(s.base().code_page(), core::CodePage::kCp852);
  EXPECT_EQ(c.p_query, 2);
  EXPECT_EQ(c.tab_mies[0], core::polish("styczen`", core::CodePage::kCp852));
  EXPECT_EQ(c.p_nazwa_p, core::from_utf8("Piekarnia Złoty Kłos Jan Kowalski", core::CodePage::kCp852));
  EXPECT_EQ(c.p_nazwa_z, core::from_utf8("Piekarnia - Marszałkowska", core::CodePage::kCp852));
  EXPECT_EQ(c.p_jpkkat, (dir_ / "JPK").string());
  EXPECT_TRUE(c.lib.rates_loaded);
  EXPECT_EQ(xveldra::suite_version(s.base()), "32.02d");
  EXPECT_EQ(vt_->at_wait().size(), 0u) << "nothing to report";
}

// Suite settings that name no enterprise and no working date: the first
// enterprise and the system's date.
TEST_F(DemoOffice, WithoutAnEnterpriseSetTheFirstIsTaken) {
  const fs::path bare = dir_.string() + "_bare";
  fs::create_directories(bare);
  fs::create_directory_symlink(dir_ / "DANE", bare / "DANE");
  std::ofstream(bare / "VELDRA.CFG") << "[suite]\npolish_letters = 2\n";
  xtarnvik::set_config_dir(bare.string());
  vt_ = new screen::VirtualTerminal();
  s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
  EXPECT_TRUE(xveldra::VELDRA(s_->base(), s_->suite, reg::kVersion));
  EXPECT_EQ(s_->suite.p_przds, "BIURO T   ");
  EXPECT_EQ(s_->suite.p_zkld, "1");
  EXPECT_TRUE(xveldra::CZY_KWARTAL(s_->suite));
  EXPECT_EQ(s_->suite.pik_data, core::Date::today());
  fs::remove_all(bare);
}

TEST_F(DemoOffice, ChangingThePairSetsUpTheNewPairsParameters) {
  store("WARSZTAT", "2", {1, 2, 3, true});
  Session& s = start();
  s.params = {2, 2, 2, false};
  // Enterprises in code order: BIURO T, PIEKARNIA (preselected), SKLEP AB,
  // WARSZTAT; WARSZTAT has two plants.
  vt_->add_keys({key::kDown, key::kDown, key::kEnter, key::kDown, key::kEnter});
  reg::_WYB_ZAKL(s);
  EXPECT_EQ(s.suite.p_przds, "WARSZTAT  ");
  EXPECT_EQ(s.suite.p_zkld, "2");
  EXPECT_EQ(s.params, (ProgramParameters{1, 2, 3, true}));
  EXPECT_NE(s.suite.p_nazwa_z.find("Stacja kontroli"), std::string::npos) << s.suite.p_nazwa_z;
  EXPECT_NE(vt_->first_showing("AUTO-SERWIS"), nullptr);
  EXPECT_EQ(vt_->keys_left(), 0u);

  // On to a pair without a file: the defaults, whatever the pair before held.
  vt_->add_keys({key::kHome, key::kEnter});
  reg::_WYB_ZAKL(s);
  EXPECT_EQ(s.suite.p_przds, "BIURO T   ");
  EXPECT_EQ(s.params, ProgramParameters{});
  EXPECT_TRUE(xveldra::CZY_KWARTAL(s.suite));
}

// The choosers of the enterprise, the plant and the quarter name their own
// keys on the status line while they wait; afterwards the line is as it was.
TEST_F(DemoOffice, TheEnterprisePlantAndQuarterChoosersNameTheirKeys) {
  Session& s = start();
  const std::string before = s.base().screen().cells().row_text(screen::kRows - 1);
  vt_->add_keys({key::kEnd, key::kEnter, key::kEnter});  // WARSZTAT, plant 1
  reg::_WYB_ZAKL(s);
  ASSERT_EQ(s.suite.p_przds, "WARSZTAT  ");
  int mp = 0, mk = 0, rok = 0;
  vt_->add_key(key::kEnter);
  ASSERT_TRUE(reg::WYBIERZ_KWARTAL(s.base(), s.suite, mp, mk, rok));
  ASSERT_EQ(vt_->at_wait().size(), 4u);
  const struct {
    size_t wait;
    const char* keys;
  } cases[] = {
      {0, "Go`ra/Do`l`, pierwsza litera-Firma, Enter-Wybo`r, Esc-Rezygnacja"},
      {2, "Go`ra/Do`l`, pierwsza litera-Zakl`ad, Enter-Wybo`r, Esc-Rezygnacja"},
      {3, "Go`ra/Do`l`-Kwartal`, Enter-Wybo`r, Esc-Rezygnacja"},
  };
  for (const auto& c : cases) {
    const std::string row = vt_->at_wait()[c.wait].row_text(screen::kRows - 1);
    EXPECT_EQ(row.find(core::polish(c.keys, core::CodePage::kCp852)), 0u) << row;
  }
  EXPECT_EQ(s.base().screen().cells().row_text(screen::kRows - 1), before);
}

TEST_F(DemoOffice, KeepingOrLeavingThePairReadsNothingAgain) {
  Session& s = start();
  store("PIEKARNIA", "1", {1, 1, 1, true});  // changed by another station meanwhile
  s.params = {2, 2, 2, false};
  vt_->add_key(key::kEnter);  // the same pair
  reg::_WYB_ZAKL(s);
  EXPECT_EQ(s.params, (ProgramParameters{2, 2, 2, false}));
  vt_->add_keys({key::kDown, key::kDown, key::kEnter, key::kEsc});  // WARSZTAT, then Esc at its plants
  reg::_WYB_ZAKL(s);
  EXPECT_EQ(s.suite.p_przds, "PIEKARNIA ");
  EXPECT_EQ(s.params, (ProgramParameters{2, 2, 2, false}));
  vt_->add_key(key::kEsc);
  reg::_WYB_ZAKL(s);
  EXPECT_EQ(s.suite.p_przds, "PIEKARNIA ");
  EXPECT_EQ(vt_->keys_left(), 0u);
  fs::remove(xmerlo::host_path(reg::parameter_file_name(s.suite)));
}

// The month and quarter choosers start from the office's working date, not
// from the system clock, also after a change of enterprise.
TEST_F(DemoOffice, TheChoosersStartFromTheWorkingDate) {
  Session& s = start_own_office(core::Date::from_ymd(2019, 3, 15));
  EXPECT_EQ(month_offered(), xtarnvik::Okres::of(3, 2019));
  int mp = 0, mk = 0, rok = 0;
  vt_->add_key(key::kEnter);
  EXPECT_TRUE(reg::WYBIERZ_KWARTAL(s.base(), s.suite, mp, mk, rok));
  EXPECT_EQ(std::vector<int>({mp, mk, rok}), std::vector<int>({1, 3, 2019}));
  xtarnvik::set_working_period(s.base(), xtarnvik::Okres::of(7, 2020));
  vt_->add_keys({key::kEnd, key::kEnter, key::kDown, key::kEnter});  // WARSZTAT, plant 2
  reg::_WYB_ZAKL(s);
  EXPECT_EQ(s.suite.p_przds, "WARSZTAT  ");
  EXPECT_EQ(month_offered(), xtarnvik::Okres::of(3, 2019));
  EXPECT_EQ(vt_->keys_left(), 0u);
}

// The working date is set in the program: checked, stored in the office's
// suite settings, in force at once and shown in the information box.
TEST_F(DemoOffice, TheWorkingDateIsSetStoredAndShown) {
  Session& s = start_own_office(core::Date::from_ymd(2019, 3, 15));
  app::register_routines(s);
  const core::Date june = core::Date::from_ymd(2021, 6, 20);
  // An empty date is refused with a message; then a whole date.
  vt_->add_text("          ");
  vt_->add_keys({key::kEnter, key::kEnter});
  vt_->add_text("20062021");
  vt_->add_key(key::kEnter);
  ASSERT_TRUE(xtarnvik::call_by_name(s.base(), "DATA_ROB"));
  EXPECT_NE(vt_->first_showing(core::polish("Podaj pel`na` date` robocza` !", core::CodePage::kCp852)),
            nullptr);
  EXPECT_EQ(s.suite.pik_data, june);
  EXPECT_EQ(xveldra::read_suite_settings((own_ / "VELDRA.CFG").string())->working_date, june);
  EXPECT_EQ(month_offered(), xtarnvik::Okres::of(6, 2021));
  EXPECT_EQ(reg::main_form_lines(s)[2], "Data:   20.06.2021");
  // Esc changes nothing.
  vt_->add_text("01012020");
  vt_->add_key(key::kEsc);
  EXPECT_FALSE(xveldra::DATA_ROB(s.base(), s.suite));
  EXPECT_EQ(s.suite.pik_data, june);
  EXPECT_EQ(xveldra::read_suite_settings((own_ / "VELDRA.CFG").string())->working_date, june);
  EXPECT_EQ(vt_->keys_left(), 0u);
}

TEST_F(DemoOffice, MainRunsFromTheDefaultConfigurationDirectoryToTheEnd) {
  // Without an argument the office is "C:\TARN_VIK": drive C is a
  // directory of ours here.
  const fs::path drive = dir_.string() + "_drive";
  fs::create_directories(drive);
  fs::create_directory_symlink(dir_, drive / "TARN_VIK");
  ::setenv("ZAZIDOV_DRIVE_C", drive.c_str(), 1);
  vt_ = new screen::VirtualTerminal();
  s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
  xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
  app::register_routines(*s_);
  vt_->add_keys({key::kEsc, 't'});
  EXPECT_EQ(reg::MAIN(*s_, std::nullopt), 0);
  ::unsetenv("ZAZIDOV_DRIVE_C");
  fs::remove_all(drive);
  EXPECT_EQ(xtarnvik::config_dir(), "C:\\TARN_VIK\\");
  const screen::CellBuffer* main = vt_->first_showing("Firma:  PIEKARNIA");
  ASSERT_NE(main, nullptr);
  EXPECT_NE(main->row_text(0).find(core::polish("System VELDRA - program ZAZIDO`V", core::CodePage::kCp852)),
            std::string::npos);
  EXPECT_NE(main->row_text(1).find("Ewidencja"), std::string::npos);
  EXPECT_EQ(s_->params, ProgramParameters{});
  EXPECT_EQ(vt_->keys_left(), 0u);
  EXPECT_EQ(vt_->shown().row_text(0), std::string(80, ' ')) << "the end handling clears the screen";
}

// Started where there is no office (no argument and no C:\TARN_VIK, or a
// directory named wrongly), the program says so in Polish, names the
// commands that make an office, and ends when the message is read.
TEST_F(DemoOffice, MainWhereThereIsNoOfficeSaysHowToMakeOneAndEnds) {
  vt_ = new screen::VirtualTerminal();
  s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
  xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
  app::register_routines(*s_);
  vt_->add_key(key::kEnter);
  EXPECT_NE(reg::MAIN(*s_, dir_.string() + "_none"), 0);
  EXPECT_EQ(vt_->keys_left(), 0u);
  ASSERT_EQ(vt_->at_wait().size(), 1u) << "one message, then the end";
  const screen::CellBuffer& box = vt_->at_wait()[0];
  std::string text;
  for (int r = 0; r < screen::kRows; ++r) text += box.row_text(r) + "\n";
  for (const char* named : {"zazidov-office init", "zazidov-office demo", "biura"})
    EXPECT_NE(text.find(named), std::string::npos) << named << " in\n" << text;
  EXPECT_EQ(text.find("not found"), std::string::npos) << text;
  EXPECT_EQ(vt_->shown().row_text(0), std::string(80, ' ')) << "the end handling clears the screen";
}

// An office named by a relative path is made absolute at start-up: the
// paths built from it are handed to programs that run elsewhere (kervil).
TEST_F(DemoOffice, MainMakesARelativeOfficeDirectoryAbsolute) {
  const fs::path back = fs::current_path();
  fs::current_path(dir_.parent_path());
  vt_ = new screen::VirtualTerminal();
  s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
  xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
  app::register_routines(*s_);
  vt_->add_keys({key::kEsc, 't'});
  EXPECT_EQ(reg::MAIN(*s_, "./" + dir_.filename().string()), 0);
  fs::current_path(back);
  EXPECT_EQ(xtarnvik::config_dir(), dir_.string() + "\\");
  EXPECT_NE(vt_->first_showing("Firma:  PIEKARNIA"), nullptr) << "the office was not found";
  EXPECT_EQ(vt_->keys_left(), 0u);
}

// The office's choice of synced commits, read at start-up, is how every
// table the run opens commits: a change to the register goes through the
// redo log exactly when the office's settings ask for it. (Settings that
// cannot be read end the run at its start: MainRefusesSettings... below.)
TEST_F(DemoOffice, TheOfficesSyncedCommitsAreHowTheRunsTablesCommit) {
  const struct {
    const char* what;
    std::optional<bool> setting;
    bool synced;
  } cases[] = {{"off", false, false}, {"on", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool synced = c.synced;
    own_ = dir_.string() + "_own";
    fs::remove_all(own_);
    fs::copy(dir_, own_, fs::copy_options::recursive);
    xtarnvik::OfficeSettings settings;
    if (auto read = xtarnvik::read_settings((own_ / "ZAZIDOV.CFG").string())) settings = *read;
    settings.synced_commits = c.setting.value_or(false);
    ASSERT_TRUE(xtarnvik::write_settings((own_ / "ZAZIDOV.CFG").string(), settings));
    vt_ = new screen::VirtualTerminal();
    s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
    xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
    app::register_routines(*s_);
    vt_->add_keys({key::kEsc, 't'});
    ASSERT_EQ(reg::MAIN(*s_, own_.string()), 0);
    EXPECT_EQ(vt_->keys_left(), 0u);
    ASSERT_TRUE(xtarnvik::_OPEN_SET(s_->base(), "ZAZIDOV", "S"));
    xbase::WorkArea* z = xtarnvik::find_area(s_->base(), "ZAZIDOV");
    ASSERT_NE(z, nullptr);
    ASSERT_TRUE(z->go_to(1).is_ok());
    ASSERT_TRUE(z->rlock().is_ok());
    ASSERT_TRUE(z->delete_record().is_ok());
    ASSERT_TRUE(z->commit().is_ok());
    std::ifstream journal(xbase::journal_path_for((own_ / "DANE" / "ZAZIDOV.CDX").string()), std::ios::binary);
    std::string magic(8, '\0');
    journal.read(magic.data(), 8);
    EXPECT_EQ(magic == "KVREDO04", synced) << magic;
    ASSERT_TRUE(z->unlock_all().is_ok());
    ASSERT_TRUE(xtarnvik::table_session(s_->base()).tables().close_all().is_ok());
    s_.reset();
  }
}

TEST_F(DemoOffice, EveryEntryRoutineIsReachedByNameAndTheRegistryIsSealed) {
  Session& s = start();
  app::register_routines(s);
  xtarnvik::Registry& r = xtarnvik::routine_registry(s.base());
  for (const std::string& name : app::routine_names()) EXPECT_NE(r.find(name), nullptr) << name;
  EXPECT_FALSE(r.add("EXTRA", [](const xtarnvik::RoutineArgs&) { return xbase::Value(); }));
  // The menu's name reaches the real screen.
  vt_->add_key(key::kEsc);
  ASSERT_TRUE(xtarnvik::call_by_name(s.base(), "PAR_RYCZ"));
  EXPECT_NE(vt_->first_showing("Parametry programu"), nullptr);
  // The register's slots lead to the deductions subsystem.
  const reg::RoutinesAbove& hooks = reg::routines_above(s);
  EXPECT_TRUE(hooks.ODL_PRZYCH && hooks.ODL_PODAT && hooks.ED_ODLICZ && hooks.ED_ODL_NEW && hooks.ZROB_PRZEL &&
              hooks.ZUS_WLASC);
}

// The export, the client-zone export and the column report open their own
// first screens (each left with Esc).
TEST_F(DemoOffice, TheExportRoutinesAreBuilt) {
  Session& s = start();
  app::register_routines(s);
  struct Case {
    const char* name;
    std::vector<xbase::Value> args;
    const char* first_screen;
  };
  const Case cases[] = {
      {"JPK_RAP", {}, "Chcesz wygenerowac` jednorodny plik kontrolny?"},
      {"STREFAKL", {}, "Wybierz miesia`c"},
      {"G_WYD_EWID", {xbase::Value(core::Decimal::from_int(2))}, "Kolumny raportu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt_->add_key(key::kEsc);
    ASSERT_TRUE(xtarnvik::call_by_name(s.base(), c.name, c.args));
    EXPECT_NE(vt_->first_showing(core::polish(c.first_screen, core::CodePage::kCp852)), nullptr);
    EXPECT_EQ(vt_->keys_left(), 0u);
  }
}

// A settings file of an office with one text in it replaced.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = tmux_support::slurp(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << file;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The text of the message box on a screen drawn over the start window: the
// rows inside its frame put together without their blanks, so that a line
// the box broke over two reads as one.
std::string message_text(const screen::CellBuffer& b) {
  std::string out;
  for (int r = 0; r < screen::kRows; ++r) {
    const std::string row = b.row_text(r);
    const size_t left = row.find('|'), right = row.rfind('|');
    if (left == std::string::npos || right <= left) continue;
    out += row.substr(left + 1, right - left - 1);
  }
  return testing_support::without_blanks(out);
}

// Every file of the office, with its size and time of change: what a run
// that ends at its start must leave as it found it.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> office_files(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
  }
  return files;
}

// A settings file that cannot be taken as it is, or tables in another
// letter standard than the settings', end the run at its start: told in
// one message that names the file and what is wrong (the line, key and
// value of a value that does not read), with nothing written.
TEST_F(DemoOffice, MainRefusesSettingsThatDoNotReadAndWritesNothing) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
    core::CodePage screen;  // the standard the message is shown in
    std::vector<std::string> told;
  } cases[] = {
      {"a letter standard that does not read",
       [](const fs::path& o) { replace_in(o / "VELDRA.CFG", "polish_letters = 2", "polish_letters = 3x"); },
       core::CodePage::kCp852,
       {"Plik ustawien` {}/VELDRA.CFG, wiersz 5:", "polish_letters = 3x",
        "oczekiwano 1 (Mazovia), 2 (CP852), 3 (Windows-1250) albo 4 (bez polskich liter)"}},
      {"a working date that does not exist",
       [](const fs::path& o) { replace_in(o / "VELDRA.CFG", "14.12.2026", "31.02.2026"); },
       core::CodePage::kCp852, {"wiersz 3:", "working_date = 31.02.2026"}},
      {"no suite settings", [](const fs::path& o) { fs::remove(o / "VELDRA.CFG"); }, core::CodePage::kCp852,
       {"Brak pliku ustawien` {}/VELDRA.CFG."}},
      {"empty suite settings", [](const fs::path& o) { std::ofstream(o / "VELDRA.CFG", std::ios::trunc); },
       core::CodePage::kCp852, {"Plik ustawien` {}/VELDRA.CFG jest pusty."}},
      {"suite settings that are no text",
       [](const fs::path& o) { std::ofstream(o / "VELDRA.CFG") << std::string("\x9d\x00\xe0\x13\x8d", 5); },
       core::CodePage::kCp852, {"Plik ustawien` {}/VELDRA.CFG nie jest plikiem tekstowym (wiersz 1: bajt 0x00)."}},
      {"no office settings", [](const fs::path& o) { fs::remove(o / "ZAZIDOV.CFG"); }, core::CodePage::kCp852,
       {"Brak pliku ustawien` {}/ZAZIDOV.CFG."}},
      {"synced commits that do not read",
       [](const fs::path& o) { replace_in(o / "ZAZIDOV.CFG", "synced_commits = 0", "synced_commits = maybe"); },
       core::CodePage::kCp852,
       {"Plik ustawien` {}/ZAZIDOV.CFG, wiersz 6:", "synced_commits = maybe",
        "oczekiwano: tak/nie, yes/no, true/false albo 1/0"}},
      {"a lock's code given twice, in the tables' code page and in UTF-8",
       [](const fs::path& o) {
         replace_in(o / "ZAZIDOV.CFG", "[locks]\n",
                    "[locks]\n" + core::from_utf8("ŻABKA", core::CodePage::kCp852) + " = 1\nżabka = 2\n");
       },
       core::CodePage::kCp852,
       {"Plik ustawien` {}/ZAZIDOV.CFG, wiersz 9:", "x`abka = 2",
        "ustawienie podane drugi raz (pierwszy raz w wierszu 8)"}},
      {"office settings that cannot be read",
       [](const fs::path& o) {
         fs::remove(o / "ZAZIDOV.CFG");
         fs::create_directory(o / "ZAZIDOV.CFG");
       },
       core::CodePage::kCp852, {"Nie mox`na odczytac` pliku ustawien` {}/ZAZIDOV.CFG: W miejscu pliku jest katalog (Is a directory)"}},
      {"tables in another letter standard",
       [](const fs::path& o) { replace_in(o / "VELDRA.CFG", "polish_letters = 2", "polish_letters = 3"); },
       core::CodePage::kWin1250,
       {"Standard polskich liter w pliku {}/VELDRA.CFG:", "polish_letters = 3 (Windows-1250),",
        "sa` zapisane w standardzie 2 (CP852).", "Program nic nie zapisze, dopo`ki standardy sie` nie zgadzaja`."}},
      {"tables in another standard than the one a silent file leaves",
       [](const fs::path& o) {
         replace_in(o / "VELDRA.CFG", "polish_letters = 2\n", "");
         std::fstream table(o / "DANE" / "ZAZIDOV.DBF", std::ios::in | std::ios::out | std::ios::binary);
         table.seekp(29);
         table.put('\xC8');  // the code page mark of Windows-1250
       },
       core::CodePage::kCp852,
       {"Standard polskich liter w pliku {}/VELDRA.CFG:", "polish_letters nie jest ustawione (domys`lnie 2 (CP852)),",
        "sa` zapisane w standardzie 3 (Windows-1250)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    own_ = dir_.string() + "_own";
    fs::remove_all(own_);
    fs::copy(dir_, own_, fs::copy_options::recursive);
    c.damage(own_);
    const auto before = office_files(own_);
    vt_ = new screen::VirtualTerminal();
    s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
    xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
    app::register_routines(*s_);
    vt_->add_key(key::kEnter);
    EXPECT_EQ(reg::MAIN(*s_, own_.string()), 1);
    EXPECT_EQ(vt_->keys_left(), 0u);
    ASSERT_EQ(vt_->at_wait().size(), 1u) << "one message, then the end";
    const std::string text = message_text(vt_->at_wait()[0]);
    std::vector<std::string> told = c.told;
    told.push_back("Program kon`czy prace` bez zapisu.");
    for (std::string line : told) {
      if (const size_t at = line.find("{}"); at != std::string::npos) line.replace(at, 2, own_.string());
      const std::string shown = testing_support::without_blanks(core::polish(line, c.screen));
      EXPECT_NE(text.find(shown), std::string::npos) << line << " in\n" << text;
    }
    EXPECT_EQ(office_files(own_), before) << "the office was written";
    s_.reset();
  }
}

// The enterprise of the suite settings written in another case than the
// tables hold its code is that enterprise, and a relative JPK directory
// lies inside the office.
TEST_F(DemoOffice, SettingsNameTheEnterpriseIgnoringCaseAndTheJpkDirectoryInsideTheOffice) {
  own_ = dir_.string() + "_own";
  fs::remove_all(own_);
  fs::create_directories(own_);
  fs::create_directory_symlink(dir_ / "DANE", own_ / "DANE");
  std::ofstream(own_ / "VELDRA.CFG") << "[suite]\renterprise = biuro t   # kod jak w kartotece\rjpk_dir = pliki/JPK\r";
  xtarnvik::set_config_dir(own_.string());
  vt_ = new screen::VirtualTerminal();
  s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
  EXPECT_TRUE(xveldra::VELDRA(s_->base(), s_->suite, reg::kVersion));
  EXPECT_EQ(s_->suite.p_przds, "BIURO T   ");
  EXPECT_EQ(s_->suite.p_jpkkat, (own_ / "pliki" / "JPK").string());
  EXPECT_EQ(xveldra::pair_held(s_->suite).value(), true);
}

// A line of [locks] that names no enterprise of the office (a code written
// wrongly) is told at the start, and the program goes on; a lock written
// in another case, or by an earlier office tool in the tables' code page,
// names its enterprise and is not told.
TEST_F(DemoOffice, ALockNamingNoEnterpriseIsToldAtTheStart) {
  own_ = dir_.string() + "_own";
  fs::remove_all(own_);
  fs::copy(dir_, own_, fs::copy_options::recursive);
  {
    auto t = xbase::WorkArea::open((own_ / "DANE" / "PRZEDS.DBF").string());
    ASSERT_TRUE(t) << t.status().to_string();
    ASSERT_TRUE((*t)->append_blank());
    ASSERT_TRUE((*t)->set_char("PRZEDS", core::from_utf8("ŻABKA", core::CodePage::kCp852)));
    ASSERT_TRUE((*t)->close());
  }
  replace_in(own_ / "ZAZIDOV.CFG", "[locks]\n",
             "[locks]\npiekarnia = 2\nPIEKRNIA = 1   # do konca roku\n" +
                 core::from_utf8("ŻABKA = 1\nŚWIT = 2\n", core::CodePage::kCp852));
  vt_ = new screen::VirtualTerminal();
  s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
  xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
  app::register_routines(*s_);
  vt_->add_keys({key::kEnter, key::kEsc, 't'});
  EXPECT_EQ(reg::MAIN(*s_, own_.string()), 0);
  EXPECT_EQ(vt_->keys_left(), 0u);
  ASSERT_FALSE(vt_->at_wait().empty());
  const std::string told = message_text(vt_->at_wait()[0]);
  for (const std::string& line :
       {"Blokady z pliku " + (own_ / "ZAZIDOV.CFG").string() + ":", std::string("wiersz 9: PIEKRNIA = 1"),
        std::string("wiersz 11: S`WIT = 2"),
        std::string("nie dotycza` x`adnej firmy biura (nie ma jej w kartotece firm)."),
        std::string("Firmy biura: BIURO T, PIEKARNIA, SKLEP AB, WARSZTAT, X`ABKA.")}) {
    const std::string shown = testing_support::without_blanks(core::polish(line, core::CodePage::kCp852));
    EXPECT_NE(told.find(shown), std::string::npos) << line << " in\n" << told;
  }
  EXPECT_EQ(told.find("piekarnia"), std::string::npos) << told;
  EXPECT_EQ(told.find("ABKA=1"), std::string::npos) << told;
}

// Suite settings naming an enterprise or a plant the tables do not hold:
// told, and the enterprise chooser offered; what is chosen is worked on,
// and leaving the chooser ends the run.
TEST_F(DemoOffice, AnEnterpriseTheTablesDoNotHoldIsToldAndTheChooserOffered) {
  const struct {
    const char* what;
    const char* enterprise;
    const char* plant;
    std::vector<int> keys;  // after the message
    int exit;
    const char* main_form;  // nullptr: the run ends
  } cases[] = {
      {"no such enterprise", "NIEMA", "1", {key::kEnter, key::kEsc, 't'}, 0, "Firma:  BIURO T"},
      {"no such plant", "WARSZTAT", "7", {key::kEnd, key::kEnter, key::kDown, key::kEnter, key::kEsc, 't'}, 0,
       "Zak\x88" "ad: 2"},
      {"the chooser left", "NIEMA", "1", {key::kEsc, key::kEnter}, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    own_ = dir_.string() + "_own";
    fs::remove_all(own_);
    fs::copy(dir_, own_, fs::copy_options::recursive);
    auto settings = xveldra::read_suite_settings((own_ / "VELDRA.CFG").string());
    ASSERT_TRUE(settings);
    settings->enterprise = c.enterprise;
    settings->plant = c.plant;
    ASSERT_TRUE(xveldra::write_suite_settings((own_ / "VELDRA.CFG").string(), *settings, {}));
    vt_ = new screen::VirtualTerminal();
    s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
    xtarnvik::set_description_dirs(s_->base(), {std::string(ZZ_SOURCE_DIR) + "/src/app"});
    app::register_routines(*s_);
    vt_->add_key(key::kEnter);
    for (int k : c.keys) vt_->add_key(k);
    EXPECT_EQ(reg::MAIN(*s_, own_.string()), c.exit);
    EXPECT_EQ(vt_->keys_left(), 0u);
    ASSERT_FALSE(vt_->at_wait().empty());
    const std::string told = message_text(vt_->at_wait()[0]);
    for (std::string line : {std::string("Firmy ") + c.enterprise + " (zakl`ad " + c.plant + ") z pliku",
                             (own_ / "VELDRA.CFG").string(), std::string("nie ma w kartotece firm biura.")}) {
      const std::string shown = testing_support::without_blanks(core::polish(line, core::CodePage::kCp852));
      EXPECT_NE(told.find(shown), std::string::npos) << line << " in\n" << told;
    }
    if (c.main_form) {
      EXPECT_NE(vt_->first_showing(c.main_form), nullptr) << c.main_form;
    } else {
      EXPECT_NE(vt_->first_showing(core::polish("Nie wybrano firmy - program kon`czy prace` bez zapisu.",
                                                core::CodePage::kCp852)),
                nullptr);
    }
    s_.reset();
  }
}

}  // namespace
