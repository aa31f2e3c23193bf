// The start of the generator: its program beside ours, an argument vector
// (no shell between), the JPK work directory as its current directory (its
// error file goes to "logs" there, with its output), and the outcome told
// to the user from the files the run wrote.
#include <fcntl.h>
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

// Runs the program with `argv` in `cwd` and waits, its standard output and
// error into `output` (a descriptor), its input empty: nothing of it reaches
// the screen. The exit code, or -1 when it could not be started or did not
// end normally.
int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, int output) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) ::_exit(126);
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

// Which file a path names now, to tell a file this run wrote from the one
// an earlier run left: the generator replaces its result file by a new one.
struct FileMark {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool operator==(const FileMark& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileMark mark_of(const std::string& path) {
  FileMark m;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return m;
  m.exists = true;
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.mtime = st.st_mtim;
  return m;
}

// What the generator said (its output, in `out_file`) named in the message
// when it said anything.
void tell_output(std::vector<std::string>& message, const std::string& output, const std::string& out_file,
                 core::CodePage cp) {
  if (output.empty()) return;
  message.push_back("Komunikaty programu w pliku:");
  message.push_back(core::from_utf8(out_file, cp));
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> runlink_arguments(const std::vector<std::string>& start_array) {
  std::vector<std::string> out = start_array;
  if (out.size() >= 2) out[1] = std::string(core::alltrim(out[1]));
  return out;
}

bool SuiteJpkSteps::JPK_RUNLINK(std::string_view name, const std::vector<std::string>& args) {
  // The generator is started by its absolute path (it runs in another directory).
  const std::string program = core::absolute_path(
      generator_.empty() ? core::with_slash(core::program_directory()) + core::ascii_lower(name)
                         : generator_);
  if (::access(program.c_str(), X_OK) != 0) {
    xtarnvik::KOM3(ctx_, {"Brak programu " + std::string(name) + ":", program}, 0, 0, 5);
    return false;
  }
  std::vector<std::string> argv = runlink_arguments(args);
  // The directories are path texts of the suite; the generator is given
  // absolute host paths, since it runs in another directory.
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
  // The generator runs in the JPK work directory, where the office's user
  // can write: its error file goes to "logs" there. Its output goes to a
  // file beside that, never over the screen.
  const std::string cwd =
      argv.empty() ? core::directory_of(program) : core::absolute_path(argv[0]);
  const std::string logs = cwd + "/logs";
  if (::mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) {
    xtarnvik::KOM3(ctx_, {"Nie mox`na utworzyc` katalogu:", core::from_utf8(logs, suite_.p_pol)}, 0, 0,
                   7);
    return false;
  }
  const std::string err_file = logs + "/" + std::string(name) + ".ERR";
  ::unlink(err_file.c_str());
  const std::string out_file = logs + "/" + std::string(name) + ".out";
  ::unlink(out_file.c_str());
  const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    xtarnvik::KOM3(ctx_, {"Nie mox`na utworzyc` pliku:", core::from_utf8(out_file, suite_.p_pol)}, 0, 0, 7);
    return false;
  }
  const std::string rap = cwd + "/" + std::string(name) + ".rap";
  const FileMark rap_before = mark_of(rap);

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx_, "generowanie pliku JPK...");
  const int code = run_and_wait(program, argv, cwd, out);
  ::close(out);
  xtarnvik::ZWIN(ctx_, wait);

  std::string err;
  const bool reported = read_text(err_file, err);
  std::string output;
  if (!read_text(out_file, output) || output.empty()) {
    ::unlink(out_file.c_str());
    output.clear();
  }
  // The outcome is what the run wrote: a result file of this run naming
  // a file that is there is a file made, whatever else went wrong (a run
  // log that could not be kept is told beside it).
  std::string written;
  const FileMark rap_after = mark_of(rap);
  if (rap_after.exists && !(rap_after == rap_before) && read_text(rap, written)) {
    const std::vector<std::string> l = lines_of(written);
    const std::string file = l.empty() ? std::string() : l.front();
    if (!file.empty() && is_regular_file(file)) {
      // The directory and the file's name on lines of their own (the box
      // shows each whole, however long): the user looks for this file. The
      // path is a host path (UTF-8); the screen shows the suite's letters.
      const size_t slash = file.rfind('/');
      const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
      std::vector<std::string> message = {"Plik JPK zostal` utworzony:",
                                          core::from_utf8(file.substr(0, name_at), suite_.p_pol),
                                          core::from_utf8(file.substr(name_at), suite_.p_pol)};
      if (reported) {
        message.emplace_back();
        for (const std::string& line : lines_of(err)) {
          message.push_back(core::recode(line, core::CodePage::kCp852, suite_.p_pol));
        }
      }
      tell_output(message, output, out_file, suite_.p_pol);
      xtarnvik::KOM3(ctx_, message, 0, 0, 7);
      return true;
    }
  }
  std::vector<std::string> message = {"Program " + std::string(name) +
                                      " nie utworzyl` pliku JPK."};
  if (reported) {
    // The error file names the run log by its path, which may be longer
    // than a line of the box (the box shows it whole).
    for (const std::string& l : lines_of(err)) {
      message.push_back(core::recode(l, core::CodePage::kCp852, suite_.p_pol));
    }
  } else if (code < 0) {
    message.push_back("Nie mox`na uruchomic` programu: " + core::from_utf8(program, suite_.p_pol));
  } else {
    message.push_back("Kod zakon`czenia: " + std::to_string(code));
  }
  tell_output(message, output, out_file, suite_.p_pol);
  xtarnvik::KOM3(ctx_, message, 0, 0, 7);
  return false;
}

}  // namespace xveldra
