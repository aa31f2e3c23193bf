#include "generator/program.h"

#include <exception>

#include "core/paths.h"
#include "generator/run_error.h"
#include "generator/tools.h"

namespace generator {

namespace {

// A description quoting table text: its control characters would break
// the log's lines.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return text;
}

// The report run: every step answers and logs its own failure; the run
// stops at the first step that failed and closes what it opened.
void FormCreate(const RunSettings& settings, TLogFile& log, const ProgramEnv& env) {
  std::unique_ptr<ExchangeTables> tables = env.make_tables();
  TRaport_EWP report(log, *tables, settings, FilePrefix(settings), env.clock);
  if (!report.Connect()) return;
  if (report.OpenTables("EP")) {
    if (report.OpenRows()) {
      report.Generate();
      report.CloseRows();
    }
    report.CloseTables();
  }
  report.Disconnect();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  size_t count = 0;
  while (count < args.size() && !args[count].empty()) ++count;
  if (count == 0) {
    cl.error_code = 1001;
    cl.error_description = Win1250("Brak scieżki do katalogu z raportami");
    return cl;
  }
  if (count == 1) {
    cl.error_code = 1002;
    cl.error_description = Win1250("Brak parametru określającego wejściowy standard polskich znaków");
    return cl;
  }
  const std::string& standard = args[1];
  if (standard != "1" && standard != "2" && standard != "3" && standard != "4") {
    cl.error_code = 1002;
    cl.error_description = Win1250("Błędna wartość parametru określającego standard polskich znaków");
    return cl;
  }
  cl.settings.char_standard = standard[0] - '0';
  cl.settings.dbf_dir = core::with_slash(args[0]);
  if (count >= 3) cl.settings.sub_dir = CleanPathPart(args[2]);
  if (count >= 4) cl.settings.report_root = core::with_slash(args[3]);
  return cl;
}

std::string FilePrefix(const RunSettings& settings) {
  return settings.sub_dir.empty() ? std::string("JPKEP") : "JPKEP_" + settings.sub_dir + "_";
}

int RunKervil(const std::vector<std::string>& args, const ProgramEnv& env) {
  TLogFile log(kProgramName, env.program_dir, env.current_dir, env.clock, env.fallback_log_dir);
  log.Log(Win1250("Rozpoczęcie raportowania"), 0, "", false);
  const CommandLine cl = ParseCommandLine(args);
  if (cl.error_code != 0) {
    log.Log(Win1250("Odczytanie parametrów programu"), cl.error_code, cl.error_description, true);
  } else {
    // A failure the steps do not answer for (a field missing from a table,
    // a table of another layout, a character the XML file cannot hold)
    // ends the run here, logged, with the log still saved.
    try {
      FormCreate(cl.settings, log, env);
    } catch (const RunError& e) {
      log.Log("Przerwanie raportowania", 9999,
              OneLine(e.text() + XmlText(e.quoted(), cl.settings.char_standard)), true);
    } catch (const std::exception& e) {
      log.Log("Przerwanie raportowania", 9999, OneLine(e.what()), true);
    }
  }
  // A log that could not be kept is told in the error file; the outcome is
  // whether the run logged a failure, as its file and result file stand.
  log.Save();
  return log.first_error_code() == 0 ? 0 : 1;
}

}  // namespace generator
