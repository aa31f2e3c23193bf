// End to end on a real terminal: the demo program runs on ncursesw inside a
// detached tmux session of 80x25; keys go in with send-keys and the screen
// comes back as text with capture-pane.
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

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
 public:
  explicit Tmux(const std::string& name)
      : socket_(name + std::to_string(::getpid())),
        dir_(std::filesystem::temp_directory_path() / socket_) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  }
  ~Tmux() {
    run(tmux() + " kill-server 2>/dev/null");
    std::filesystem::remove_all(dir_);
  }
  std::string tmux() const {
    return "tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string();
  }
  void start(int cols, int rows, const std::string& command) {
    run(tmux() + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " '" +
        command + "'");
  }
  void resize(int cols, int rows) {
    run(tmux() + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  void keys(const std::string& keys) { run(tmux() + " send-keys " + keys); }
  std::string screen() { return run(tmux() + " capture-pane -p 2>/dev/null"); }
  // Waits (a bounded number of polls) until the screen shows the text.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_for_file(const std::filesystem::path& p) {
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(p) && std::filesystem::file_size(p) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::filesystem::path dir() const { return dir_; }

 private:
  std::string socket_;
  std::filesystem::path dir_;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Tmux, FormMenuAndQuestionOnTheRealTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("zzscreen");
  const auto out = t.dir() / "result.txt";
  t.start(80, 25, std::string("env LANG=C.UTF-8 ") + ZZ_SCREEN_DEMO + " " + out.string() + "; sleep 30");
  ASSERT_TRUE(t.wait_for("Demo ekranu")) << t.screen();
  std::string s = t.screen();
  EXPECT_NE(s.find("╔"), std::string::npos) << s;
  EXPECT_NE(s.find(" Demo ekranu zazidóv "), std::string::npos) << s;
  EXPECT_NE(s.find("Zażółć gęślą jaźń"), std::string::npos) << s;
  EXPECT_NE(s.find("Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja"), std::string::npos) << s;
  // A window made too small shows the message; grown back, the screen returns.
  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for("Za male okno terminala")) << t.screen();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for("Zażółć gęślą jaźń")) << t.screen();
  // Polish letters typed in UTF-8 reach the field as CP852 bytes (and
  // capitals by its "@!" picture).
  t.keys("-l 'żółw'");
  t.keys("Enter 1234.5 Enter");
  ASSERT_TRUE(t.wait_for(" Wybierz ")) << t.screen();
  s = t.screen();
  EXPECT_NE(s.find("ŻÓŁW"), std::string::npos) << s;
  EXPECT_NE(s.find("1 234.50"), std::string::npos) << s;
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Czy zapisać ?")) << t.screen();
  t.keys("t");
  ASSERT_TRUE(t.wait_for("Wynik: ŻÓŁW 1234.50 2 TAK")) << t.screen();
  t.keys("x");
  ASSERT_TRUE(t.wait_for_file(out));
  EXPECT_EQ(slurp(out), "Wynik: \xBD\xE0\x9DW 1234.50 2 TAK\n");
}

TEST(Tmux, ATooSmallTerminalGetsAMessageNotACrash) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("zzsmall");
  const auto err = t.dir() / "err.txt";
  t.start(60, 20, std::string("env LANG=C.UTF-8 ") + ZZ_SCREEN_DEMO + " 2>" + err.string() +
                      "; echo rc=$? >>" + err.string() + "; sleep 30");
  ASSERT_TRUE(t.wait_for_file(err));
  for (int i = 0; i < 100 && slurp(err).find("rc=") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string text = slurp(err);
  EXPECT_NE(text.find("potrzeba 80x25"), std::string::npos) << text;
  EXPECT_NE(text.find("jest 60x20"), std::string::npos) << text;
  EXPECT_NE(text.find("rc=2"), std::string::npos) << text;
}

}  // namespace
