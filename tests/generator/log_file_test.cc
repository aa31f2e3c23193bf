/*
 * Tests TLogFile, which gathers entries in memory and on Save appends them to Kervil.log under the
 * program directory's logs/ and, when an entry carried a nonzero code, writes Kervil.ERR under the
 * current directory's logs/. Each test makes a Dirs pair of temporary directories and a TLogFile
 * with a fixed clock, so the stamps in the text never change, then calls Log and Save. In every
 * case shown, Save answers false where an entry had a nonzero code or the log could not be kept.
 * The cases cover golden output, appending to an existing log, directories that cannot be made,
 * the fallback directory, an error file that cannot be written, and saves from several processes
 * at once.
 */
#include "generator/log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "generator/tools.h"
#include "test_util.h"

namespace generator {
namespace {

using testing::exists;
using testing::fixture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A fixed clock gives every entry the same date and time stamp, so whole texts can be compared
// byte for byte.
LocalTime fixed_clock() { return LocalTime{2024, 5, 6, 13, 4, 5}; }

// Paths from sub are joined to file names with no separator, so they end in one; the log lives
// under the program directory and the error file under the current one.
struct Dirs {
  TempDir tmp;
  std::string program = tmp.sub("bin");
  std::string current = tmp.sub("cwd");
  std::string log() const { return program + "logs/Kervil.log"; }
  std::string err() const { return current + "logs/Kervil.ERR"; }
};

TEST(TLogFile, SuccessfulRunGivesTheGoldenLogAndNoErrorFile) {
  Dirs d;
  // An error file left by an earlier failed run goes.
  ::mkdir((d.current + "logs").c_str(), 0755);
  // A leftover error file must be removed by a run that logs no error.
  write_file(d.err(), "old");
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  // Win1250 turns the UTF-8 literal into the byte form the log holds, which the golden file
  // expects.
  log.Log(Win1250("Rozpoczęcie raportowania"), 0, "", false);
  // Each '|' in the description starts a new indented description line; a true last argument puts
  // a line of 80 dashes after the entry.
  log.Log("Zakonczenie raportowania", 0, "Zapisano do pliku: JPKEP001.xml|Katalog: /work/jpk/",
          true);
  EXPECT_TRUE(log.Save());
  EXPECT_EQ(read_file(d.log()), fixture("log_success.golden"));
  EXPECT_FALSE(exists(d.err()));
}

TEST(TLogFile, FirstErrorCodeGivesTheGoldenErrorFile) {
  Dirs d;  // the error file's "logs" directory does not exist yet
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  log.Log("Otwieranie bazy EPNAGL.dbf", 1203, "Baza EPNAGL.dbf w katalogu:|/x/", true);
  log.Log("Zapis danych do pliku XML", 1302, "Plik: a.xml|Katalog: /x/", true);
  // Only the first nonzero code is kept; the later 1302 does not replace 1203.
  EXPECT_EQ(log.first_error_code(), 1203);
  EXPECT_FALSE(log.Save());
  // The report names the log by its path on this system.
  std::string golden = fixture("err_1203.golden");
  // The golden file holds the five-character placeholder "{log}", replaced by this run's log path.
  golden.replace(golden.find("{log}"), 5, d.log());
  EXPECT_EQ(read_file(d.err()), golden);
}

TEST(TLogFile, EntryLayout) {
  Dirs d;
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  // 1012 has no text in the table, so it is written as 9999. "a|" gives a second description line
  // holding only the 11-space indent, and true adds the dashes.
  log.Log("Op", 1012, "a|", true);
  log.Log("Op2", 1203, "", false);
  EXPECT_FALSE(log.Save());
  const std::string text = read_file(d.log());
  // The header ends with 80 '=' and CRLF, so 80 + 2 skips to the first entry.
  const std::string entries = text.substr(text.find(std::string(80, '=')) + 82);
  EXPECT_EQ(entries,
            "\r\n06.05.2024 Operacja: Op\r\n13:04:05   B\xB3\xB9" "d: 9999: Inny b\xB3\xB9" "d\r\n"
            "Opis:      a\r\n           \r\n" + std::string(80, '-') + "\r\n"
            "\r\n06.05.2024 Operacja: Op2\r\n13:04:05   B\xB3\xB9" "d: 1203: B\xB3\xB9" "d otwarcia bazy\r\n"
            "Opis:      \r\n");
  // The code missing from the table reaches the error file as 9999.
  EXPECT_EQ(ConvertCodePage(read_file(d.err()), 2, 3),
            "103: B\xB3\xB9" "d w trakcie dzia\xB3" "ania programu\r\n\r\n"
            "B\xB3\xB9" "d nr: 9999: Inny b\xB3\xB9" "d\r\n"
            " Opis b\xB3\xEA" "du w pliku: " + d.log() + "\r\n");
}

TEST(TLogFile, ErrorTexts) {
  // Codes are right-aligned to four places, so 0 gives three leading spaces. Codes not in the
  // table, such as 1303 and -1, give 9999.
  EXPECT_EQ(TLogFile::ErrorText(0), "   0: Ok");
  EXPECT_EQ(TLogFile::ErrorText(1203), "1203: B\xB3\xB9" "d otwarcia bazy");
  EXPECT_EQ(TLogFile::ErrorText(1304), "1304: B\xB3" "ad odczytu danych z pliku XML");
  EXPECT_EQ(TLogFile::ErrorText(1017), "1017: Data pocz\xB9tkowa okresu p\xF3\x9Fniejsza od daty koncowej");
  EXPECT_EQ(TLogFile::ErrorText(1303), "9999: Inny b\xB3\xB9" "d");
  EXPECT_EQ(TLogFile::ErrorText(-1), "9999: Inny b\xB3\xB9" "d");
  EXPECT_EQ(Terr::CodeText(102), "102: Wyj\xB9tek w trakcie zapisu loga");
}

TEST(TLogFile, ExistingLogKeepsItsContentAndGetsNoNewHeader) {
  Dirs d;
  ::mkdir((d.program + "logs").c_str(), 0755);
  write_file(d.log(), "earlier\r\nlines\r\n");
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  // Count answers the lines held: two from the existing file, and one entry adds four (blank, date
  // and operation, time and code, description), so 2 + 4 = 6.
  EXPECT_EQ(log.Count(), 2);
  log.Log("Op", 0, "x", false);
  EXPECT_EQ(log.Count(), 6);
  EXPECT_TRUE(log.Save());
  EXPECT_EQ(read_file(d.log()),
            "earlier\r\nlines\r\n\r\n06.05.2024 Operacja: Op\r\n13:04:05   B\xB3\xB9" "d:    0: Ok\r\n"
            "Opis:      x\r\n");
}

TEST(TLogFile, LogDirectoryThatCannotBeMadeGivesReport101) {
  Dirs d;
  // A plain file named logs stops the directory from being made; Save still reports code 101, even
  // though the entry's code is 0.
  write_file(d.program + "logs", "a file in the way");
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  EXPECT_FALSE(log.available());
  log.Log("Op", 0, "", false);
  EXPECT_FALSE(log.Save());
  EXPECT_EQ(read_file(d.err()), "101: B\x88\xA5" "d w trakcie tworzenia loga\r\n\r\nPlik: Kervil.log\r\n");
}

TEST(TLogFile, LogFileThatCannotBeWrittenGivesReport102) {
  Dirs d;
  ::mkdir((d.program + "logs").c_str(), 0755);
  ::mkdir(d.log().c_str(), 0755);  // a directory where the file should be
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  log.Log("Op", 1203, "", false);
  EXPECT_FALSE(log.Save());
  EXPECT_EQ(read_file(d.err()), "102: Wyj\xA5tek w trakcie zapisu loga\r\n\r\nPlik: Kervil.log\r\n");
}

// Where the program's directory cannot take the log, it goes to the
// directory of the user's own (made when missing, with the directories
// above it); where it can, that directory is not even made.
TEST(TLogFile, ALogThatCannotBeKeptBesideTheProgramGoesToTheFallback) {
  struct Case {
    const char* name;
    const char* in_the_way;  // below the program's directory, "" nothing
    bool directory;
  };
  const Case cases[] = {
      {"logs is a file", "logs", false},
      {"the log is a directory", "logs/Kervil.log", true},
      {"the program's directory takes it", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dirs d;
    const std::string way = d.program + c.in_the_way;
    if (c.directory) {
      ::mkdir((d.program + "logs").c_str(), 0755);
      ::mkdir(way.c_str(), 0755);
    } else if (*c.in_the_way != '\0') {
      write_file(way, "in the way");
    }
    const std::string fallback = d.tmp.path() + "state/kervil/";
    TLogFile log(kProgramName, d.program, d.current, fixed_clock, fallback);
    ASSERT_TRUE(log.available());
    log.Log("Op", 0, "x", true);
    EXPECT_TRUE(log.Save());
    EXPECT_FALSE(exists(d.err()));
    // The log moves only when something blocks it, and only then is the fallback made, together
    // with the state directory above it.
    const bool moved = *c.in_the_way != '\0';
    EXPECT_EQ(log.log_path(), moved ? fallback + "Kervil.log" : d.log());
    EXPECT_EQ(exists(d.tmp.path() + "state"), moved);
    EXPECT_NE(read_file(log.log_path()).find("Operacja: Op\r\n"), std::string::npos);
  }
}

// The caller reads the error file; where it cannot be written the run
// says so on standard error rather than end without a word.
TEST(TLogFile, AnErrorFileThatCannotBeWrittenIsToldOnStandardError) {
  Dirs d;
  write_file(d.current + "logs", "a file in the way");
  TLogFile log(kProgramName, d.program, d.current, fixed_clock);
  log.Log("Op", 1203, "", false);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(log.Save());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(d.err()), std::string::npos) << said;
  EXPECT_FALSE(exists(d.err()));
}

TEST(TLogFile, TwoRunsSavingAtOnceLoseNoEntry) {
  Dirs d;
  constexpr int kChildren = 8;
  for (int i = 0; i < kChildren; ++i) {
    // Each child process makes its own TLogFile on the same fresh directories, so all of them race
    // to create and append to one log.
    const pid_t pid = ::fork();
    if (pid == 0) {
      TLogFile log(kProgramName, d.program, d.current, fixed_clock);
      log.Log("run " + std::to_string(i), 0, "", false);
      // _exit leaves without running atexit handlers or flushing stdio buffers copied from the
      // test process.
      _exit(log.Save() ? 0 : 1);
    }
  }
  for (int i = 0; i < kChildren; ++i) {
    int status = 0;
    ::wait(&status);
    // A child's status is 0 only when its Save answered true.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = read_file(d.log());
  for (int i = 0; i < kChildren; ++i) {
    EXPECT_NE(text.find("Operacja: run " + std::to_string(i) + "\r\n"), std::string::npos) << i;
  }
  // One header only.
  EXPECT_EQ(text.find("Raportowanie", 10), std::string::npos);
}

}  // namespace
}  // namespace generator
