// End to end: the real zazidov on a demo office in a detached tmux session
// of 80x25 with a server of its own (-L): open the register of the working
// month, add a revenue entry, see the summary panel take it in, delete it,
// see the panel as before, leave the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "../support/register_screens.h"
#include "../support/tmux_session.h"
#include "core/decimal.h"
#include "../support/require_tool.h"
#include "xbase/io/file_lock.h"
#include "xbase/area/work_area.h"

namespace {

namespace fs = std::filesystem;
using namespace tmux_support;

TEST(RegisterEndToEnd, AddAnEntrySeeThePanelDeleteItAndLeave) {
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
  ZZ_REQUIRE_TOOL(testing_support::is_built("zazidov") && testing_support::is_built("zazidov-office"),
                  "zazidov or zazidov-office");
  Tmux t("zzregister");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();

  // Ewidencja / Ewidencja przychodów; the working month.
  ASSERT_TRUE(open_register(t)) << t.screen();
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
  ASSERT_TRUE(leave_browse(t, "Ins-Dodaj")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt");
}

// What a test that drives zazidov and reads its tables with another reader
// needs: tmux, the built programs and python3-dbfread (its interpreter in
// `python`).
#define ZZ_REQUIRE_TABLE_E2E_TOOLS(python)                                                           \
  ZZ_REQUIRE_TOOL(have_tmux(), "tmux");                                                              \
  const std::string python = testing_support::python_importing("dbfread");                          \
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");                                               \
  ZZ_REQUIRE_TOOL(testing_support::is_built("zazidov") && testing_support::is_built("zazidov-office"), \
                  "zazidov or zazidov-office")

// Every record of a table as another DBF reader (dbfread) sees it.
std::string dbf_records(const std::string& python, const fs::path& table) {
  return run(python + " -c \"import dbfread\nfor r in dbfread.DBF('" + table.string() +
             "', load=False, ignore_missing_memofile=True).records: print(list(r.values()))\" 2>&1");
}

// The first line where two listings differ, both versions ("" when equal).
std::string first_difference(const std::string& now, const std::string& before) {
  std::istringstream a(now), b(before);
  std::string la, lb;
  for (;;) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "";
    if (!more_a || !more_b || la != lb) return "now: " + la + "\nbefore: " + lb;
  }
}

// A stop signal while a deduction editor stands open ends the program the
// way a closed terminal does: the editor is left as by Esc, and the entry
// and the period's totals are exactly as they were before it opened, even
// though the period's revenue moved since (the editor spread the deduction
// again over it).
TEST(RegisterEndToEnd, AStopSignalWithADeductionEditorOpenChangesNoTable) {
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TABLE_E2E_TOOLS(python);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    Tmux t("zzsignal");
    const fs::path office = t.dir() / "office";
    const std::string made = run(bin + "/zazidov-office demo " + office.string() + " 2>&1");
    const fs::path zazidov = office / "DANE" / "ZAZIDOV.DBF";
    const fs::path ryczal_s = office / "DANE" / "RYCZAL_S.DBF";
    ASSERT_TRUE(fs::exists(zazidov)) << made;
    {
      // Another station's revenue in every period: an editor opened now
      // spreads its deduction differently.
      auto r = xbase::WorkArea::open(ryczal_s.string());
      ASSERT_TRUE(r.is_ok()) << r.status().to_string();
      xbase::WorkArea& a = **r;
      ASSERT_TRUE(a.go_top().is_ok());
      while (!a.eof()) {
        ASSERT_TRUE(a.rlock().is_ok());
        ASSERT_TRUE(a.set_decimal("PRZYCH_1", a.get_decimal("PRZYCH_1") +
                                                  *core::Decimal::parse("1000.00")).is_ok());
        ASSERT_TRUE(a.unlock_all().is_ok());
        ASSERT_TRUE(a.skip(1).is_ok());
      }
      ASSERT_TRUE(a.close().is_ok());
    }
    const std::string entries = dbf_records(python, zazidov);
    const std::string periods = dbf_records(python, ryczal_s);
    ASSERT_NE(entries.find("ODLICZENIE OD PRZYCHODU"), std::string::npos) << entries;

    const fs::path rc = t.dir() / "rc.txt";
    const fs::path pid = t.dir() / "pid.txt";
    t.start("env LANG=C.UTF-8 sh -c \"echo \\$\\$ >" + pid.string() + "; exec " + bin +
            "/zazidov " + office.string() + "\" 2>" + (t.dir() / "err.txt").string() +
            "; echo $? >" + rc.string() + "; sleep 60");
    ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();
    ASSERT_TRUE(open_register(t)) << t.screen();
    ASSERT_TRUE(t.wait_for("ODLICZENIE OD PRZYCHODU")) << t.screen();
    // The demo month ends with its deductions: the last row is one.
    t.keys("C-NPage");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("zmian")) << t.screen();  // "Czy przeprowadzic` zmiane` pozycji ?"
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Czy odliczenie ZUS")) << t.screen();

    const std::string program = t.wait_for_text(pid);
    ASSERT_EQ(::kill(std::stoi(program), sig), 0);
    EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt") << t.screen();
    EXPECT_EQ(first_difference(dbf_records(python, zazidov), entries), "");
    EXPECT_EQ(first_difference(dbf_records(python, ryczal_s), periods), "");
  }
}

// A station that keeps the register's index locked (stopped in the middle
// of a commit: a paused machine, a laptop asleep) holds the others up
// only while they agree to wait: after a moment the waiting station names
// the table, Esc gives the wait up and the operation that waited writes
// nothing; once the lock is let go the register opens as ever.
TEST(RegisterEndToEnd, AWaitForAStoppedStationIsToldAndEscGivesItUpWritingNothing) {
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TABLE_E2E_TOOLS(python);
  Tmux t("zzlockwait");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  const fs::path zazidov = office / "DANE" / "ZAZIDOV.DBF";
  const fs::path ryczal_s = office / "DANE" / "RYCZAL_S.DBF";
  const std::string entries = dbf_records(python, zazidov);
  const std::string periods = dbf_records(python, ryczal_s);
  // The other station: the register's index locked as a commit locks it.
  const int index = ::open((office / "DANE" / "ZAZIDOV.CDX").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(index, 0);
  auto hold = [&] { return xbase::lock_range(index, xbase::lock_offsets::kIndex, 1, xbase::LockMode::kExclusive); };
  auto let_go = [&] { return xbase::unlock_range(index, xbase::lock_offsets::kIndex, 1); };
  const std::string menu = "Esc-Koniec pracy";
  // Back to the menu: Esc at each wait, Enter at each message; true once
  // the menu's status line is back.
  auto give_up_to_menu = [&] {
    for (int step = 0; step < 8; ++step) {
      if (!t.wait_until([&](const std::string& s) {
            return s.find("jest zaj") != std::string::npos || s.find("Zrezygnowano") != std::string::npos ||
                   s.find(menu) != std::string::npos;
          }))
        return false;
      const std::string s = t.screen();
      if (s.find("jest zaj") != std::string::npos) t.keys("Escape");
      else if (s.find("Zrezygnowano") != std::string::npos) t.keys("Enter");
      else return true;
      // The window or message just answered is gone before the next look.
      if (!t.wait_until([&](const std::string& now) { return now != s; })) return false;
    }
    return false;
  };

  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();
  ASSERT_TRUE(hold().is_ok());
  ASSERT_TRUE(open_register(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("Baza ZAZIDOV jest zaj")) << t.screen();
  EXPECT_NE(t.screen().find("Esc - rezygnacja"), std::string::npos) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Zrezygnowano z czekania")) << t.screen();
  ASSERT_TRUE(give_up_to_menu()) << t.screen();

  // Let go: the register opens. Held again while an entry is added: the
  // wait given up, the entry is not booked.
  ASSERT_TRUE(let_go().is_ok());
  ASSERT_TRUE(open_register(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("Ins-Dodaj")) << t.screen();
  ASSERT_TRUE(t.wait_for("Razem:")) << t.screen();
  ASSERT_TRUE(hold().is_ok());
  t.keys("IC");
  // The add menu, unless the key handler's first look at the register
  // waits already.
  ASSERT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("Wybierz") != std::string::npos || s.find("jest zaj") != std::string::npos;
  })) << t.screen();
  if (t.screen().find("jest zaj") == std::string::npos) t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Baza ZAZIDOV jest zaj")) << t.screen();
  ASSERT_TRUE(give_up_to_menu()) << t.screen();
  ASSERT_TRUE(let_go().is_ok());
  ::close(index);

  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt");
  EXPECT_EQ(first_difference(dbf_records(python, zazidov), entries), "");
  EXPECT_EQ(first_difference(dbf_records(python, ryczal_s), periods), "");
}

// A new entry saved while a stopped station keeps the register's index
// locked: Esc on the wait gives the save up, the user is told that the
// entry was not saved, and the form comes back with what was typed; once
// the lock is let go the same form saves it, once, as typed.
TEST(RegisterEndToEnd, ASaveGivenUpOnAWaitKeepsWhatWasTyped) {
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TABLE_E2E_TOOLS(python);
  Tmux t("zzkeeptyped");
  std::string made;
  const fs::path office = make_demo_office(t, made);
  ASSERT_FALSE(office.empty()) << made;
  const fs::path zazidov = office / "DANE" / "ZAZIDOV.DBF";
  const int index = ::open((office / "DANE" / "ZAZIDOV.CDX").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(index, 0);
  const fs::path rc = t.dir() / "rc.txt";
  start_zazidov(t, office);
  ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();
  ASSERT_TRUE(open_register(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("Razem:")) << t.screen();
  const std::optional<core::Decimal> before = revenue_total(t.screen());
  ASSERT_TRUE(before) << t.screen();
  t.keys("IC");
  ASSERT_TRUE(t.wait_for("Wybierz")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Nowy")) << t.screen();
  t.keys("Enter Enter E2E/8 Enter 777");
  ASSERT_TRUE(t.wait_for("777.00")) << t.screen();

  ASSERT_TRUE(xbase::lock_range(index, xbase::lock_offsets::kIndex, 1, xbase::LockMode::kExclusive).is_ok());
  t.keys("C-w");
  ASSERT_TRUE(t.wait_for("Baza ZAZIDOV jest zaj")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Zrezygnowano z czekania")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Wpis nie został zapisany")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("Nowy") != std::string::npos && s.find("Wpis nie") == std::string::npos;
  })) << t.screen();
  EXPECT_NE(t.screen().find("E2E/8"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("777.00"), std::string::npos) << t.screen();

  ASSERT_TRUE(xbase::unlock_range(index, xbase::lock_offsets::kIndex, 1).is_ok());
  ::close(index);
  t.keys("C-w");
  const core::Decimal expected = *before + *core::Decimal::parse("777.00");
  EXPECT_TRUE(t.wait_until([&](const std::string& s) {
    auto total = revenue_total(s);
    return s.find("Nowy") == std::string::npos && s.find("E2E/8") != std::string::npos && total &&
           *total == expected;
  })) << t.screen();
  ASSERT_TRUE(leave_browse(t, "Ins-Dodaj")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("programem ?")) << t.screen();
  t.keys("t");
  EXPECT_EQ(t.wait_for_text(rc), "0\n") << slurp(t.dir() / "err.txt");
  // Once, live, as typed, as another reader sees it.
  EXPECT_EQ(run(python + " -c \"import dbfread\nprint([r['PRZYCH_3'] for r in dbfread.DBF('" +
                zazidov.string() + "', load=True).records if r['NR_DOW_SPR'].strip() == 'E2E/8'])\" 2>&1"),
            "[777.0]\n");
}

// The demo's working month (PIEKARNIA, plant 1, December 2026) as an
// independent reader sees it: its live entries, the distinct numbers
// among them and its period record's state, as "entries N numbers M
// state S".
std::string month_numbering(const std::string& python, const Tmux& t, const fs::path& dane) {
  const fs::path script = t.dir() / "numbering.py";
  std::ofstream(script) << "import dbfread, sys\n"
                           "d = sys.argv[1]\n"
                           "def ours(r): return r['PRZEDS'].strip() == 'PIEKARNIA' and r['ZAKLAD'] == '1'\n"
                           "lps = [r['LP'] for r in dbfread.DBF(d + '/ZAZIDOV.DBF', load=False, encoding='latin-1')"
                           " if ours(r) and r['DATA_PRZCH'] and r['DATA_PRZCH'].year == 2026"
                           " and r['DATA_PRZCH'].month == 12]\n"
                           "st = [int(r['STATUS']) for r in dbfread.DBF(d + '/RYCZAL_S.DBF', load=False,"
                           " encoding='latin-1') if ours(r) and int(r['ROK']) == 2026 and int(r['MIESIAC']) == 12]\n"
                           "print('entries %d numbers %d state %s' % (len(lps), len(set(lps)), st))\n";
  return run(python + " " + script.string() + " " + dane.string() + " 2>&1");
}

// A renumbering (F7) of a month of tens of thousands of entries cut off by
// a signal: one that asks the program to end lets the renumbering finish,
// every entry numbered once, and the program ends as asked; a kill leaves
// the numbers part old, part new, and then the month says so to the next
// station that opens it, whose F7 makes the numbering whole again.
TEST(RegisterEndToEnd, ARenumberingCutOffBySignalIsWholeOrToldToTheNextStation) {
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TABLE_E2E_TOOLS(python);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    Tmux t("zzrenumber");
    std::string made;
    const fs::path office = make_demo_office(t, made);
    ASSERT_FALSE(office.empty()) << made;
    const fs::path dane = office / "DANE";
    made = run(python + " '" ZZ_SOURCE_DIR "/tests/support/big_month.py' " + bin + "/xbtool " + dane.string() +
               " PIEKARNIA 1 2026 12 50000 2>&1");
    ASSERT_EQ(made, "");
    const fs::path rc = t.dir() / "rc.txt";
    const fs::path pid = t.dir() / "pid.txt";
    t.start("env LANG=C.UTF-8 sh -c \"echo \\$\\$ >" + pid.string() + "; exec " + bin + "/zazidov " +
            office.string() + "\" 2>" + (t.dir() / "err.txt").string() + "; echo $? >" + rc.string() +
            "; sleep 60");
    ASSERT_TRUE(t.wait_for("Firma:")) << t.screen();
    ASSERT_TRUE(open_register(t)) << t.screen();
    ASSERT_TRUE(t.wait_for("Ins-Dodaj")) << t.screen();
    t.keys("F7");
    ASSERT_TRUE(t.wait_for("Nr pocz")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Esc-Przerwanie")) << t.screen();  // the numbering runs
    ASSERT_EQ(::kill(std::stoi(t.wait_for_text(pid)), sig), 0);
    const std::string ended = t.wait_for_text(rc);
    const std::string after = month_numbering(python, t, dane);
    const std::string whole = "entries 50005 numbers 50005 state [0]\n";
    if (sig != SIGKILL) {
      EXPECT_EQ(ended, "0\n") << slurp(t.dir() / "err.txt");
      EXPECT_EQ(after, whole);
      continue;
    }
    EXPECT_EQ(ended, "137\n");
    if (after == whole) continue;  // the kill came after the last numbers
    // Numbers part old, part new: the mark says so.
    EXPECT_NE(after.find("state [1]"), std::string::npos) << after;
    Tmux next("zzrenumbernext");
    start_zazidov(next, office);
    ASSERT_TRUE(next.wait_for("Firma:")) << next.screen();
    ASSERT_TRUE(open_register(next)) << next.screen();
    ASSERT_TRUE(next.wait_for("Przenumerowanie zapis")) << next.screen();
    EXPECT_NE(next.screen().find("(F7)"), std::string::npos) << next.screen();
    next.keys("Enter");  // yes
    ASSERT_TRUE(next.wait_for("Nr pocz")) << next.screen();
    next.keys("Enter");
    ASSERT_TRUE(next.wait_until([](const std::string& s) {
      return s.find("Ins-Dodaj") != std::string::npos && s.find("przenumerowanie danych") == std::string::npos;
    })) << next.screen();
    ASSERT_TRUE(leave_browse(next, "Ins-Dodaj")) << next.screen();
    next.keys("Escape");
    ASSERT_TRUE(next.wait_for("programem ?")) << next.screen();
    next.keys("t");
    EXPECT_EQ(next.wait_for_text(next.dir() / "rc.txt"), "0\n");
    EXPECT_EQ(month_numbering(python, t, dane), whole);
  }
}

}  // namespace
