// End-to-end helpers: a program on a real terminal (ncursesw) inside a
// detached tmux session. Each session has a tmux server of its own (-L) and
// a scratch directory, so tests running side by side do not disturb each
// other; keys go in with send-keys and the screen comes back as text with
// capture-pane. Every wait is a bounded number of polls (about 60 seconds
// at most: a loaded machine running every test at once may be slow, a
// working program answers well within it) and ends as soon as what it waits
// for is there, so no test depends on how fast the machine is.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "require_tool.h"

namespace tmux_support {

// The standard output of a shell command.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// A file's whole text ("" when it cannot be read).
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool have_tmux() { return testing_support::on_path("tmux"); }

inline constexpr int kPolls = 1200;
inline constexpr auto kPoll = std::chrono::milliseconds(50);

// Polls `done` until it holds, at most kPolls times; true when it held.
template <typename Done>
bool poll(Done done) {
  for (int i = 0; i < kPolls; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

class Tmux {
 public:
  // `name` tells the tests' servers apart; the process id is added.
  explicit Tmux(const std::string& name)
      : socket_(name + "_" + std::to_string(::getpid())),
        dir_(std::filesystem::temp_directory_path() / ("zz_" + socket_)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    // A program inside tmux writes its sanitizer reports where no one reads
    // them: the sanitizer pass leaves these tests out, and says so here
    // when its list misses one.
    if (std::getenv("ZZ_SANITIZER_PASS") != nullptr)
      ADD_FAILURE() << "drives tmux: leave it out of scripts/sanitize.sh's run";
  }
  ~Tmux() {
    run(tmux() + " kill-server 2>/dev/null");
    std::filesystem::remove_all(dir_);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The tmux command line of this session's server.
  std::string tmux() const { return "tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string(); }
  // Starts `command` (a shell command line without single quotes) in a
  // window of cols x rows.
  void start(const std::string& command, int cols = 80, int rows = 25) {
    run(tmux() + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
        " '" + command + "'");
  }
  void resize(int cols, int rows) {
    run(tmux() + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // Keys in send-keys notation ("Enter", "C-w", "-l 'text'").
  void keys(const std::string& keys) { run(tmux() + " send-keys " + keys); }
  std::string screen() { return run(tmux() + " capture-pane -p 2>/dev/null"); }

  bool wait_for(const std::string& text) {
    return poll([&] { return screen().find(text) != std::string::npos; });
  }
  // Waits until `pred` holds for the screen's text.
  template <typename Pred>
  bool wait_until(Pred pred) {
    return poll([&] { return pred(screen()); });
  }
  // Waits until the file holds `text` (by default: a whole line); returns
  // what the file holds then.
  std::string wait_for_text(const std::filesystem::path& p, const std::string& text = "\n") {
    poll([&] { return slurp(p).find(text) != std::string::npos; });
    return slurp(p);
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::string socket_;
  std::filesystem::path dir_;
};

#ifdef ZZ_BIN_DIR
// A demo office made by the real office tool in the session's directory
// (`where` below it; the tool, started there, is given `where` itself when
// `relative`): its path, or an empty path with what the tool said in `said`.
inline std::filesystem::path make_demo_office(const Tmux& t, std::string& said,
                                              const std::filesystem::path& where = "office",
                                              bool relative = false) {
  const std::filesystem::path office = t.dir() / where;
  said = run("cd '" + t.dir().string() + "' && " + std::string(ZZ_BIN_DIR) +
             "/zazidov-office demo '" + (relative ? where : office).string() + "' 2>&1");
  return std::filesystem::exists(office / "DANE" / "ZAZIDOV.DBF") ? office : std::filesystem::path();
}

// Copies of the built programs in the session's directory "bin", for a
// test whose programs write beside themselves (kervil keeps its run log
// there): the test's runs stay out of the log a user reads beside the
// programs. The directory, or an empty path when a copy failed.
inline std::filesystem::path copy_programs(const Tmux& t, std::initializer_list<const char*> names) {
  const std::filesystem::path bin = t.dir() / "bin";
  std::error_code ec;
  std::filesystem::create_directories(bin, ec);
  for (const char* name : names) {
    std::filesystem::copy_file(std::filesystem::path(ZZ_BIN_DIR) / name, bin / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return {};
  }
  return bin;
}

// Starts zazidov (the built one, or the one in `bin`) in the session's
// directory on `office` (a relative path is taken from there): its
// standard error goes to err.txt and its exit code to rc.txt in that
// directory.
inline void start_zazidov(Tmux& t, const std::filesystem::path& office,
                          const std::filesystem::path& bin = ZZ_BIN_DIR) {
  t.start("cd \"" + t.dir().string() + "\" && env LANG=C.UTF-8 \"" + (bin / "zazidov").string() +
          "\" \"" + office.string() + "\" 2>" + (t.dir() / "err.txt").string() + "; echo $? >" +
          (t.dir() / "rc.txt").string() + "; sleep 60");
}
#endif

}  // namespace tmux_support
