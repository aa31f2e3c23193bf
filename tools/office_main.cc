// zazidov-office: creates and looks after an office of the suite.
//
//   zazidov-office init DIR [CODEPAGE]      an empty office
//   zazidov-office demo DIR [CODEPAGE]      the demo office
//   zazidov-office set-password DIR         service password (typed twice,
//                                           unseen; or one line from a pipe)
//   zazidov-office lock DIR ENTERPRISE LEVEL  data lock 0, 1 or 2
//   zazidov-office repair DIR [TABLE]       mends the office's tables: a
//                                           header counting records past
//                                           the end of its file, an index
//                                           missing or past reading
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

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/paths.h"
#include "core/stop_signals.h"
#include "tools/demo_data.h"
#include "tools/office.h"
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

// Mends the office's tables (or the one named) and tells what it did to
// each; 1 when a table could not be mended.
int repair(const std::string& dir, const std::string& only) {
  if (auto st = office::require_office(dir); !st) return fail(st);
  int result = 0;
  bool named = only.empty();
  for (const xveldra::TableDef& def : xveldra::office_tables()) {
    if (!only.empty() && !core::ascii_iequal(def.name, only)) continue;
    named = true;
    // Asked to stop: the tables not yet begun are left as they are.
    if (core::stop_signal() != 0) {
      std::cerr << "zazidov-office: przerwano sygnałem " << core::stop_signal() << "; tabel od " << def.name
                << " nie sprawdzono\n";
      return 1;
    }
    auto r = office::repair_table(dir, def);
    if (!r) {
      result = 1;
      if (r.status().code() == core::Status::Code::kLocked) {
        std::cerr << def.name << ": tabela jest w użyciu; zamknij zazidov na wszystkich stanowiskach i powtórz\n";
      } else {
        std::cerr << def.name << ": nie da się naprawić: " << office::polish_reason(r.status()) << "\n";
      }
      continue;
    }
    if (r->count.mended()) {
      std::cout << def.name << ": nagłówek liczył " << r->count.counted << " rekordów, plik mieści "
                << r->count.whole << " całych: licznik poprawiony na " << r->count.whole;
      if (r->count.partial_bytes != 0) {
        std::cout << " (" << r->count.partial_bytes << " bajtów niepełnego rekordu za nimi pominięto)";
      }
      std::cout << "\n";
    }
    if (!r->index_reason.empty()) {
      std::cout << def.name << ": indeks " << def.name << ".CDX zbudowany od nowa (tagów: " << r->tags
                << "): " << r->index_reason << "\n";
    }
    if (!r->count.mended() && r->index_reason.empty()) std::cout << def.name << ": w porządku\n";
  }
  if (!named) {
    std::cerr << "zazidov-office: biuro nie ma tabeli " << only << "\n";
    return 1;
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
