// The start of the generator: its program beside ours, an argument vector
// (no shell between), its current directory where its "logs" directory is,
// and the outcome told to the user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/paths.h"
#include "core/text.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/windows.h"
#include "xveldra/jpk_steps.h"

namespace xveldra {

namespace {

bool read_text(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Runs the program with `argv` in `cwd` and waits; the exit code, or -1
// when it could not be started or did not end normally.
int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 126 || code == 127 ? -1 : code;
}

}  // namespace

std::vector<std::string> runlink_arguments(const std::vector<std::string>& start_array) {
  std::vector<std::string> out = start_array;
  if (out.size() >= 2) out[1] = std::string(core::alltrim(out[1]));
  return out;
}

bool SuiteJpkSteps::JPK_RUNLINK(std::string_view name, const std::vector<std::string>& args) {
  // The generator runs in its own directory: its path is absolute.
  const std::string program = core::absolute_path(
      generator_.empty() ? core::with_slash(core::program_directory()) + core::ascii_lower(name)
                         : generator_);
  if (::access(program.c_str(), X_OK) != 0) {
    xtarnvik::KOM3(ctx_, {"Brak programu " + std::string(name) + ":", program}, 0, 0, 5);
    return false;
  }
  std::vector<std::string> argv = runlink_arguments(args);
  // The directories are path texts of the suite; the generator is given
  // absolute host paths, since it runs in a directory of its own.
  if (argv.size() >= 1) argv[0] = core::absolute_path(xmerlo::host_path(argv[0]));
  // The short name becomes part of the output's path: names on this system
  // are UTF-8, the suite's texts are in its letter standard.
  if (argv.size() >= 3) argv[2] = core::to_utf8(argv[2], suite_.p_pol);
  if (argv.size() >= 4) {
    if (core::alltrim(argv[3]).empty()) {
      xtarnvik::KOM3(ctx_, "Nie okres`lono katalogu pliko`w JPK!", 0, 0, 5);
      return false;
    }
    argv[3] = core::absolute_path(xmerlo::host_path(argv[3]));
  }
  // The generator writes its error file into "logs" of its current
  // directory: it runs in its own directory, where its run log is too.
  // Without that directory a failure could not be told.
  const std::string cwd = core::directory_of(program);
  const std::string logs = cwd + "/logs";
  if (::mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) {
    xtarnvik::KOM3(ctx_, {"Nie mox`na utworzyc` katalogu:", core::from_utf8(logs, suite_.p_pol)}, 0, 0,
                   7);
    return false;
  }
  const std::string err_file = logs + "/" + std::string(name) + ".ERR";
  ::unlink(err_file.c_str());

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx_, "generowanie pliku JPK...");
  const int code = run_and_wait(program, argv, cwd);
  xtarnvik::ZWIN(ctx_, wait);

  if (code == 0) {
    std::string written;
    const std::string rap = (argv.empty() ? std::string() : argv[0]) + "/" + std::string(name) + ".rap";
    if (read_text(rap, written)) {
      const std::vector<std::string> l = lines_of(written);
      const std::string file = l.empty() ? std::string() : l.front();
      // The directory and the file's name on lines of their own (the box
      // shows each whole, however long): the user looks for this file. The
      // path is a host path (UTF-8); the screen shows the suite's letters.
      const size_t slash = file.rfind('/');
      const size_t name = slash == std::string::npos ? 0 : slash + 1;
      xtarnvik::KOM3(ctx_,
                     {"Plik JPK zostal` utworzony:", core::from_utf8(file.substr(0, name), suite_.p_pol),
                      core::from_utf8(file.substr(name), suite_.p_pol)},
                     0, 0, 7);
      return true;
    }
  }
  std::vector<std::string> message = {"Program " + std::string(name) +
                                      " nie utworzyl` pliku JPK."};
  std::string err;
  if (read_text(err_file, err)) {
    // The error file names the run log by its path, which may be longer
    // than a line of the box (the box shows it whole).
    for (const std::string& l : lines_of(err)) {
      message.push_back(core::recode(l, core::CodePage::kCp852, suite_.p_pol));
    }
  } else if (code < 0) {
    message.push_back("Nie mox`na uruchomic` programu: " + program);
  } else {
    message.push_back("Kod zakon`czenia: " + std::to_string(code));
  }
  xtarnvik::KOM3(ctx_, message, 0, 0, 7);
  return false;
}

}  // namespace xveldra
