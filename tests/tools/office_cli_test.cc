// The office tool's command line: creating an office, data locks and the
// service password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/lock_waiter.h"
#include "../support/spawned.h"
#include "../support/pass_through_env.h"
#include "../support/second_process.h"
#include "../support/tmux_session.h"
#include "core/codepage.h"
#include "core/decimal.h"
#include "xbase/io/env.h"
#include "xbase/area/work_area.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/office_settings.h"
#include "xveldra/rates.h"
#include "xveldra/suite_settings.h"
#include "xveldra/tables.h"
#include "../support/require_tool.h"

namespace office {
namespace {

namespace fs = std::filesystem;

class OfficeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("office_cli_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove(err_file());
    fs::remove(dir_ + ".out");
  }

  // Runs the tool with `args` (in `cwd` when given).
  int run(const std::string& args, const std::string& input = "", const std::string& umask = "022",
          const std::string& cwd = "") {
    std::string cmd = std::string(ZZ_BIN_DIR) + "/zazidov-office " + args + " 2>" + err_file() +
                      " >" + (dir_ + ".out");
    cmd = "umask " + umask + "; printf '%s\\n' '" + input + "' | " + cmd;  // never the terminal
    if (!cwd.empty()) cmd = "cd '" + cwd + "' && " + cmd;
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string err_file() const { return dir_ + ".err"; }
  std::string errors() const { return tmux_support::slurp(err_file()); }
  // What the last run wrote on its standard output.
  std::string output() const { return tmux_support::slurp(dir_ + ".out"); }
  // The office's settings, read as the program reads them on tables in
  // CP852 (the offices here have them).
  xtarnvik::OfficeSettings settings() {
    auto s = xtarnvik::read_settings(dir_ + "/ZAZIDOV.CFG", xtarnvik::PasswordLine::kChecked, core::CodePage::kCp852);
    EXPECT_TRUE(s);
    return s ? *s : xtarnvik::OfficeSettings{};
  }
  // Enterprises in the office's card file (as the suite's own program
  // adds them; this tool never does), codes given in UTF-8.
  void add_enterprises(const std::vector<std::string>& codes) {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto t = xbase::WorkArea::open(dir_ + "/DANE/PRZEDS.DBF", o);
    ASSERT_TRUE(t) << t.status().to_string();
    for (const std::string& code : codes) {
      ASSERT_TRUE((*t)->append_blank());
      ASSERT_TRUE((*t)->set_char("PRZEDS", core::from_utf8(code, (*t)->code_page())));
    }
    ASSERT_TRUE((*t)->close());
  }
  std::string dir_;
};

// A command line the tool cannot take, the empty one first, prints the
// usage and fails with 2, touching nothing.
TEST_F(OfficeCliTest, AnIncompleteCommandLinePrintsTheUsageAndExits2) {
  const std::vector<std::string> lines = {"",  "init", "demo", "frobnicate " + dir_,
                                          "init " + dir_ + " 7", "lock " + dir_ + " FIRMA",
                                          "lock " + dir_ + " FIRMA 3"};
  for (const std::string& args : lines) {
    EXPECT_EQ(run(args), 2) << "'" << args << "'";
    EXPECT_NE(errors().find("usage: zazidov-office init DIR [CODEPAGE]"), std::string::npos) << args;
    EXPECT_FALSE(fs::exists(dir_)) << args;
  }
}

TEST_F(OfficeCliTest, InitCreatesEveryTableAndRefusesToOverwriteAnOffice) {
  ASSERT_EQ(run("init " + dir_ + " 3"), 0);
  for (const auto& def : xveldra::office_tables()) {
    EXPECT_TRUE(fs::exists(dir_ + "/DANE/" + def.name + ".DBF")) << def.name;
    EXPECT_TRUE(fs::exists(dir_ + "/DANE/" + def.name + ".CDX")) << def.name;
  }
  auto suite = xveldra::read_suite_settings(dir_ + "/VELDRA.CFG");
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->polish_letters, core::CodePage::kWin1250);
  // The published rates are there from the start.
  xveldra::SuiteContext ctx;
  ctx.lib.tables_dir = dir_ + "/DANE";
  ASSERT_TRUE(xveldra::INI_ST_RYCZ(ctx));
  EXPECT_EQ(ctx.lib.rates.size(), 25u);  // 2002 to 2026
  EXPECT_EQ(ctx.lib.rates[2002][3], *core::Decimal::parse("8.5"));
  EXPECT_EQ(ctx.lib.rates[2021][0], *core::Decimal::parse("12.5"));
  EXPECT_EQ(ctx.lib.rates[2024][9], *core::Decimal::parse("17"));
  EXPECT_NE(run("init " + dir_), 0);
  EXPECT_NE(run("demo " + dir_), 0) << "the demo does not replace an office";
  EXPECT_NE(run("init " + dir_ + "-other 7"), 0) << "no such Polish-letter standard";
}

TEST_F(OfficeCliTest, LockSetsAndRemovesTheEnterprisesDataLock) {
  ASSERT_EQ(run("init " + dir_), 0);
  add_enterprises({"BIURO T"});
  ASSERT_EQ(run("lock " + dir_ + " 'BIURO T' 2"), 0);
  auto s = settings();
  EXPECT_EQ(xtarnvik::lock_level(s, "BIURO T   ", core::CodePage::kCp852), 2);
  EXPECT_EQ(xtarnvik::lock_level(s, "BIURO", core::CodePage::kCp852), 0);
  ASSERT_EQ(run("lock " + dir_ + " 'BIURO T' 0"), 0);
  EXPECT_EQ(xtarnvik::lock_level(settings(), "BIURO T", core::CodePage::kCp852), 0);
  EXPECT_NE(run("lock " + dir_ + " 'BIURO T' 3"), 0);
}

TEST_F(OfficeCliTest, ServicePasswordIsStoredOnlyAsItsHash) {
  ASSERT_EQ(run("init " + dir_), 0);
  ASSERT_EQ(run("set-password " + dir_, "Tajne Hasło 7"), 0);
  EXPECT_NE(output().find("service password stored"), std::string::npos) << output();
  const std::string stored = settings().service_password;
  EXPECT_EQ(stored.find("Tajne"), std::string::npos);
  EXPECT_EQ(xtarnvik::check_password(stored, "Tajne Hasło 7"), xtarnvik::PasswordCheck::kRight);
  EXPECT_EQ(xtarnvik::check_password(stored, "Tajne Haslo 7"), xtarnvik::PasswordCheck::kWrong);
  EXPECT_NE(run("set-password " + dir_, ""), 0) << "an empty password is refused";
  EXPECT_EQ(settings().service_password, stored);
}

// Office settings that do not read are refused by the commands that change
// them, told in Polish with the file, line, key and value, and left as they
// are; a service password line that does not read is what set-password
// replaces.
TEST_F(OfficeCliTest, SettingsThatDoNotReadAreRefusedAndLeftAsTheyAre) {
  ASSERT_EQ(run("demo " + dir_), 0);  // an office with its enterprises
  const std::string cfg = dir_ + "/ZAZIDOV.CFG";
  const struct {
    const char* what;
    const char* text;
    const char* command;
    const char* told;  // nullptr: the command succeeds
  } cases[] = {
      {"lock", "[office]\nsynced_commits = moze\n", " lock {} PIEKARNIA 1",
       "Plik ustawień {}/ZAZIDOV.CFG, wiersz 2:\nsynced_commits = moze\n"
       "oczekiwano: tak/nie, yes/no, true/false albo 1/0\n"},
      // A value as the file holds it (UTF-8) is shown as it is, not taken
      // for the program's notation.
      {"a value in Polish letters", "[office]\nsynced_commits = może\n", " lock {} PIEKARNIA 1",
       "Plik ustawień {}/ZAZIDOV.CFG, wiersz 2:\nsynced_commits = może\n"},
      {"set-password", "[office]\nprinter = a b\nservice_password = x\n", " set-password {}",
       "Plik ustawień {}/ZAZIDOV.CFG, wiersz 2:\nprinter = a b\n"},
      {"a password line that does not read", "[office]\nservice_password = x\n", " set-password {}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(cfg, std::ios::trunc) << c.text;
    auto with_dir = [this](std::string text) {
      for (size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, dir_);
      return text;
    };
    const int rc = run(with_dir(c.command), "Tajne 7");
    if (!c.told) {
      EXPECT_EQ(rc, 0) << errors();
      EXPECT_EQ(xtarnvik::check_password(settings().service_password, "Tajne 7"), xtarnvik::PasswordCheck::kRight);
      continue;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_NE(errors().find("zazidov-office: " + with_dir(c.told)), std::string::npos) << errors();
    EXPECT_EQ(tmux_support::slurp(cfg), c.text);
  }
}

TEST_F(OfficeCliTest, TablesTakeTheUmaskSoTheOfficesGroupCanWriteThem) {
  ASSERT_EQ(run("init " + dir_, "", "002"), 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_ + "/DANE")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".DBF" && ext != ".CDX" && ext != ".FPT") continue;
    ++files;
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read)
        << e.path();
  }
  EXPECT_GT(files, 0);
}

// The tool's changes keep the settings file's mode whatever the umask of
// whoever runs it: one the office's clerks share stays shared, one that
// keeps the password's hash from others stays so.
TEST_F(OfficeCliTest, ChangesKeepTheSettingsFilesModeUnderAnyUmask) {
  ASSERT_EQ(run("init " + dir_), 0);
  add_enterprises({"PIEKARNIA"});
  const std::string cfg = dir_ + "/ZAZIDOV.CFG";
  const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::group_write | fs::perms::others_read;
  const auto secret = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(cfg, shared);
  ASSERT_EQ(run("lock " + dir_ + " PIEKARNIA 1", "", "077"), 0) << errors();
  EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all, shared);
  fs::permissions(cfg, secret);
  ASSERT_EQ(run("set-password " + dir_, "Tajne 7", "000"), 0) << errors();
  EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all, secret);
  EXPECT_FALSE(settings().service_password.empty());
  EXPECT_EQ(xtarnvik::lock_level(settings(), "PIEKARNIA", core::CodePage::kCp852), 1);
}

TEST_F(OfficeCliTest, DemoOverALeftBehindOfficeSaysHowToStartAgain) {
  ASSERT_EQ(run("init " + dir_), 0);  // what a demo killed after its tables leaves
  EXPECT_NE(run("demo " + dir_), 0);
  const std::string said = errors();
  EXPECT_NE(said.find("already holds an office"), std::string::npos) << said;
  EXPECT_NE(said.find("remove " + dir_), std::string::npos) << said;
}

// A data lock applies to the enterprise its code names, in any letter
// case: an enterprise the tables do not hold is refused (naming those they
// do), one typed in another case is stored as the tables have it, a line
// written by hand in another case is the one changed, and a lock stored
// before under a code that matches nothing can still be taken off. A
// directory that holds no office gets no settings file.
TEST_F(OfficeCliTest, DataLocksApplyOnlyToTheOfficesEnterprises) {
  ASSERT_EQ(run("init " + dir_), 0);
  add_enterprises({"PIEKARNIA", "ŁÓDŹ"});
  {
    auto s = settings();
    s.locks.push_back({"STARA", 1});
    s.locks.push_back({"piekarnia", 2});
    ASSERT_TRUE(xtarnvik::write_settings(dir_ + "/ZAZIDOV.CFG", s));
  }
  const std::string lodz = core::from_utf8("ŁÓDŹ", core::CodePage::kCp852);
  struct Case {
    std::string args;
    int rc;
    const char* said;  // on standard error, "" nothing
    std::string code;  // the lock looked up so, as the program does
    int level;
  } cases[] = {
      {"lock " + dir_ + " NOPE 1", 1, "w kartotece biura nie ma firmy „NOPE”; firmy biura: ŁÓDŹ, PIEKARNIA", "NOPE", 0},
      {"lock " + dir_ + " PIEKARNIA 0", 0, "", "PIEKARNIA", 0},
      {"lock " + dir_ + " piekarnia 1", 0, "", "PIEKARNIA ", 1},
      {"lock " + dir_ + " 'łódź' 2", 0, "", lodz, 2},
      {"lock " + dir_ + " STARA 0", 0, "", "STARA", 0},
      {"lock " + dir_ + " STARA 1", 1, "nie ma firmy „STARA”", "STARA", 0},
      {"lock " + dir_ + "/elsewhere PIEKARNIA 1", 1, "nie ma biura", "PIEKARNIA", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), c.rc);
    if (*c.said == '\0') {
      EXPECT_EQ(errors(), "");
    } else {
      EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
    }
    EXPECT_EQ(xtarnvik::lock_level(settings(), c.code, core::CodePage::kCp852), c.level);
  }
  EXPECT_FALSE(fs::exists(dir_ + "/elsewhere"));
}

// A lock an earlier build of the tool wrote holds its code as the tables
// do, in their code page: `lock` changes that same line, writing the code
// anew in UTF-8, or takes it off (of an enterprise since removed too); a
// file that gives the code twice, in those bytes and in UTF-8, is refused
// and left as it is.
TEST_F(OfficeCliTest, ALockAnEarlierBuildWroteIsChangedInItsOwnLine) {
  ASSERT_EQ(run("init " + dir_), 0);
  add_enterprises({"ŻABKA"});
  const std::string cfg = dir_ + "/ZAZIDOV.CFG";
  const std::string head = "[office]\nprinter = lp1\n[locks]\n";
  const std::string zabka = core::from_utf8("ŻABKA", core::CodePage::kCp852);
  const std::string swit = core::from_utf8("ŚWIT", core::CodePage::kCp852);
  const struct {
    std::string before;  // the lines of [locks]
    const char* args;
    int rc;
    const char* said;  // on standard error, "" nothing
    std::string after;
  } cases[] = {
      {zabka + " = 1   # do 31.01\nA = 2\n", "żabka 2", 0, "", "ŻABKA = 2   # do 31.01\nA = 2\n"},
      {"A = 2\n" + zabka + " = 1\n", "ŻABKA 0", 0, "", "A = 2\n"},
      {swit + " = 1\nA = 2\n", "świt 0", 0, "", "A = 2\n"},
      {zabka + " = 1\nżabka = 2\n", "ŻABKA 0", 1,
       "wiersz 5:\nżabka = 2\nustawienie podane drugi raz (pierwszy raz w wierszu 4)\n", zabka + " = 1\nżabka = 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::ofstream(cfg, std::ios::binary | std::ios::trunc) << head + c.before;
    EXPECT_EQ(run("lock " + dir_ + " " + c.args), c.rc);
    if (*c.said == '\0') {
      EXPECT_EQ(errors(), "");
    } else {
      EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
    }
    EXPECT_EQ(tmux_support::slurp(cfg), head + c.after);
  }
}

// Settings that would never apply are not written, and an empty office
// directory (which would be the current one, unseen) is refused.
TEST_F(OfficeCliTest, NoOfficeNoSettingsAndNoEmptyDirectory) {
  const std::string cwd = dir_ + "-cwd";
  fs::create_directories(cwd);
  struct Case {
    std::string args;
    int rc;
    std::string said;
  } cases[] = {
      {"set-password " + cwd, 1, "w katalogu " + cwd + " nie ma biura"},
      {"lock " + cwd + " PIEKARNIA 1", 1, "nie ma biura"},
      {"init ''", 2, "katalog biura jest pusty"},
      {"demo ''", 2, "katalog biura jest pusty"},
      {"lock '' PIEKARNIA 1", 2, "katalog biura jest pusty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args, "Tajne 7", "022", cwd), c.rc);
    EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
    EXPECT_TRUE(fs::is_empty(cwd));
  }
  fs::remove_all(cwd);
}

// The years of the rates table, in record order, as the table layer
// reads them with its index; "" when the table does not open.
std::string rate_years(const std::string& dir) {
  auto t = xbase::WorkArea::open(dir + "/DANE/RYCZ_STA.DBF");
  if (!t) return "";
  std::string years;
  for (uint32_t r = 1; r <= *(*t)->record_count(); ++r) {
    if (!(*t)->go_to(r)) return "";
    years += (*t)->get("ROK")->as_numeric().to_string() + " ";
  }
  if (!(*t)->close()) return "";
  return years;
}

// The tags RYCZ_STA.CDX lists (xbtool tags), one name a line.
std::string tags_of(const std::string& dbf) {
  std::string names;
  std::istringstream listed(tmux_support::run(std::string(ZZ_BIN_DIR) + "/xbtool tags " + dbf + " 2>&1"));
  for (std::string line; std::getline(listed, line);) names += line.substr(0, line.find('\t')) + " ";
  return names;
}

// A lock another program keeps (a station stopped in its commit holds the
// index): xbtool waits for it, and a stop signal ends the wait as the
// system ends any program, writing nothing; the office's repair does not
// wait, it refuses the table at once and mends nothing of it.
TEST_F(OfficeCliTest, ALockAnotherProgramKeepsEndsAsARefusalThatWritesNothing) {
  ASSERT_EQ(run("init " + dir_), 0);
  const std::string office = std::string(ZZ_BIN_DIR) + "/zazidov-office";
  const std::string xbtool = std::string(ZZ_BIN_DIR) + "/xbtool";
  const std::string tables = dir_ + "/DANE/";
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(tables)) before[e.path().string()] = tmux_support::slurp(e.path());
  struct Case {
    std::vector<std::string> args;
    const char* table;  // whose index is held
    int sig;  // 0: the program ends by itself, without waiting
    int code;
    std::vector<std::string> said;
  } cases[] = {
      {{office, "repair", dir_, "RYCZ_STA"}, "RYCZ_STA", 0, 1,
       {"RYCZ_STA: tabela jest w użyciu; zamknij zazidov na wszystkich stanowiskach i powtórz (niczego nie "
        "zmieniono)\n"}},
      {{xbtool, "check", tables + "RYCZ_STA.DBF"}, "RYCZ_STA", SIGTERM, -SIGTERM, {}},
      {{xbtool, "check", tables + "RYCZ_STA.DBF"}, "RYCZ_STA", SIGINT, -SIGINT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + std::to_string(c.sig));
    // The index's change lock, held as another xBase program holds it (a
    // lock of this process, which the programs do not own).
    const std::string cdx = tables + c.table + ".CDX";
    const int held = ::open(cdx.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFE;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_SETLK, &fl), 0);
    const std::string log = dir_ + ".log";
    testing_support::SpawnLog how;
    how.with_errors = true;
    const pid_t pid = testing_support::spawn_logged(c.args, log, how);
    ASSERT_GT(pid, 0);
    bool waited = true;
    if (c.sig == 0) {
      EXPECT_EQ(testing_support::wait_ended(pid), c.code);
    } else {
      waited = testing_support::lock_waited_for(cdx);
      EXPECT_TRUE(waited);
      EXPECT_EQ(testing_support::signal_and_wait(pid, c.sig), c.code);
    }
    ::close(held);
    const std::string said = tmux_support::slurp(log);
    for (const std::string& line : c.said) EXPECT_NE(said.find(line), std::string::npos) << said;
    for (const auto& [path, bytes] : before) EXPECT_TRUE(tmux_support::slurp(path) == bytes) << path;
    if (!waited) break;
  }
}

// A lost index, one past reading or one xbtool check faults, a table cut
// short mid-record and a count that stops short of whole records are
// mended by the office tool: every whole record kept, the index built
// anew from its own tag list (another program's tag too) or, where that
// is lost, from the table's definition, and found whole by xbtool check;
// a table that checks whole, or that another station has open, is left
// untouched.
TEST_F(OfficeCliTest, RepairMendsALostIndexAndATableCutShort) {
  ASSERT_EQ(run("init " + dir_), 0);
  const std::string dbf = dir_ + "/DANE/RYCZ_STA.DBF", cdx = dir_ + "/DANE/RYCZ_STA.CDX";
  const std::string all = rate_years(dir_);
  ASSERT_EQ(all.substr(0, 10), "2002 2003 ");
  const std::string whole20 = all.substr(0, 20 * 5);
  uintmax_t header = 0, record = 0;  // lengths, from the table's header
  {
    std::ifstream in(dbf, std::ios::binary);
    unsigned char h[12] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    header = h[8] | h[9] << 8;
    record = h[10] | h[11] << 8;
  }
  ASSERT_EQ(record, 1u + 4 + 10 * 5);  // delete flag, ROK N4, RYCZ_0..9 N5.2
  const std::string saved = dir_ + "-saved";
  fs::create_directories(saved);
  fs::copy_file(dbf, saved + "/RYCZ_STA.DBF");
  fs::copy_file(cdx, saved + "/RYCZ_STA.CDX");
  // Another program's tag beside the office's own.
  const std::string foreign = dir_ + "-foreign";
  fs::create_directories(foreign);
  fs::copy_file(dbf, foreign + "/RYCZ_STA.DBF");
  fs::copy_file(cdx, foreign + "/RYCZ_STA.CDX");
  {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto t = xbase::WorkArea::open(foreign + "/RYCZ_STA.DBF", o);
    ASSERT_TRUE(t) << t.status().to_string();
    ASSERT_TRUE((*t)->index_on("OBCY", "STR(RYCZ_3,5,2)"));
    ASSERT_TRUE((*t)->close());
  }
  // The leaf of the tag ROK (the index's last page) gets other bytes.
  auto spoil_the_leaf = [&] {
    std::fstream f(cdx, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(fs::file_size(cdx) - 512 + 40));
    f.write("\x13\x57\x9b\xdf", 4);
  };
  auto count_of = [&](uint32_t n) {
    std::fstream f(dbf, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4);
    const char b[4] = {char(n), 0, 0, 0};
    f.write(b, 4);
  };
  const std::string rebuilt = "RYCZ_STA: indeks RYCZ_STA.CDX zbudowany od nowa (tagów: 1): ";
  struct Case {
    const char* name;
    std::function<void()> damage;
    int rc;
    std::vector<std::string> said;  // lines of the report, in its order
    std::string years;              // afterwards
    std::string from = "";          // another copy of the table to start from
    std::string tags = "ROK ";
  };
  const Case cases[] = {
      {"the index removed", [&] { fs::remove(cdx); }, 0,
       {rebuilt + "brak pliku indeksu RYCZ_STA.CDX; tagi z definicji biura"}, all},
      {"the index overwritten by zeros",
       [&] { std::ofstream(cdx, std::ios::binary | std::ios::trunc) << std::string(fs::file_size(saved + "/RYCZ_STA.CDX"), '\0'); },
       0,
       {rebuilt + "indeksu nie da się odczytać: Indeks RYCZ_STA.CDX: nagłówek tagu na pozycji 0 ma błędną długość "
                  "klucza"},
       all},
      {"a key of the index spoilt", spoil_the_leaf, 0, {rebuilt + "sprawdzenie (jak xbtool check) znalazło "}, all},
      {"the table cut short mid-record", [&] { fs::resize_file(dbf, header + 20 * record + 7); }, 0,
       {"RYCZ_STA: nagłówek liczył 25 rekordów, plik mieści 20 całych: licznik poprawiony na 20 (7 bajtów "
        "niepełnego rekordu za nimi pominięto)",
        rebuilt + "sprawdzenie (jak xbtool check) znalazło "},
       whole20},
      {"a count five short", [&] { count_of(20); }, 0,
       {"RYCZ_STA: za 20 rekordami, które liczy nagłówek, plik mieści jeszcze 5 całych rekordów, których nie liczy: "
        "bajty zostały w pliku bez zmian, licznik także",
        rebuilt + "sprawdzenie (jak xbtool check) znalazło "},
       whole20},
      {"another program's tag, a key spoilt", spoil_the_leaf, 0,
       {"RYCZ_STA: indeks RYCZ_STA.CDX zbudowany od nowa (tagów: 2): sprawdzenie"}, all, foreign, "OBCY ROK "},
      {"nothing wrong", [] {}, 0, {"RYCZ_STA: w porządku"}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = c.from.empty() ? saved : c.from;
    fs::copy_file(from + "/RYCZ_STA.DBF", dbf, fs::copy_options::overwrite_existing);
    fs::copy_file(from + "/RYCZ_STA.CDX", cdx, fs::copy_options::overwrite_existing);
    c.damage();
    const std::string check = std::string(ZZ_BIN_DIR) + "/xbtool check " + dbf + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()) == 0, *c.name == 'n');  // xbtool check faults it
    const auto before = fs::last_write_time(dbf);
    EXPECT_EQ(run("repair " + dir_ + " rycz_sta"), c.rc) << errors();
    std::vector<std::string> lines;
    std::istringstream told(output());
    for (std::string line; std::getline(told, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.said.size()) << output();
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.said[i], 0), 0u) << output();
    EXPECT_EQ(rate_years(dir_), c.years);
    EXPECT_EQ(std::system(check.c_str()), 0);
    EXPECT_EQ(tags_of(dbf), c.tags);
    if (*c.name == 'n') {
      EXPECT_EQ(fs::last_write_time(dbf), before);
    }
  }
  fs::copy_file(saved + "/RYCZ_STA.DBF", dbf, fs::copy_options::overwrite_existing);
  fs::copy_file(saved + "/RYCZ_STA.CDX", cdx, fs::copy_options::overwrite_existing);
  fs::remove_all(foreign);
  // Another station has the table open: nothing is touched.
  fs::remove(cdx);
  {
    xbase::OpenOptions o;
    o.open_structural_index = false;
    auto other = xbase::WorkArea::open(dbf, o);
    ASSERT_TRUE(other) << other.status().to_string();
    EXPECT_EQ(run("repair " + dir_ + " RYCZ_STA"), 1);
    EXPECT_NE(errors().find("RYCZ_STA: tabela jest w użyciu"), std::string::npos) << errors();
    EXPECT_FALSE(fs::exists(cdx));
    ASSERT_TRUE((*other)->close());
  }
  // Every table of the office at once, and a name the office has not.
  EXPECT_EQ(run("repair " + dir_), 0) << errors();
  EXPECT_NE(output().find("ZAZIDOV: w porządku\n"), std::string::npos) << output();
  EXPECT_TRUE(fs::exists(cdx));
  EXPECT_EQ(run("repair " + dir_ + " NOPE"), 1);
  EXPECT_NE(errors().find("biuro nie ma tabeli NOPE"), std::string::npos) << errors();
  EXPECT_EQ(run("repair " + dir_ + "-saved"), 1);
  EXPECT_NE(errors().find("nie ma biura"), std::string::npos) << errors();
  // A table that is not there is told, and the others are seen to all
  // the same.
  fs::remove(dbf);
  EXPECT_EQ(run("repair " + dir_), 1);
  EXPECT_NE(errors().find("RYCZ_STA: nie da się naprawić: brak pliku RYCZ_STA.DBF"), std::string::npos) << errors();
  EXPECT_NE(output().find("SKARBOWY: w porządku\n"), std::string::npos) << output();
  fs::remove_all(saved);
}

// A station killed in the middle of a change of the rates, its index then
// lost: the repair undoes the change as the next station's open would,
// says so, and builds the index anew over the table as it was.
TEST_F(OfficeCliTest, RepairTellsTheChangeOfADeadStationItUndid) {
  ASSERT_EQ(run("init " + dir_), 0);
  const std::string dbf = dir_ + "/DANE/RYCZ_STA.DBF", cdx = dir_ + "/DANE/RYCZ_STA.CDX";
  const std::string before = rate_years(dir_);
  const std::string table = tmux_support::slurp(dbf);
  testing_support::SecondProcess station([&](testing_support::Link&) {
    auto t = xbase::WorkArea::open(dbf);
    if (!t || !(*t)->go_to(3) || !(*t)->rlock() || !(*t)->set_decimal("ROK", core::Decimal::from_int(1999))) return 2;
    // Killed once the record is written: the journal holds the change.
    struct Dying : testing_support::PassThroughEnv {
      ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
        const ssize_t done = posix().pwrite(fd, buf, n, offset);
        if (is_table(fd)) ::_exit(86);
        return done;
      }
    } dying;
    xbase::ScopedEnv use(dying);
    return (*t)->commit() ? 0 : 3;
  });
  ASSERT_EQ(station.wait(), 86);
  ASSERT_NE(tmux_support::slurp(dbf), table) << "the change is in the table";
  fs::remove(cdx);
  EXPECT_EQ(run("repair " + dir_ + " RYCZ_STA"), 0) << errors();
  EXPECT_EQ(output(),
            "RYCZ_STA: przerwana zmiana stanowiska, które nie skończyło pracy, została dokończona albo cofnięta, w "
            "tej tabeli i w tabelach zmienianych razem z nią (jak przy otwarciu tabeli)\n"
            "RYCZ_STA: indeks RYCZ_STA.CDX zbudowany od nowa (tagów: 1): brak pliku indeksu RYCZ_STA.CDX; tagi z "
            "definicji biura\n");
  EXPECT_EQ(tmux_support::slurp(dbf), table);
  EXPECT_EQ(rate_years(dir_), before);
}

// On a terminal the password is typed twice and never shown; two that differ
// store nothing.
TEST_F(OfficeCliTest, OnATerminalThePasswordIsTypedTwiceUnseen) {
  ZZ_REQUIRE_TOOL(tmux_support::have_tmux(), "tmux");
  ASSERT_EQ(run("init " + dir_), 0);
  const std::string tool = std::string(ZZ_BIN_DIR) + "/zazidov-office set-password " + dir_;
  {
    tmux_support::Tmux t("office_pw_diff");
    t.start("sh -c \"" + tool + "; echo rc=\\$?; sleep 60\"");
    ASSERT_TRUE(t.wait_for("service password:")) << t.screen();
    t.keys("-l pierwsze");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("again:")) << t.screen();
    t.keys("-l drugie");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("rc=")) << t.screen();
    EXPECT_NE(t.screen().find("differ"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("rc=1"), std::string::npos) << t.screen();
  }
  EXPECT_EQ(settings().service_password, "");
  tmux_support::Tmux t("office_pw_same");
  t.start("sh -c \"" + tool + "; echo rc=\\$?; sleep 60\"");
  ASSERT_TRUE(t.wait_for("service password:")) << t.screen();
  t.keys("-l tajne7");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("again:")) << t.screen();
  t.keys("-l tajne7");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("rc=")) << t.screen();
  const std::string shown = t.screen();
  EXPECT_EQ(shown.find("tajne7"), std::string::npos) << shown;
  EXPECT_NE(shown.find("service password stored"), std::string::npos) << shown;
  EXPECT_NE(shown.find("rc=0"), std::string::npos) << shown;
  EXPECT_EQ(xtarnvik::check_password(settings().service_password, "tajne7"),
            xtarnvik::PasswordCheck::kRight);
}

}  // namespace
}  // namespace office
