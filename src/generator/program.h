// The start of the generator: command line, run log, one report run, and
// the top-level handler that logs whatever escaped the steps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generator/exchange_tables.h"
#include "generator/log_file.h"
#include "generator/report.h"

namespace generator {

struct ProgramEnv {
  std::string program_dir;  // the log lives in "logs/" below it; ends with "/"
  std::string current_dir;  // the error file lives in "logs/" below it; "" = the process's
  // Where the log goes when "logs/" below `program_dir` cannot take it:
  // a directory of the user's own, ending with "/"; "" for none.
  std::string fallback_log_dir;
  Clock clock = SystemClock;
  std::function<std::unique_ptr<ExchangeTables>()> make_tables;
};

// What the command line gives: the settings, or the failure to log.
struct CommandLine {
  RunSettings settings;
  int error_code = 0;            // 0, 1001 or 1002
  std::string error_description;  // Windows-1250
};

// `args` are the parameters without the program name. Parameters count up
// to the first empty one.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// The start of the XML file's name: "JPKEP", or "JPKEP_" + the sub-directory
// + "_" when there is one.
std::string FilePrefix(const RunSettings& settings);

// One whole run; the exit code: 0 after a run that wrote its file and its
// result file, 1 after a run that logged a failure. A log that could not be
// kept is told in the error file, but the file written stands.
int RunKervil(const std::vector<std::string>& args, const ProgramEnv& env);

}  // namespace generator
