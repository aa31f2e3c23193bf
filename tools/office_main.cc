// zazidov-office: creates and looks after an office of the suite.
//
//   zazidov-office init DIR [CODEPAGE]      an empty office
//   zazidov-office demo DIR [CODEPAGE]      the demo office
//   zazidov-office set-password DIR         service password (typed twice,
//                                           unseen; or one line from a pipe)
//   zazidov-office lock DIR ENTERPRISE LEVEL  data lock 0, 1 or 2
//   zazidov-office repair DIR [TABLE]       mends the office's tables: a
//                                           dead station's cut-short
//                                           change, a header counting
//                                           records past the end of its
//                                           file, an index missing or that
//                                           xbtool check faults
//
// CODEPAGE is the Polish-letter standard of the texts: 1 Mazovia, 2 CP852
// (the default), 3 Windows-1250, 4 none.
//
// SIGHUP, SIGTERM and SIGINT end the tool as a closed terminal does: a
// password being read is not given, tables being written are finished
// and closed whole rather than cut off in the middle of a record, a wait
// for a table another program keeps locked is given up, and repair mends
// no table after the one it is at.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/paths.h"
#include "core/stop_signals.h"
#include "tools/demo_data.h"
#include "tools/office.h"
#include "xbase/area/table_mend.h"
#include "xveldra/tables.h"

namespace {

int usage() {
  std::cerr << "usage: zazidov-office init DIR [CODEPAGE]\n"
               "       zazidov-office demo DIR [CODEPAGE]\n"
               "       zazidov-office set-password DIR   (typed twice, or one line on standard input)\n"
               "       zazidov-office lock DIR ENTERPRISE LEVEL\n"
               "       zazidov-office repair DIR [TABLE]\n"
               "CODEPAGE: 1 Mazovia, 2 CP852 (default), 3 Windows-1250, 4 none\n";
  return 2;
}

int fail(const core::Status& st) {
  std::cerr << "zazidov-office: " << office::polish_reason(st) << "\n";
  return 1;
}

// "1 rekord", "2 rekordy", "5 rekordów": a count with its noun in the
// form Polish gives it.
std::string counted(uint64_t n, const char* one, const char* few, const char* many) {
  const uint64_t tens = n % 100, units = n % 10;
  const char* word = n == 1 ? one : (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) ? few : many;
  return std::to_string(n) + " " + word;
}

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Why the index of `name` was built anew.
std::string index_reason(const std::string& name, const xbase::TableMend& r) {
  switch (r.fault) {
    case xbase::TableMend::Fault::kMissing: return "brak pliku indeksu " + name + ".CDX";
    case xbase::TableMend::Fault::kUnreadable: return "indeksu nie da się odczytać: " + office::polish_reason(r.unreadable);
    case xbase::TableMend::Fault::kChecked: {
      std::string why = "sprawdzenie (jak xbtool check) znalazło " + counted(r.problems, "usterkę", "usterki", "usterek");
      if (!r.faulty_tags.empty()) why += " (tagi: " + listed(r.faulty_tags) + ")";
      return why;
    }
    case xbase::TableMend::Fault::kNone: break;
  }
  return "";
}

const char kRecovered[] =
    "przerwana zmiana stanowiska, które nie skończyło pracy, została dokończona albo cofnięta, w tej tabeli i w "
    "tabelach zmienianych razem z nią (jak przy otwarciu tabeli)";

// Tells what the repair of table `name` did, step by step, and what
// failed; false when something could not be mended. `recovered`: the
// office's commits settled before it finished or undid one of this table.
bool tell_repair(const std::string& name, const xbase::TableMend& r, bool recovered) {
  bool said = false;
  auto say = [&](const std::string& line) {
    std::cout << name << ": " << line << "\n";
    said = true;
  };
  if (recovered || r.recovered) say(kRecovered);
  if (!r.recovery_damage.is_ok()) {
    say("przerwanej zmiany nie dało się dokończyć ani cofnąć w całości, bo inny program zmienił tabelę; "
        "sprawdź jej dane: " + office::polish_reason(r.recovery_damage));
  }
  if (r.count.mended()) {
    std::string line = "nagłówek liczył " + std::to_string(r.count.counted) + " rekordów, plik mieści " +
                       std::to_string(r.count.whole) + " całych: licznik poprawiony na " + std::to_string(r.count.whole);
    if (r.count.partial_bytes != 0) {
      line += " (" + std::to_string(r.count.partial_bytes) + " bajtów niepełnego rekordu za nimi pominięto)";
    }
    say(line);
  }
  if (r.count.past != 0) {
    say("za " + counted(r.count.counted, "rekordem", "rekordami", "rekordami") + ", które liczy nagłówek, plik mieści " +
        (r.count.past == 1 ? std::string("jeszcze 1 cały rekord, którego nie liczy")
                           : "jeszcze " + counted(r.count.past, "cały rekord", "całe rekordy", "całych rekordów") +
                                 ", których nie liczy") +
        ": bajty zostały w pliku bez zmian, licznik także (żadne stanowisko ich nie widziało)");
  }
  if (!r.built.empty() || !r.lost.empty()) {
    std::string line = "indeks " + name + ".CDX zbudowany od nowa (tagów: " + std::to_string(r.built.size()) + "): " +
                       index_reason(name, r);
    if (r.from_definition) {
      if (r.fault != xbase::TableMend::Fault::kMissing) line += "; listy tagów starego indeksu nie da się odczytać";
      line += "; tagi z definicji biura";
    } else if (!r.added.empty()) {
      line += "; z definicji biura dodane tagi: " + listed(r.added);
    }
    if (!r.stood_in.empty()) {
      line += "; z definicji biura, bo zapisane w indeksie nie dały się zbudować, tagi: " + listed(r.stood_in);
    }
    say(line);
  }
  bool ok = true;
  for (const auto& [tag, why] : r.lost) {
    std::cerr << name << ": tagu " << tag << " nie da się odbudować (nie ma go w nowym indeksie): " << office::polish_reason(why)
              << "\n";
    ok = false;
  }
  if (!r.status.is_ok()) {
    if (r.status.code() == core::Status::Code::kLocked) {
      std::cerr << name << ": tabela jest w użyciu; zamknij zazidov na wszystkich stanowiskach i powtórz";
    } else {
      std::cerr << name << ": nie da się naprawić: " << office::polish_reason(r.status);
    }
    std::cerr << (said ? " (to, co wyżej, zostało zrobione)" : " (niczego nie zmieniono)") << "\n";
    return false;
  }
  if (!said && ok) std::cout << name << ": w porządku\n";
  return ok;
}

// Mends the office's tables (or the one named) and tells what it did to
// each; 1 when a table could not be mended. Every cut-short commit across
// the office's tables is settled first, as the next station's open would
// settle it.
int repair(const std::string& dir, const std::string& only) {
  if (auto st = office::require_office(dir); !st) return fail(st);
  bool named = only.empty();
  for (const xveldra::TableDef& def : xveldra::office_tables()) {
    named = named || core::ascii_iequal(def.name, only);
  }
  if (!named) {
    std::cerr << "zazidov-office: biuro nie ma tabeli " << only << "\n";
    return 1;
  }
  const xbase::CommitOptions commits = office::office_commits(dir);
  int result = 0;
  // A table whose journal cannot be settled is refused by its own repair
  // below, which says why; one not repaired now is told here, as is one
  // whose commit was settled.
  const std::vector<office::SettledTable> settled = office::settle_office_commits(dir, commits);
  auto recovered = [&](const std::string& table) {
    return std::any_of(settled.begin(), settled.end(),
                       [&](const office::SettledTable& t) { return t.name == table && t.recovered; });
  };
  for (const office::SettledTable& t : settled) {
    if (only.empty() || core::ascii_iequal(t.name, only)) continue;
    if (t.recovered) std::cout << t.name << ": " << kRecovered << "\n";
    if (!t.status) {
      std::cerr << t.name << ": przerwanej zmiany stanowiska, które nie skończyło pracy, nie da się rozstrzygnąć: "
                << office::polish_reason(t.status) << "\n";
      result = 1;
    }
  }
  for (const xveldra::TableDef& def : xveldra::office_tables()) {
    if (!only.empty() && !core::ascii_iequal(def.name, only)) continue;
    // Asked to stop: the tables not yet begun are left as they are.
    if (core::stop_signal() != 0) {
      std::cerr << "zazidov-office: przerwano sygnałem " << core::stop_signal() << "; tabel od " << def.name
                << " nie sprawdzono\n";
      return 1;
    }
    if (!tell_repair(def.name, office::repair_table(dir, def, commits), recovered(def.name))) result = 1;
  }
  return result;
}

// Standard input without echo while it lives (a terminal only).
class NoEcho {
 public:
  NoEcho() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// One line typed at the terminal after `prompt`, not shown; nullopt at the
// end of input.
std::optional<std::string> read_unseen(const char* prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  bool got;
  {
    NoEcho quiet;
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  std::cerr << "\n";
  if (!got) return std::nullopt;
  return line;
}

// The new service password: typed twice on a terminal, one line from a
// pipe. nullopt (after saying why) when there is none to store.
std::optional<std::string> new_password() {
  if (!::isatty(STDIN_FILENO)) {
    std::string line;
    if (!std::getline(std::cin, line) || line.empty()) {
      std::cerr << "zazidov-office: no password given\n";
      return std::nullopt;
    }
    return line;
  }
  const auto first = read_unseen("service password: ");
  if (!first || first->empty()) {
    std::cerr << "zazidov-office: no password given\n";
    return std::nullopt;
  }
  const auto second = read_unseen("service password again: ");
  if (!second || *second != *first) {
    std::cerr << "zazidov-office: the passwords differ; nothing was changed\n";
    return std::nullopt;
  }
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    core::catch_stop_signals();
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if (argv[2][0] == '\0') {
      // An empty name would be the current directory, unseen.
      std::cerr << "zazidov-office: katalog biura jest pusty; podaj go, np. zazidov-office " << cmd
                << " ./biuro\n";
      return 2;
    }
    // The office's directory as the messages name it, wherever the tool was
    // started from.
    const std::string dir = core::absolute_path(argv[2]);

    if (cmd == "init" || cmd == "demo") {
      if (argc > 4) return usage();
      core::CodePage cp = core::CodePage::kCp852;
      if (argc == 4) {
        const std::string n = argv[3];
        auto page = n.size() == 1 ? core::code_page_from_number(n[0] - '0') : std::nullopt;
        if (!page) return usage();
        cp = *page;
      }
      const core::Status st = cmd == "init"
                                  ? office::init_office(dir, cp)
                                  : office::create_demo_office(dir, office::make_demo_office(), cp);
      if (!st) return fail(st);
      std::cout << (cmd == "init" ? "office created in " : "demo office created in ") << dir
                << "\n";
      return 0;
    }
    if (cmd == "lock") {
      if (argc != 5) return usage();
      const std::string level = argv[4];
      if (level.size() != 1 || level[0] < '0' || level[0] > '2') return usage();
      if (auto st = office::set_lock(dir, argv[3], level[0] - '0'); !st) return fail(st);
      return 0;
    }
    if (cmd == "repair") {
      if (argc > 4) return usage();
      return repair(dir, argc == 4 ? argv[3] : "");
    }
    if (cmd == "set-password") {
      if (argc != 3) return usage();
      // Asked for only where it can be stored.
      if (auto st = office::require_office(dir); !st) return fail(st);
      const std::optional<std::string> password = new_password();
      if (!password) return 1;
      if (auto st = office::set_service_password(dir, *password); !st) return fail(st);
      std::cout << "service password stored in " << dir << "/ZAZIDOV.CFG\n";
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "zazidov-office: " << e.what() << "\n";
    return 1;
  }
}
