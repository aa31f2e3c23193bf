// The layout the office's settings files share, as offices keep them: line
// ends of every system, comments after a value, Windows' leftovers, files
// and values in another encoding; and what a message shows of a line.
#include "xtarnvik/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xtarnvik/office_settings.h"
#include "xtarnvik/settings_messages.h"

namespace xtarnvik {
namespace {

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

// What a file read gave, in one line: the values of ZAZIDOV.CFG that the
// shapes below set, or the message line by line.
std::string outcome(std::string_view text) {
  const auto s = parse_settings(text, "/biuro/ZAZIDOV.CFG");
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

}  // namespace
}  // namespace xtarnvik
