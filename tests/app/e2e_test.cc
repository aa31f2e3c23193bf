// End to end: the real zazidov on a demo office made by the office tool,
// on ncursesw inside a detached tmux session of 80x25. Each test has a tmux
// server of its own (-L) and waits for what the screen must show, so that
// tests running side by side do not disturb each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// Polls up to about 60 seconds: a loaded machine running every test at
// once may be slow, a working program answers well within it.
constexpr int kPolls = 1200;
constexpr auto kPoll = std::chrono::milliseconds(50);

class Tmux {
 public:
  explicit Tmux(const std::string& name)
      : socket_(name + "_" + std::to_string(::getpid())),
        dir_(fs::temp_directory_path() / ("zz_" + socket_)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  }
  ~Tmux() {
    run(tmux() + " kill-server 2>/dev/null");
    fs::remove_all(dir_);
  }
  std::string tmux() const { return "tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string(); }
  void start(const std::string& command) {
    run(tmux() + " new-session -d -x 80 -y 25 '" + command + "'");
  }
  void keys(const std::string& keys) { run(tmux() + " send-keys " + keys); }
  std::string screen() { return run(tmux() + " capture-pane -p 2>/dev/null"); }
  bool wait_for(const std::string& text) {
    for (int i = 0; i < kPolls; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(kPoll);
    }
    return false;
  }
  // Waits until the file holds a whole line.
  std::string wait_for_line(const fs::path& p) {
    for (int i = 0; i < kPolls; ++i) {
      const std::string s = slurp(p);
      if (!s.empty() && s.back() == '\n') return s;
      std::this_thread::sleep_for(kPoll);
    }
    return slurp(p);
  }
  const fs::path& dir() const { return dir_; }

 private:
  std::string socket_;
  fs::path dir_;
};

TEST(Zazidov, StartsOnTheDemoOfficeChoosesAnEnterpriseAndLeaves) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("zzapp");
  const fs::path office = t.dir() / "office";
  const std::string made = run(std::string(ZZ_BIN_DIR) + "/zazidov-office demo " + office.string() + " 2>&1");
  ASSERT_TRUE(fs::exists(office / "DANE" / "ZAZIDOV.DBF")) << made;

  const fs::path rc = t.dir() / "rc.txt";
  t.start("env LANG=C.UTF-8 " + std::string(ZZ_BIN_DIR) + "/zazidov " + office.string() + " 2>" +
          (t.dir() / "err.txt").string() + "; echo $? >" + rc.string() + "; sleep 60");
  ASSERT_TRUE(t.wait_for("Firma:  PIEKARNIA")) << t.screen();
  std::string s = t.screen();
  EXPECT_NE(s.find("System VELDRA - program ZAZIDÓV"), std::string::npos) << s;
  EXPECT_NE(s.find("Ewidencja"), std::string::npos) << s;
  EXPECT_NE(s.find("Zakład: 1  Piekarnia - Marszałkowska"), std::string::npos) << s;
  EXPECT_NE(s.find("Data:   14.12.2026"), std::string::npos) << s;

  // Ustawienia / Zmiana firmy i zakładu, by their first letters.
  t.keys("U");
  ASSERT_TRUE(t.wait_for("Zmiana firmy i zakładu")) << t.screen();
  t.keys("Z");
  ASSERT_TRUE(t.wait_for("Wybór firmy")) << t.screen();
  EXPECT_NE(t.screen().find("AUTO-SERWIS"), std::string::npos);
  t.keys("Down Down Enter");
  ASSERT_TRUE(t.wait_for("Wybór zakładu")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Firma:  WARSZTAT")) << t.screen();
  EXPECT_NE(t.screen().find("Zakład: 2  Stacja kontroli - Pruszcz Gdański"), std::string::npos) << t.screen();

  // Leaving: Esc on the menu bar, then yes.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Czy zakończyć pracę z programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_line(rc), "0\n") << slurp(t.dir() / "err.txt");
}

}  // namespace
