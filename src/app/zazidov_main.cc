// zazidov: the revenue register. Usage: zazidov [configuration directory]
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/routines.h"
#include "core/paths.h"
#include "core/stop_signals.h"
#include "register/startup.h"
#include "screen/ncurses_terminal.h"
#include "xbase/io/lock_watch.h"
#include "xtarnvik/lock_wait.h"
#include "xtarnvik/main_screen.h"

namespace {

// The menu description sits beside the program (the build puts it there);
// run from a build tree without it, the source tree's copy serves.
std::vector<std::string> description_dirs() {
  std::vector<std::string> dirs;
  if (std::string own = core::program_directory(); !own.empty()) dirs.push_back(own);
#ifdef ZZ_APP_SOURCE_DIR
  dirs.push_back(ZZ_APP_SOURCE_DIR);
#endif
  return dirs;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    core::catch_stop_signals();
    auto terminal = screen::NcursesTerminal::open();
    if (!terminal) {
      std::fprintf(stderr, "zazidov: %s\n", terminal.status().message().c_str());
      return 1;
    }
    std::unique_ptr<screen::Backend> backend = std::move(*terminal);
    auto session = reg::APPSYS(std::move(backend));
    // A table that waits long for another station's lock says so, and Esc
    // gives the wait up.
    xtarnvik::LockWaitWindow lock_wait(session->base());
    xbase::ScopedLockWatch watched(lock_wait);
    xtarnvik::set_description_dirs(session->base(), description_dirs());
    app::register_routines(*session);
    std::optional<std::string> config_dir;
    if (argc > 1) config_dir = argv[1];
    return reg::MAIN(*session, config_dir);
  } catch (const std::exception& e) {
    // The session (and with it the terminal) is gone by now: the message
    // lands on a normal screen.
    std::fprintf(stderr, "zazidov: stopped by an error: %s\n", e.what());
    return 2;
  } catch (...) {
    std::fprintf(stderr, "zazidov: stopped by an unknown error\n");
    return 2;
  }
}
