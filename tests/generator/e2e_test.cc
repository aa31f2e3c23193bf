// The kervil program end to end: exchange tables written with the table
// layer in CP852 and in Windows-1250, the real executable run in a
// directory of its own, the XML compared with a golden file (after the
// creation time) and validated against the schema of its variant.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "generator/tools.h"
#include "tables_support.h"
#include "test_util.h"
#include "xbase/work_area.h"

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

  Program() {
    std::filesystem::copy_file(std::string(ZZ_BIN_DIR) + "/kervil", bin + "kervil");
  }
  // Runs kervil with `args` in `cwd`; answers its exit code.
  int run(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      const std::string exe = bin + "kervil";
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() { return read_file(bin + "logs/Kervil.log"); }
  std::string err() { return read_file(cwd + "logs/Kervil.ERR"); }
};

std::string without_creation_time(const std::string& xml) {
  static const std::regex re("<DataWytworzeniaJPK>[0-9T:-]+</DataWytworzeniaJPK>");
  return std::regex_replace(xml, re, "<DataWytworzeniaJPK>*</DataWytworzeniaJPK>");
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
  if (!testing::have_xmllint()) GTEST_SKIP() << "xmllint is missing: the files were not validated";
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
  EXPECT_NE(p.err().find("1206: Brak wierszy ewidencji w zadanym okresie"), std::string::npos);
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
                     " Opis b\x88\xA9" "du w pliku: JPK\\LOGS\\Kervil.log\r\n");
}

TEST(Kervil, MissingTableIsLogged1203) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852);
  EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_NE(p.log().find("Operacja: Otwieranie bazy EPWIERSZ.dbf\r\n"), std::string::npos);
  EXPECT_NE(p.err().find("1203: B\x88\xA5" "d otwarcia bazy"), std::string::npos);
}

TEST(Kervil, NoParameterGives1001AndExitNonZero) {
  Program p;
  EXPECT_NE(p.run({}), 0);
  EXPECT_NE(p.log().find("1001: Brak pierwszego parametru"), std::string::npos);
  EXPECT_NE(p.err().find("1001: Brak pierwszego parametru"), std::string::npos);
}

}  // namespace
}  // namespace generator
