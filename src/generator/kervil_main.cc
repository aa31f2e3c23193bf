// kervil: writes the Kervil XML file from the exchange tables of a JPK work
// directory. Usage: kervil DIRECTORY STANDARD [SHORT-NAME [OUTPUT-ROOT]]
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/stop_signals.h"
#include "generator/program.h"
#include "generator/tables_dbf.h"

int main(int argc, char** argv) {
  core::catch_stop_signals();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  generator::ProgramEnv env;
  // The run log goes beside the program; where the system does not tell
  // where that is, into the current directory.
  const std::string dir = core::program_directory();
  env.program_dir = dir.empty() ? std::string() : core::with_slash(dir);
  // A program installed by root, run by a clerk, cannot write beside
  // itself: its log then goes to the user's state directory.
  const std::string state = core::user_state_directory();
  if (!state.empty()) env.fallback_log_dir = state + "/kervil/";
  env.make_tables = [] { return generator::MakeDbfExchangeTables(); };
  return generator::RunKervil(args, env);
}
