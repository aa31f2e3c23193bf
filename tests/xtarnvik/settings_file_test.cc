// The layout the office's settings files share, as offices keep them: line
// ends of every system, comments after a value, Windows' leftovers, files
// and values in another encoding; what a message shows of a line; and the
// program's own change of a file, which keeps everything it does not set.
#include "xtarnvik/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xtarnvik/office_settings.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings_messages.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

namespace fs = std::filesystem;

TEST(YesNoSetting, TakesTheSameWordsInEveryFile) {
  const struct {
    const char* text;
    std::optional<bool> read;
  } cases[] = {{"1", true},       {"0", false},      {"yes", true},    {"no", false},
               {"true", true},    {"false", false},  {"tak", true},    {"nie", false},
               {"TAK", true},     {"No", false},     {"", std::nullopt}, {"2", std::nullopt},
               {"y", std::nullopt}, {"yes!", std::nullopt}, {"t", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_yes_no(c.text), c.read) << c.text;
}

constexpr core::CodePage kCp852 = core::CodePage::kCp852;

// What a file read gave, in one line: the values of ZAZIDOV.CFG that the
// shapes below set, or the message line by line.
std::string outcome(std::string_view text, std::optional<core::CodePage> tables = std::nullopt) {
  const auto s = parse_settings(text, "/biuro/ZAZIDOV.CFG", PasswordLine::kChecked, tables);
  if (!s) {
    std::string out;
    for (const std::string& l : message_lines(s.status().message())) out += "|" + l;
    return out;
  }
  std::string out = "printer=" + s->printer + " reports=" + s->reports +
                    " synced=" + (s->synced_commits ? "1" : "0");
  for (const EnterpriseLock& l : s->locks) out += " " + l.code + ":" + std::to_string(l.level) + "@" + std::to_string(l.line);
  return out;
}

// The shapes a settings file takes in an office: every one is either read
// whole, or refused naming the line and what to do; none is taken for the
// defaults without a word.
TEST(SettingsFileShapes, EachShapeIsReadWholeOrRefusedNamingTheLine) {
  const std::string body = "# admin\n[office]\nprinter = lp1\nsynced_commits = tak\n[locks]\nFIRMA = 1\n";
  auto with_ends = [&](const std::string& end) {
    std::string out;
    for (char c : body) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  const std::string read = "printer=lp1 reports= synced=1 FIRMA:1@6";
  const struct {
    const char* shape;
    std::string text;
    std::string expected;
  } cases[] = {
      {"LF", with_ends("\n"), read},
      {"CR LF", with_ends("\r\n"), read},
      {"lone CR (old Mac editors, a broken conversion)", with_ends("\r"), read},
      {"no end after the last line", body.substr(0, body.size() - 1), read},
      {"lines of mixed ends", "# admin\r\n[office]\rprinter = lp1\nsynced_commits = tak\r\n[locks]\rFIRMA = 1", read},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + body, read},
      {"a Ctrl+Z end mark", with_ends("\r\n") + "\x1A", read},
      {"Ctrl+Z marks and line ends after it", body + "\x1A\r\n\x1A", read},
      {"comments after values and the section",
       "[office]   # ustawienia biura\nprinter = lp1   # drukarka w pokoju 2\nreports = /biuro/R ; raporty\n",
       "printer=lp1 reports=/biuro/R synced=0"},
      {"a comment needs a blank before it", "[office]\nreports = /biuro/R#1;2\nprinter = lp1\t# tab\n",
       "printer=lp1 reports=/biuro/R#1;2 synced=0"},
      {"an empty value with a comment", "[office]\nprinter =   # none yet\n[locks]\n", "printer= reports= synced=0"},
      {"a yes/no value with a comment", "[office]\nsynced_commits = 1   # CP852\n", "printer= reports= synced=1"},
      {"a lock in another case", "[locks]\npiekarnia = 2\n", "printer= reports= synced=0 piekarnia:2@2"},
      {"a code given twice in two cases", "[locks]\nPIEKARNIA = 1\npiekarnia = 2\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 3:|piekarnia = 2|ustawienie podane drugi raz (pierwszy raz w "
       "wierszu 2)"},
      {"Polish codes given twice in two cases", "[locks]\nŁÓDŹ = 1\nłódź = 2\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 3:|l`o`dz` = 2|ustawienie podane drugi raz (pierwszy raz w "
       "wierszu 2)"},
      {"only comments", "# [office]\r# printer = lp1\r", "|Plik ustawien` /biuro/ZAZIDOV.CFG nie ma x`adnej sekcji "
                                                          "(plik ma: [office], [locks])."},
      {"only blank lines", "\r\n \r\t\n", "|Plik ustawien` /biuro/ZAZIDOV.CFG jest pusty."},
      {"UTF-16 with its mark (Notepad's \"Unicode\")", std::string("\xFF\xFE[\0o\0", 6),
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 1:|plik jest zapisany w kodowaniu UTF-16 (w Notatniku: "
       "\"Unicode\")|zapisz go w kodowaniu UTF-8"},
      {"UTF-16 without a mark", std::string("#\0 \0", 4),
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 1:|plik jest zapisany w kodowaniu UTF-16 (w Notatniku: "
       "\"Unicode\")|zapisz go w kodowaniu UTF-8"},
      {"a Windows-1250 value", "[office]\nreports = C:\\Raporty \xB3\xF3" "dzkie\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|reports = C:\\Raporty ??dzkie|znaki spoza UTF-8 (plik zapisany "
       "w innym kodowaniu, np. Windows-1250): zapisz plik w kodowaniu UTF-8"},
      {"a Windows-1250 comment is no value", "[office]\nreports = /r  # \xB3\xF3" "dzkie\n",
       "printer= reports=/r synced=0"},
      {"Ctrl+Z with text after it", "[office]\x1A\nprinter = lp1\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG nie jest plikiem tekstowym (wiersz 1: bajt 0x1A)."},
      {"a clear password is never shown", "[office]\nservice_password = Tajne 7 # hasl`o\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|service_password = (wartos`c` ukryta)|nie jest to skro`t "
       "hasl`a z zazidov-office set-password"},
      {"nor on a line that is no setting", "[office]\nSERVICE_PASSWORD Tajne7\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|SERVICE_PASSWORD = (wartos`c` ukryta)|to nie jest ani "
       "ustawienie (nazwa = wartos`c`), ani nazwa sekcji [...]"},
      {"a value too long for one line is cut", "[office]\nprinter = " + std::string(5000, 'x') + "\n",
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|printer = " + std::string(59, 'x') +
           "...|bl`e`dna nazwa drukarki (bez odste`po`w i znako`w / # \\, nie od znaku -)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.shape;
}

// A code of [locks] that an earlier office tool wrote as the tables hold
// it, in their code page: read in it, and then as any code (a code given
// twice, in those bytes and in UTF-8, is refused as one in two cases is);
// the rest of its line, and every other line, is UTF-8 as before. A
// reader that compares no code takes it as its bytes are.
TEST(SettingsFileShapes, AnOldCodeOfLocksIsReadInTheTablesCodePage) {
  const std::string zabka = core::from_utf8("ŻABKA", kCp852);
  const std::string twice = "ustawienie podane drugi raz (pierwszy raz w wierszu 2)";
  const std::string not_utf8 = "znaki spoza UTF-8 (plik zapisany w innym kodowaniu, np. Windows-1250): zapisz plik "
                               "w kodowaniu UTF-8";
  const struct {
    const char* shape;
    std::string text;
    std::optional<core::CodePage> tables;
    std::string expected;
  } cases[] = {
      {"CP852, a comment after it", "[locks]\n" + zabka + " = 1   # do 31.01\n", kCp852,
       "printer= reports= synced=0 ŻABKA:1@2"},
      {"Windows-1250", "[locks]\n" + core::from_utf8("Świt", core::CodePage::kWin1250) + " = 2\n",
       core::CodePage::kWin1250, "printer= reports= synced=0 Świt:2@2"},
      {"given twice, in UTF-8 first", "[locks]\nżabka = 2\n" + zabka + " = 1\n", kCp852,
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 3:|X`ABKA = 1|" + twice},
      {"given twice, in old bytes first", "[locks]\n" + zabka + " = 1\nŻabka = 2\n", kCp852,
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 3:|X`abka = 2|" + twice},
      {"a level that does not read", "[locks]\n" + zabka + " = 3\n", kCp852,
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|X`ABKA = 3|oczekiwano poziomu blokady firmy: 0 (brak), 1 "
       "(wszystko) albo 2 (usuwanie, przenumerowanie, zamykanie)"},
      {"a level in other bytes too", "[locks]\n" + zabka + " = 1\xA5\n", kCp852,
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|X`ABKA = 1?|" + not_utf8},
      {"a key of another section", "[office]\n" + zabka + " = 1\n", kCp852,
       "|Plik ustawien` /biuro/ZAZIDOV.CFG, wiersz 2:|?ABKA = 1|" + not_utf8},
      {"a reader that compares no code", "[office]\nprinter = lp1\n[locks]\n" + zabka + " = 1\n", std::nullopt,
       "printer=lp1 reports= synced=0 " + zabka + ":1@4"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text, c.tables), c.expected) << c.shape;
}

TEST(SettingsMessages, ALineIsShownInTheNotationOnOneLine) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"jpk_dir = /biuro/Łódź", "jpk_dir = /biuro/L`o`dz`"},
      {"a`b", "a'b"},                          // no accent of its own
      {"tab\there\x01€", "tab here??"},  // a tab, a control byte, a character past the Polish letters
      {std::string(72, 'y'), std::string(72, 'y')},
      {std::string(73, 'y'), std::string(69, 'y') + "..."},
      {std::string(68, 'y') + "ąąąąą", std::string(68, 'y') + "a`..."},  // a letter of the notation is one
  };
  for (const auto& c : cases) EXPECT_EQ(shown_setting(c.text), c.shown) << c.text;
}

// An office file and what the program sets in it: only those lines change.
TEST(SettingsFileEdit, OnlyTheLinesSetChange) {
  SettingsLayout layout;
  layout.sections = {"office", "locks"};
  layout.code_sections = {"locks"};
  layout.tables_code_page = kCp852;
  const std::string zabka = core::from_utf8("ŻABKA", kCp852);
  const struct {
    const char* what;
    std::string text;
    std::vector<SettingEdit> edits;
    std::string expected;
  } cases[] = {
      {"a value, its comment and CR LF kept",
       "# admin\r\n[Office]\r\nPrinter = lp1   # pokoj 2\r\nreports =\r\n",
       {{"office", "printer", "lp2"}},
       "# admin\r\n[Office]\r\nPrinter = lp2   # pokoj 2\r\nreports =\r\n"},
      {"an empty value before a comment", "[office]\nprinter =   # none yet\n", {{"office", "printer", "lp1"}},
       "[office]\nprinter = lp1   # none yet\n"},
      {"an empty value right before its end", "[office]\r\nprinter =\r\n", {{"office", "printer", "lp1"}},
       "[office]\r\nprinter = lp1\r\n"},
      {"a lock in another case, lone CRs", "[locks]\rpiekarnia = 1 ; do 31.01\rB = 2\r",
       {{"locks", "PIEKARNIA", "2"}}, "[locks]\rpiekarnia = 2 ; do 31.01\rB = 2\r"},
      {"a line taken off", "[locks]\rA = 1\rpiekarnia = 1\rB = 2\r", {{"locks", "PIEKARNIA", std::nullopt}},
       "[locks]\rA = 1\rB = 2\r"},
      {"a new key after the section's last setting, the file's line end",
       "[office]\r\nprinter = lp1\r\n# koniec biura\r\n\r\n[locks]\r\nA = 1\r\n# koniec\r\n",
       {{"office", "reports", "/r"}, {"locks", "B", "2"}},
       "[office]\r\nprinter = lp1\r\nreports = /r\r\n# koniec biura\r\n\r\n[locks]\r\nA = 1\r\nB = 2\r\n# koniec\r\n"},
      {"a new section at the end, no end after the last line", "[office]\nprinter = lp1",
       {{"locks", "A", "1"}}, "[office]\nprinter = lp1\n[locks]\nA = 1\n"},
      {"a new key after a last line without an end", "[locks]\nA = 1", {{"locks", "B", "2"}},
       "[locks]\nA = 1\nB = 2"},
      {"the byte-order mark and the Ctrl+Z end mark kept", "\xEF\xBB\xBF[locks]\r\nA = 1\r\n\x1A",
       {{"locks", "B", "2"}}, "\xEF\xBB\xBF[locks]\r\nA = 1\r\nB = 2\r\n\x1A"},
      {"a key to take off that is not there", "[locks]\nA = 1\n", {{"locks", "B", std::nullopt}},
       "[locks]\nA = 1\n"},
      {"a code in the tables' code page written anew in UTF-8", "[locks]\r\n" + zabka + "\t= 1 # do 31.01\r\nB = 2\r\n",
       {{"locks", "Żabka", "2"}}, "[locks]\r\nŻabka\t= 2 # do 31.01\r\nB = 2\r\n"},
      {"a code in the tables' code page taken off", "[locks]\n" + zabka + " = 1\nB = 2\n",
       {{"locks", "ŻABKA", std::nullopt}}, "[locks]\nB = 2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_settings_text(c.text, layout, c.edits), c.expected) << c.what;
}

// The program's change of a file another station reads: written through a
// link to the file it names, keeping its mode (whatever the writer's umask)
// and its owner and group, every other line as it was.
TEST(SettingsFileUpdate, KeepsTheLinkTheModeAndTheOwner) {
  TempDir dir;
  const std::string shared = dir.path() + "/shared";
  fs::create_directory(shared);
  const std::string target = shared + "/ZAZIDOV.CFG";
  const std::string link = dir.path() + "/ZAZIDOV.CFG";
  std::ofstream(target) << "# wspolne\r\n[office]\r\nprinter = lp1  # pokoj 2\r\n[locks]\r\n";
  fs::create_symlink("shared/ZAZIDOV.CFG", link);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  struct stat before;
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // Root may give the file away: then it is another user's, in another
  // group, and stays so.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
  }
  const mode_t umask_before = ::umask(077);
  const core::Status st = store_lock(link, "PIEKARNIA", 1, core::CodePage::kCp852);
  ::umask(umask_before);
  ASSERT_TRUE(st) << st.message();

  EXPECT_TRUE(fs::is_symlink(link));
  std::stringstream text;
  text << std::ifstream(target).rdbuf();
  EXPECT_EQ(text.str(), "# wspolne\r\n[office]\r\nprinter = lp1  # pokoj 2\r\n[locks]\r\nPIEKARNIA = 1\r\n");
  struct stat after;
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced in one step";
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  for (const auto& e : fs::directory_iterator(shared)) EXPECT_EQ(e.path().filename(), "ZAZIDOV.CFG");
}

// A file the user may not write is refused, not replaced through its
// directory, and a file that does not read is not changed either.
TEST(SettingsFileUpdate, RefusesAFileItMayNotWriteOrThatDoesNotRead) {
  TempDir dir;
  const std::string path = dir.path() + "/ZAZIDOV.CFG";
  const std::string bad = "[office]\nprinter = a b\n";
  std::ofstream(path) << bad;
  const core::Status unread = store_lock(path, "A", 1, core::CodePage::kCp852);
  EXPECT_FALSE(unread);
  EXPECT_NE(unread.message().find("wiersz 2:"), std::string::npos) << unread.message();

  const std::string good = "[locks]\n";
  std::ofstream(path) << good;
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // Root, whom no mode keeps out, tries as another user: the user the
  // program acts for is the real one (root's rights stay effective, to
  // reach the test's own temporary directory).
  const bool root = ::geteuid() == 0;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setresgid(65534, 0, 0) != 0 || ::setresuid(65534, 0, 0) != 0)) ::_exit(3);
    const core::Status st = store_lock(path, "A", 1, core::CodePage::kCp852);
    const bool told = st.message().find("Nie mox`na zmienic` pliku ustawien` " + path) != std::string::npos &&
                      st.message().find("Plik zostal` bez zmian.") != std::string::npos;
    if (!told) std::fprintf(stderr, "%s\n", st.message().c_str());
    ::_exit(st ? 1 : told ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), good);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
}  // namespace xtarnvik
