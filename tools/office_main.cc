// zazidov-office: creates and looks after an office of the suite.
//
//   zazidov-office init DIR [CODEPAGE]      an empty office
//   zazidov-office demo DIR [CODEPAGE]      the demo office
//   zazidov-office set-password DIR         service password from stdin
//   zazidov-office lock DIR ENTERPRISE LEVEL  data lock 0, 1 or 2
//
// CODEPAGE is the Polish-letter standard of the texts: 1 Mazovia, 2 CP852
// (the default), 3 Windows-1250, 4 none.
//
// SIGHUP, SIGTERM and SIGINT end the tool as a closed terminal does: a
// password being read is not given, and tables being written are finished
// and closed whole rather than cut off in the middle of a record.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/codepage.h"
#include "screen/stop_signals.h"
#include "tools/demo_data.h"
#include "tools/office.h"

namespace {

int usage() {
  std::cerr << "usage: zazidov-office init DIR [CODEPAGE]\n"
               "       zazidov-office demo DIR [CODEPAGE]\n"
               "       zazidov-office set-password DIR   (password on standard input)\n"
               "       zazidov-office lock DIR ENTERPRISE LEVEL\n"
               "CODEPAGE: 1 Mazovia, 2 CP852 (default), 3 Windows-1250, 4 none\n";
  return 2;
}

int fail(const core::Status& st) {
  std::cerr << "zazidov-office: " << st.to_string() << "\n";
  return 1;
}

std::string absolute(const std::string& dir) {
  std::error_code ec;
  auto p = std::filesystem::absolute(dir, ec);
  return ec ? dir : p.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    screen::catch_stop_signals();
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    const std::string dir = absolute(argv[2]);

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
    if (cmd == "set-password") {
      if (argc != 3) return usage();
      if (isatty(STDIN_FILENO)) std::cerr << "service password: ";
      std::string password;
      if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "zazidov-office: no password given\n";
        return 1;
      }
      if (auto st = office::set_service_password(dir, password); !st) return fail(st);
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "zazidov-office: " << e.what() << "\n";
    return 1;
  }
}
