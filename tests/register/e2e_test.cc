// End to end: the real zazidov on a demo office in a detached tmux session
// of 80x25 with a server of its own (-L): open the register of the working
// month, add a revenue entry, see the summary panel take it in, delete it,
// see the panel as before, leave the program.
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

#include "core/decimal.h"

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

// Bounded polling: about 60 seconds at most.
constexpr int kPolls = 1200;
constexpr auto kPoll = std::chrono::milliseconds(50);

class Tmux {
 public:
  Tmux() : socket_("zzregister_" + std::to_string(::getpid())),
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
  // Waits until `pred` holds for the screen.
  template <typename Pred>
  bool wait_until(Pred pred) {
    for (int i = 0; i < kPolls; ++i) {
      if (pred(screen())) return true;
      std::this_thread::sleep_for(kPoll);
    }
    return false;
  }
  const fs::path& dir() const { return dir_; }

 private:
  std::string socket_;
  fs::path dir_;
};

// The revenue total of the summary panel ("Razem:" line), or nullopt.
std::optional<core::Decimal> revenue_total(const std::string& screen) {
  const size_t at = screen.find("Razem:");
  if (at == std::string::npos) return std::nullopt;
  std::string digits;
  for (size_t i = at + 6; i < screen.size() && screen[i] != '\n'; ++i) {
    const char c = screen[i];
    if (c == ' ' && !digits.empty() && digits.find('.') != std::string::npos) break;
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits += c;
  }
  return core::Decimal::parse(digits);
}

TEST(RegisterEndToEnd, AddAnEntrySeeThePanelDeleteItAndLeave) {
  const std::string bin = ZZ_BIN_DIR;
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  if (!fs::exists(bin + "/zazidov") || !fs::exists(bin + "/zazidov-office"))
    GTEST_SKIP() << "zazidov is not built";
  Tmux t;
  const fs::path office = t.dir() / "office";
  const std::string made = run(bin + "/zazidov-office demo " + office.string() + " 2>&1");
  ASSERT_TRUE(fs::exists(office / "DANE" / "ZAZIDOV.DBF")) << made;
  const fs::path rc = t.dir() / "rc.txt";
  t.start("env LANG=C.UTF-8 " + bin + "/zazidov " + office.string() + " 2>" +
          (t.dir() / "err.txt").string() + "; echo $? >" + rc.string() + "; sleep 60");
  ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();

  // Ewidencja / Ewidencja przychodów; the working month.
  t.keys("E");
  ASSERT_TRUE(t.wait_for("Ewidencja przychod")) << t.screen();
  t.keys("E");
  ASSERT_TRUE(t.wait_for("Wybierz miesi")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Ins-Dodaj")) << t.screen();
  ASSERT_TRUE(t.wait_for("Razem:")) << t.screen();
  const std::optional<core::Decimal> before = revenue_total(t.screen());
  ASSERT_TRUE(before) << t.screen();

  // Ins, "Przychód", entry date and day as offered, a document number and
  // 500.00 in the first rate column; Ctrl+W accepts.
  t.keys("IC");
  ASSERT_TRUE(t.wait_for("Wybierz")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Nowy")) << t.screen();
  t.keys("Enter Enter E2E/1 Enter 500 C-w");
  ASSERT_TRUE(t.wait_for("E2E/1")) << t.screen();
  const core::Decimal expected = *before + *core::Decimal::parse("500.00");
  EXPECT_TRUE(t.wait_until([&](const std::string& s) {
    auto total = revenue_total(s);
    return s.find("Nowy") == std::string::npos && total && *total == expected;
  })) << t.screen();

  // Delete it: the browse stands on the new entry.
  t.keys("DC");
  ASSERT_TRUE(t.wait_for("pozycje ?")) << t.screen();
  t.keys("t");
  EXPECT_TRUE(t.wait_until([&](const std::string& s) {
    auto total = revenue_total(s);
    return s.find("E2E/1") == std::string::npos && total && *total == *before;
  })) << t.screen();

  // Leave the browse (the question, if asked, answered no) and the program.
  t.keys("Escape");
  EXPECT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("przegl") != std::string::npos || s.find("Ins-Dodaj") == std::string::npos;
  })) << t.screen();
  if (t.screen().find("przegl") != std::string::npos) t.keys("Enter");
  ASSERT_TRUE(t.wait_until([](const std::string& s) { return s.find("Ins-Dodaj") == std::string::npos; }))
      << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("programem ?")) << t.screen();
  t.keys("t");
  for (int i = 0; i < kPolls && slurp(rc).empty(); ++i) std::this_thread::sleep_for(kPoll);
  EXPECT_EQ(slurp(rc), "0\n") << slurp(t.dir() / "err.txt");
}

}  // namespace
