// End to end on a real terminal: the demo program runs on ncursesw inside a
// detached tmux session of 80x25; keys go in with send-keys and the screen
// comes back as text with capture-pane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/tmux_session.h"
#include "../support/require_tool.h"
#include "../support/spawned.h"

namespace {

using tmux_support::have_tmux;
using tmux_support::Tmux;

TEST(Tmux, FormMenuAndQuestionOnTheRealTerminal) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzscreen");
  const auto out = t.dir() / "result.txt";
  t.start(std::string("env LANG=C.UTF-8 ") + ZZ_SCREEN_DEMO + " " + out.string() + "; sleep 30");
  ASSERT_TRUE(t.wait_for("Demo ekranu")) << t.screen();
  std::string s = t.screen();
  EXPECT_NE(s.find("╔"), std::string::npos) << s;
  EXPECT_NE(s.find(" Demo ekranu zazidóv "), std::string::npos) << s;
  EXPECT_NE(s.find("Zażółć gęślą jaźń"), std::string::npos) << s;
  EXPECT_NE(s.find("Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja"), std::string::npos) << s;
  // A window made too small shows the message; grown back, the screen returns.
  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for("Za małe okno terminala: potrzeba 80x25 znaków")) << t.screen();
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
  EXPECT_EQ(t.wait_for_text(out), "Wynik: \xBD\xE0\x9DW 1234.50 2 TAK\n");
}

// Input that ends (a hung-up terminal reads the same way) answers every key
// wait with the close request: the form, the menu and the question leave as
// after Esc and the program ends, instead of waiting on the dead input for
// ever.
TEST(Tmux, InputThatEndsLeavesEveryDialogAsEsc) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzclosed");
  const auto out = t.dir() / "result.txt";
  t.start(std::string("sleep 1 | env LANG=C.UTF-8 ") + ZZ_SCREEN_DEMO + " " + out.string() + "; sleep 30");
  EXPECT_EQ(t.wait_for_text(out), "Wynik:  0.00 0 NIE (Esc)\n");
}

// Long work looks for a key at every step without reading the keyboard
// each time: every key typed meanwhile still arrives, in order, and Esc
// ends the work.
TEST(Tmux, LongWorkSeesEveryKeyTypedAndStopsAtEsc) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzwork");
  const auto out = t.dir() / "result.txt";
  t.start(std::string("env LANG=C.UTF-8 ") + ZZ_SCREEN_DEMO + " --work " + out.string() + "; sleep 30");
  ASSERT_TRUE(t.wait_for("Esc-Przerwanie")) << t.screen();
  t.keys("-l 'ab'");
  ASSERT_TRUE(t.wait_for("Klawisze: ab")) << t.screen();
  t.keys("-l 'xyz'");
  ASSERT_TRUE(t.wait_for("Klawisze: abxyz")) << t.screen();
  t.keys("c Escape");
  EXPECT_EQ(t.wait_for_text(out), "Klawisze: abxyzc\n");
}

TEST(Tmux, ATooSmallTerminalGetsAMessageNotACrash) {
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  Tmux t("zzsmall");
  const auto err = t.dir() / "err.txt";
  t.start(std::string("env LANG=C.UTF-8 ") + ZZ_SCREEN_DEMO + " 2>" + err.string() +
              "; echo rc=$? >>" + err.string() + "; sleep 30",
          60, 20);
  const std::string text = t.wait_for_text(err, "rc=");
  EXPECT_NE(text.find("potrzeba 80x25"), std::string::npos) << text;
  EXPECT_NE(text.find("jest 60x20"), std::string::npos) << text;
  EXPECT_NE(text.find("rc=2"), std::string::npos) << text;
}

// A terminal the program cannot draw on is refused at the start with a
// word, before curses writes anything: a type TERM does not name (or no
// TERM), and a known type that cannot place the cursor (a dumb terminal,
// where the screens would be drawn blind while keys still went into them).
TEST(Terminal, OneThatCannotShowTheScreenIsRefusedWithAWord) {
  struct Case {
    std::vector<std::string> env;  // arguments of env(1) before the program
    const char* said;
  } cases[] = {
      {{"TERM=dumb"}, "Terminal TERM=dumb nie ustawia kursora na ekranie"},
      {{"TERM=zz-no-such-terminal"}, "Nieznany typ terminala: TERM=zz-no-such-terminal."},
      {{"-u", "TERM"}, "Nieznany typ terminala: TERM=(brak)."},
  };
  const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/terminal_refused.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"/usr/bin/env"};
    args.insert(args.end(), c.env.begin(), c.env.end());
    args.push_back("LANG=C.UTF-8");
    args.push_back(ZZ_SCREEN_DEMO);
    args.push_back(out + ".result");
    testing_support::SpawnLog how;
    how.with_errors = true;
    const pid_t pid = testing_support::spawn_logged(args, out, how);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testing_support::wait_ended(pid), 2);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string said = text.str();
    // The message and nothing else: no escape sequence of curses.
    EXPECT_EQ(said.find(c.said), 0u) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  }
}

}  // namespace
