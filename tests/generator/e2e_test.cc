// The kervil program end to end: exchange tables written with the table
// layer in CP852 and in Windows-1250, the real executable run in a
// directory of its own, the XML compared with a golden file (after the
// creation time) and validated against the schema of its variant.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/codepage.h"
#include "generator/key_scan.h"
#include "generator/tools.h"
#include "tables_support.h"
#include "exchange/jpk_exchange.h"
#include "test_util.h"
#include "xbase/area/work_area.h"
#include "../support/lock_waiter.h"
#include "../support/require_tool.h"

namespace generator {
namespace {

using testing::exists;
using testing::make_header;
using testing::make_rows;
using testing::make_subject;
using testing::read_file;
using testing::TempDir;
using xbase::FieldDef;

struct Program {
  TempDir tmp;
  std::string bin = tmp.sub("bin");
  std::string cwd = tmp.sub("cwd");
  std::string jpk = tmp.sub("jpk");
  std::string out = tmp.sub("out");
  // The user's state directory the program is given (a run never touches
  // the real one), unless `environment` says otherwise.
  std::string state = tmp.sub("state");

  // Environment variables the program is started with ("" unsets one).
  std::vector<std::pair<std::string, std::string>> environment;

  Program() {
    std::filesystem::copy_file(std::string(ZZ_BIN_DIR) + "/kervil", bin + "kervil");
  }
  // Starts kervil with `args` in `cwd`; a file-size limit when `fsize` is
  // not 0.
  pid_t start(const std::vector<std::string>& args, rlim_t fsize = 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      for (const auto& [name, value] : environment) {
        if (value.empty()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
      }
      if (fsize != 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fsize, fsize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      const std::string exe = bin + "kervil";
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }
  // The exit code, or minus the signal that ended the process.
  static int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
  }
  // Runs kervil with `args` in `cwd`; answers its exit code.
  int run(const std::vector<std::string>& args, rlim_t fsize = 0) { return finish(start(args, fsize)); }
  std::string log() { return read_file(bin + "logs/Kervil.log"); }
  std::string state_log() { return read_file(state + "kervil/Kervil.log"); }
  std::string err() { return read_file(cwd + "logs/Kervil.ERR"); }
};

std::string without_creation_time(std::string xml) {
  const std::string open = "<DataWytworzeniaJPK>", close = "</DataWytworzeniaJPK>";
  const size_t start = xml.find(open);
  const size_t end = xml.find(close);
  if (start != std::string::npos && end != std::string::npos && end > start) {
    xml.replace(start + open.size(), end - start - open.size(), "*");
  }
  return xml;
}

TEST(Kervil, WritesBothVariantsFromTablesInCp852AndWindows1250) {
  struct Case {
    core::CodePage cp;
    const char* standard;
    const char* warform;
  };
  const Case cases[] = {
      {core::CodePage::kCp852, "2", ""},  {core::CodePage::kCp852, "2", "1"},
      {core::CodePage::kCp852, "2", "3"}, {core::CodePage::kCp852, "2", "4"},
      {core::CodePage::kWin1250, "3", ""}, {core::CodePage::kWin1250, "3", "1"},
      {core::CodePage::kWin1250, "3", "3"}, {core::CodePage::kWin1250, "3", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("standard ") + c.standard + " WARFORM '" + c.warform + "'");
    Program p;
    const bool v2022 = std::string(c.warform) >= "3";
    make_header(p.jpk, c.cp, c.warform);
    make_subject(p.jpk, c.cp);
    make_rows(p.jpk, c.cp, v2022 ? 15 : 12);
    ASSERT_EQ(p.run({p.jpk, c.standard, "FIRMA", p.out}), 0) << p.log();
    const std::string file = p.out + "FIRMA/JPKEP_FIRMA_001.xml";
    ASSERT_TRUE(exists(file));
    testing::expect_golden(v2022 ? "e2e_2022.xml" : "e2e_2016.xml",
                           without_creation_time(read_file(file)));
    EXPECT_EQ(read_file(p.jpk + "Kervil.rap"), file + "\r\n");
    EXPECT_FALSE(exists(p.cwd + "logs/Kervil.ERR"));
    EXPECT_NE(p.log().find("Opis:      Zapisano do pliku: JPKEP_FIRMA_001.xml\r\n           Katalog: " +
                           p.jpk + "\r\n"),
              std::string::npos);
    if (testing::have_xmllint()) {
      EXPECT_EQ(testing::validate(file, v2022), "");
    }

    // A second run takes the next number and leaves the first file alone.
    const std::string first = read_file(file);
    ASSERT_EQ(p.run({p.jpk, c.standard, "FIRMA", p.out}), 0);
    EXPECT_EQ(read_file(file), first);
    EXPECT_TRUE(exists(p.out + "FIRMA/JPKEP_FIRMA_002.xml"));
  }
  ZZ_REQUIRE_TOOL(testing::have_xmllint(), "xmllint (the files were not validated)");
}

TEST(Kervil, TableAlreadyInEntryOrderGivesTheSameFile) {
  for (const char* warform : {"1", "3"}) {
    SCOPED_TRACE(warform);
    Program p;
    const bool v2022 = std::string(warform) == "3";
    make_header(p.jpk, core::CodePage::kCp852, warform);
    make_subject(p.jpk, core::CodePage::kCp852);
    make_rows(p.jpk, core::CodePage::kCp852, v2022 ? 15 : 12, true, {1, 2, 3, 0});
    ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
    testing::expect_golden(v2022 ? "e2e_2022.xml" : "e2e_2016.xml",
                           without_creation_time(read_file(p.out + "FIRMA/JPKEP_FIRMA_001.xml")));
  }
}

TEST(Kervil, TwoRunsAtOnceIntoOneDirectoryKeepBothFiles) {
  Program a, b;
  for (Program* p : {&a, &b}) {
    make_header(p->jpk, core::CodePage::kCp852, "1");
    make_subject(p->jpk, core::CodePage::kCp852);
    make_rows(p->jpk, core::CodePage::kCp852, 12);
  }
  const std::string out = a.out;  // both write below the same root
  std::vector<pid_t> runs;
  for (Program* p : {&a, &b}) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(p->run({p->jpk, "2", "FIRMA", out}));
    runs.push_back(pid);
  }
  for (pid_t pid : runs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string first = out + "FIRMA/JPKEP_FIRMA_001.xml";
  const std::string second = out + "FIRMA/JPKEP_FIRMA_002.xml";
  ASSERT_TRUE(exists(first));
  ASSERT_TRUE(exists(second));
  // Each result file names a file of its own.
  const std::string ra = read_file(a.jpk + "Kervil.rap");
  const std::string rb = read_file(b.jpk + "Kervil.rap");
  EXPECT_NE(ra, rb);
  EXPECT_TRUE(ra == first + "\r\n" || ra == second + "\r\n") << ra;
  EXPECT_TRUE(rb == first + "\r\n" || rb == second + "\r\n") << rb;
  EXPECT_EQ(without_creation_time(read_file(first)), without_creation_time(read_file(second)));
}

TEST(Kervil, EmptyRowsTableGivesNoFileAndAnErrorReport) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852);
  make_rows(p.jpk, core::CodePage::kCp852, 12, false);  // one deleted record only
  EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_FALSE(exists(p.out + "FIRMA/JPKEP_FIRMA_001.xml"));
  EXPECT_FALSE(exists(p.jpk + "Kervil.rap"));
  EXPECT_NE(p.err().find("1205: Brak danych w bazie"), std::string::npos);
}

TEST(Kervil, TwelveFieldRowsWithWarform3FailLoggedAndNonZero) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "3");
  make_subject(p.jpk, core::CodePage::kCp852);
  make_rows(p.jpk, core::CodePage::kCp852, 12);
  EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_FALSE(exists(p.out + "FIRMA/JPKEP_FIRMA_001.xml"));
  EXPECT_FALSE(exists(p.jpk + "Kervil.rap"));
  EXPECT_NE(p.log().find("9999: Inny b\xB3\xB9" "d\r\nOpis:      Pole K12 w bazie EPWIERSZ.dbf ma typ D zamiast N\r\n"),
            std::string::npos)
      << p.log();
  EXPECT_EQ(p.err(), "103: B\x88\xA5" "d w trakcie dzia\x88" "ania programu\r\n\r\n"
                     "B\x88\xA5" "d nr: 9999: Inny b\x88\xA5" "d\r\n"
                     " Opis b\x88\xA9" "du w pliku: " + p.bin + "logs/Kervil.log\r\n");
}

// The log quotes the directory, a UTF-8 path, in its own Windows-1250.
TEST(Kervil, MissingTableIsLogged1203) {
  Program p;
  const std::string jpk = p.tmp.sub("jpk\u0141\u00F3d\u017A");
  make_header(jpk, core::CodePage::kCp852, "1");
  make_subject(jpk, core::CodePage::kCp852);
  EXPECT_NE(p.run({jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_NE(p.log().find("Operacja: Otwieranie bazy EPWIERSZ.dbf\r\n"), std::string::npos);
  EXPECT_NE(p.log().find("Opis:      Baza EPWIERSZ.dbf w katalogu:\r\n           " + p.tmp.path() +
                         "jpk\xA3\xF3" "d\x9F/\r\n"),
            std::string::npos)
      << p.log();
  EXPECT_NE(p.err().find("1203: B\x88\xA5" "d otwarcia bazy"), std::string::npos);
}

TEST(Kervil, NoParameterGives1001AndExitNonZero) {
  Program p;
  EXPECT_NE(p.run({}), 0);
  EXPECT_NE(p.log().find("1001: Brak pierwszego parametru"), std::string::npos);
  EXPECT_NE(p.err().find("1001: Brak pierwszego parametru"), std::string::npos);
}

// ------------------------------------------------------------ faults

// The temporary files of runs in a directory.
std::vector<std::string> temp_files(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".kervil.", 0) == 0) out.push_back(name);
  }
  return out;
}

// Waits until a run has begun its XML file in `dir`.
bool wait_for_temp(const std::string& dir) {
  for (int i = 0; i < 40000; ++i) {
    if (!temp_files(dir).empty()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return false;
}

// Tables large enough to keep a run busy while it is killed.
void make_large_tables(const Program& p) {
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852);
  testing::make_many_rows(p.jpk, 100000);
}

TEST(Kervil, KilledRunLeavesTheTablesWholeAndTheNextRunWritesTheSameFile) {
  Program p;
  make_large_tables(p);
  testing::add_structural_index(p.jpk);  // as programs that keep an index leave them
  const std::string dir = p.out + "FIRMA/";
  const std::string file = dir + "JPKEP_FIRMA_001.xml";
  ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
  const std::string expected = without_creation_time(read_file(file));
  std::filesystem::remove(file);
  std::vector<std::pair<std::string, std::string>> tables;
  for (const auto& e : std::filesystem::directory_iterator(p.jpk)) {
    if (e.path().extension() != ".rap") tables.emplace_back(e.path().string(), read_file(e.path().string()));
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(sig);
    const pid_t pid = p.start({p.jpk, "2", "FIRMA", p.out});
    ASSERT_TRUE(wait_for_temp(dir));
    ::kill(pid, sig);
    const int code = Program::finish(pid);
    if (sig != SIGKILL) {
      // Ended as a failure ends: the temporary file gone, the run logged.
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(temp_files(dir).empty());
      EXPECT_NE(p.log().find("Opis:      Przerwano dzia\xB3" "anie programu sygna\xB3" "em " +
                             std::to_string(sig) + "\r\n"),
                std::string::npos);
      EXPECT_NE(p.err().find("103: "), std::string::npos);
    } else {
      EXPECT_EQ(code, -SIGKILL);
      EXPECT_EQ(temp_files(dir).size(), 1u);
    }
    EXPECT_FALSE(exists(file));
    // The tables are byte for byte as they were and open with their index.
    for (const auto& [path, bytes] : tables) EXPECT_TRUE(read_file(path) == bytes) << path;
    for (const char* t : {"EPNAGL.DBF", "EPPODM1.DBF", "EPWIERSZ.dbf"}) {
      xbase::OpenOptions o;
      o.exclusive = true;
      EXPECT_TRUE(xbase::WorkArea::open(p.jpk + t, o).is_ok()) << t;
    }
    // The next run writes the same file and clears what the killed run left.
    ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
    EXPECT_TRUE(without_creation_time(read_file(file)) == expected);
    EXPECT_TRUE(temp_files(dir).empty());
    std::filesystem::remove(file);
  }
}

// Two runs with one current directory: the failure of one is reported in
// the error file though the other, started earlier, ends well later.
TEST(Kervil, ErrorFileOfAFailedRunSurvivesARunThatEndsWell) {
  Program p;
  make_large_tables(p);
  const std::string empty = p.tmp.sub("empty");
  const pid_t slow = p.start({p.jpk, "2", "FIRMA", p.out});
  ASSERT_TRUE(wait_for_temp(p.out + "FIRMA/"));
  EXPECT_NE(p.run({empty, "2", "INNA", p.out}), 0);
  const std::string failure = p.err();
  EXPECT_NE(failure.find("1203: "), std::string::npos);
  EXPECT_EQ(Program::finish(slow), 0) << p.log();
  EXPECT_TRUE(exists(p.out + "FIRMA/JPKEP_FIRMA_001.xml"));
  EXPECT_EQ(p.err(), failure);
  // The next run's own start clears it.
  EXPECT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_FALSE(exists(p.cwd + "logs/Kervil.ERR"));
}

void remove_index_files(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (core::ascii_lower(e.path().extension().string()) == ".cdx") std::filesystem::remove(e.path());
  }
}

// Tables copied without their index files, though their headers mark one,
// and a subject name too wide for an index key: read all the same, and no
// index file is made.
TEST(Kervil, TablesWithoutTheirMarkedIndexAndAWideNameAreRead) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852, 250);
  make_rows(p.jpk, core::CodePage::kCp852, 12);
  {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto a = xbase::WorkArea::open(p.jpk + "EPNAGL.DBF", o);
    ASSERT_TRUE(a.is_ok());
    ASSERT_TRUE(a.value()->index_on("TDWYTW", "DWYTW", "", true).is_ok());
    ASSERT_TRUE(a.value()->close().is_ok());
  }
  remove_index_files(p.jpk);
  ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
  testing::expect_golden("e2e_2016.xml",
                         without_creation_time(read_file(p.out + "FIRMA/JPKEP_FIRMA_001.xml")));
  for (const auto& e : std::filesystem::directory_iterator(p.jpk)) {
    EXPECT_NE(e.path().extension(), ".CDX");
    EXPECT_NE(e.path().extension(), ".cdx");
  }
}

void make_small_tables(const Program& p) {
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852);
  make_rows(p.jpk, core::CodePage::kCp852, 12);
}

TEST(Kervil, FileNumberPastItsRangeIsRefused) {
  Program p;
  make_small_tables(p);
  const std::string dir = p.tmp.sub("out/FIRMA");
  testing::write_file(dir + "JPKEP_FIRMA_9223372036854775807.xml", "x");
  EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_NE(p.log().find("1309: B\xB3\xB9" "d zakresu danych\r\n"), std::string::npos) << p.log();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  EXPECT_FALSE(exists(p.jpk + "Kervil.rap"));
}

// A log that cannot grow (a full disk, a size limit) keeps every entry of
// the earlier runs and takes back the part of this run's entries written;
// the file and its result file stand, and the error file tells the log.
TEST(Kervil, LogThatCannotGrowKeepsEveryEarlierEntry) {
  Program p;
  make_small_tables(p);
  ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  std::string earlier = p.log();
  for (int i = 0; i < 200; ++i) earlier += std::string(78, 'x') + "\r\n";
  testing::write_file(p.bin + "logs/Kervil.log", earlier);
  EXPECT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}, earlier.size() + 40), 0);
  EXPECT_TRUE(p.log() == earlier);
  EXPECT_NE(p.err().find("102: "), std::string::npos);
  EXPECT_EQ(read_file(p.jpk + "Kervil.rap"), p.out + "FIRMA/JPKEP_FIRMA_002.xml\r\n");
}

// A run that finds its log locked by another run (one stopped while it
// wrote its log) waits for it; a stop signal ends that wait as a refusal:
// the log is left as it was, the error file tells that it could not be
// kept, and the file written stands.
TEST(Kervil, AStopSignalEndsTheWaitForALockedLog) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Program p;
    make_small_tables(p);
    ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
    const std::string log = p.bin + "logs/Kervil.log";
    const std::string before = p.log();
    const int held = ::open(log.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // the other run's hold
    const pid_t pid = p.start({p.jpk, "2", "FIRMA", p.out});
    const bool waited = testing_support::lock_waited_for(log);
    EXPECT_TRUE(waited);
    EXPECT_EQ(testing_support::signal_and_wait(pid, sig), 0);
    ::close(held);
    EXPECT_TRUE(p.log() == before);
    EXPECT_NE(p.err().find("102: "), std::string::npos) << p.err();
    EXPECT_EQ(read_file(p.jpk + "Kervil.rap"), p.out + "FIRMA/JPKEP_FIRMA_002.xml\r\n");
    if (!waited) break;
  }
}

// A program installed by another user (root) cannot keep its log beside
// itself: the log goes to the user's state directory and the run is a
// success. As root nothing is refused for want of a permission, so the
// log's place is taken by a file or a directory instead; without a state
// directory the error file tells that the log could not be kept, and the
// file written still stands.
TEST(Kervil, LogBesideTheProgramThatCannotBeWrittenGoesToTheUsersState) {
  struct Case {
    const char* name;
    const char* in_the_way;  // below the program's directory
    bool directory;          // a directory there, else a file
    bool state;              // a state directory known (XDG_STATE_HOME or HOME)
    const char* report;      // the error file's first line, "" none
  };
  const Case cases[] = {
      {"logs is a file", "logs", false, true, ""},
      {"the log is a directory", "logs/Kervil.log", true, true, ""},
      {"no state directory, logs is a file", "logs", false, false, "101: "},
      {"no state directory, the log is a directory", "logs/Kervil.log", true, false, "102: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    make_small_tables(p);
    const std::string way = p.bin + c.in_the_way;
    if (c.directory) {
      std::filesystem::create_directories(way);
    } else {
      testing::write_file(way, "in the way");
    }
    if (!c.state) p.environment = {{"XDG_STATE_HOME", ""}, {"HOME", ""}};
    EXPECT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
    EXPECT_EQ(read_file(p.jpk + "Kervil.rap"), p.out + "FIRMA/JPKEP_FIRMA_001.xml\r\n");
    EXPECT_TRUE(exists(p.out + "FIRMA/JPKEP_FIRMA_001.xml"));
    if (c.state) {
      EXPECT_EQ(p.state_log().find("  Raportowanie przebiegu"), 0u) << p.state_log();
      EXPECT_NE(p.state_log().find("Zakonczenie raportowania"), std::string::npos);
      EXPECT_FALSE(exists(p.cwd + "logs/Kervil.ERR"));
    } else {
      EXPECT_EQ(p.err().find(c.report), 0u) << p.err();
    }
  }
}

// Links planted where the program writes its result file, its error file
// and its log: the files they point at stay as they are.
TEST(Kervil, PlantedSymbolicLinksAreNotFollowed) {
  Program p;
  make_small_tables(p);
  const std::string victim = p.tmp.path() + "victim";
  testing::write_file(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (p.jpk + "Kervil.rap").c_str()), 0);
  ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
  EXPECT_EQ(read_file(p.jpk + "Kervil.rap"), p.out + "FIRMA/JPKEP_FIRMA_001.xml\r\n");

  const std::string err = p.tmp.sub("cwd/logs") + "Kervil.ERR";
  ASSERT_EQ(::symlink(victim.c_str(), err.c_str()), 0);
  EXPECT_NE(p.run({p.tmp.sub("empty"), "2", "FIRMA", p.out}), 0);
  EXPECT_NE(p.err().find("1203: "), std::string::npos);

  // A link in the log's place is left as it is: the log goes to the
  // user's state directory.
  const std::string log = p.bin + "logs/Kervil.log";
  std::filesystem::remove(log);
  ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
  EXPECT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(log));
  EXPECT_NE(p.state_log().find("Zakonczenie raportowania"), std::string::npos);
  EXPECT_EQ(read_file(victim), "keep");
}

// A number field whose text is no number ends the run; the log quotes it
// in Windows-1250, whole, its control characters shown as "?".
TEST(Kervil, NumberFieldThatIsNoNumberEndsTheRun) {
  struct Case {
    std::string stored;  // CP852, padded to the field
    std::string logged;  // Windows-1250
  };
  const Case cases[] = {
      {std::string("\xA5*\0*", 4), "\xB9*?*"},
      {"1e+0999", "1e+0999"},
      {"************", "************"},
  };
  for (const Case& c : cases) {
    Program p;
    make_small_tables(p);
    {
      KeyScan scan;
      ASSERT_TRUE(scan.open(p.jpk + "EPWIERSZ.dbf"));
      const int k5 = xbase::find_field(scan.header(), "K5");
      const int fd = ::open((p.jpk + "EPWIERSZ.dbf").c_str(), O_WRONLY);
      const std::string text = c.stored + std::string(12 - c.stored.size(), ' ');
      ASSERT_EQ(::pwrite(fd, text.data(), text.size(),
                         off_t(scan.header().header_length + 2 * scan.record_length() +
                               scan.header().offsets[size_t(k5)])),
                ssize_t(text.size()));
      ::close(fd);
    }
    EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
    EXPECT_FALSE(exists(p.out + "FIRMA/JPKEP_FIRMA_001.xml"));
    EXPECT_NE(p.log().find("Opis:      Pole K5 w bazie EPWIERSZ.dbf nie jest liczb\xB9: " + c.logged + "\r\n"),
              std::string::npos)
        << p.log();
  }
}

// Without an output root (none given, or dropped by an empty parameter 3)
// the file goes to the directory drive C maps to, as for zazidov, and the
// result file names it as a plain path.
TEST(Kervil, WithoutARootTheFileGoesToTheTopOfDriveC) {
  struct Case {
    const char* name;
    std::vector<std::string> tail;  // parameters after the first two
    bool drive;                     // ZAZIDOV_DRIVE_C set, else HOME alone
  };
  const Case cases[] = {
      {"no parameter 3", {}, true},
      {"an empty parameter 3 and a root", {"", "/elsewhere"}, true},
      {"drive C is the home directory", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    make_small_tables(p);
    const std::string drive = p.tmp.sub("drive-c");
    const std::string home = p.tmp.sub("home");
    p.environment = {{"ZAZIDOV_DRIVE_C", c.drive ? drive : ""}, {"HOME", home}};
    std::vector<std::string> args = {p.jpk, "2"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    ASSERT_EQ(p.run(args), 0) << p.log();
    const std::string file = (c.drive ? drive : home) + "JPKEP001.xml";
    const std::string rap = read_file(p.jpk + "Kervil.rap");
    ASSERT_TRUE(exists(file));
    // The path as the file was written, without a doubled separator.
    EXPECT_EQ(rap, file + "\r\n");
    if (testing::have_xmllint()) {
      EXPECT_EQ(testing::validate(file, false), "");
    }
  }
}

// What the tables may hold that the file cannot take, as stored in the
// DBF files (a date that is no date, a flipped bit, a blank, a table
// without a record): the run stops before anything is made and the log
// names the table, the record and the field.
TEST(Kervil, TableValuesTheSchemaRefusesGiveNoFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& jpk)> spoil;
    std::string logged;  // Windows-1250
  };
  auto store = [](const char* table, uint32_t recno, const char* field, std::string text) {
    return [=](const std::string& jpk) { testing::store_text(jpk + table, recno, field, text); };
  };
  const Case cases[] = {
      {"an entry date of month 13", store("EPWIERSZ.dbf", 1, "K2", "20221345"),
       "Opis:      Baza EPWIERSZ.dbf, wiersz 4 (Lp. 3), pole K2:\r\n"
       "           zapis '20221345' nie jest poprawn\xB9 dat\xB9\r\n"},
      {"an entry date of nines", store("EPWIERSZ.dbf", 2, "K2", "99999999"),
       "Opis:      Baza EPWIERSZ.dbf, wiersz 1 (Lp. 1), pole K2:\r\n"
       "           zapis '99999999' nie jest poprawn\xB9 dat\xB9\r\n"},
      {"a blank revenue date", store("EPWIERSZ.dbf", 3, "K3", "        "),
       "Opis:      Baza EPWIERSZ.dbf, wiersz 2 (Lp. 2), pole K3:\r\n           brak daty\r\n"},
      {"a flipped bit in the last day", store("EPNAGL.DBF", 1, "DDO", "2020s331"),
       "Opis:      Baza EPNAGL.dbf, rekord 1, pole DDO:\r\n"
       "           zapis '2020s331' nie jest poprawn\xB9 dat\xB9\r\n"},
      {"a blank tax office", store("EPNAGL.DBF", 1, "KODURZEDU", "    "),
       "Opis:      Baza EPNAGL.dbf, rekord 1, pole KODURZEDU:\r\n"
       "           brak kodu urz\xEA" "du skarbowego\r\n"},
      {"a subject of nines",
       [](const std::string& jpk) {
         for (const xbase::FieldDef& f : exchange::jpk_subject_fields()) {
           testing::store_text(jpk + "EPPODM1.DBF", 1, f.name, std::string(size_t(f.length), '9'));
         }
       },
       "Opis:      Baza EPPODM1.dbf, rekord 1, pole KODKRAJU:\r\n"
       "           kod kraju '99' zamiast 'PL'\r\n"},
      {"a header without a record",
       [](const std::string& jpk) {
         ASSERT_TRUE(xbase::create_table(jpk + "EPNAGL.DBF", exchange::jpk_header_fields(),
                                         {core::CodePage::kCp852, true}));
       },
       "1205: Brak danych w bazie\r\nOpis:      Baza EPNAGL.dbf w katalogu:\r\n"},
      {"a subject without a record",
       [](const std::string& jpk) {
         ASSERT_TRUE(xbase::create_table(jpk + "EPPODM1.DBF", exchange::jpk_subject_fields(),
                                         {core::CodePage::kCp852, true}));
       },
       "1205: Brak danych w bazie\r\nOpis:      Baza EPPODM1.dbf w katalogu:\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    make_small_tables(p);
    c.spoil(p.jpk);
    EXPECT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 1);
    EXPECT_TRUE(!exists(p.out + "FIRMA") || std::filesystem::is_empty(p.out + "FIRMA"));
    EXPECT_FALSE(exists(p.jpk + "Kervil.rap"));
    EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
    EXPECT_EQ(p.log().find("Zakonczenie raportowania"), std::string::npos);
    EXPECT_NE(p.err().find("103: "), std::string::npos);
  }
}

}  // namespace
}  // namespace generator
