// The STRESS table shared with the real Harbour (its DBFCDX driver, from
// ../shared/tools/harbour): Harbour's programs/stress_peer.prg writes and
// checks it, tests/support/stress_writer.cc is our side. After each run
// Harbour never aborted, nothing logged is lost (stress_writer account), and
// every checker calls the table sound: ours (xbtool check) and Harbour's
// walk and seek of every tag (stress_peer check). And a Harbour writer alone
// runs its full time on a table whose index one of ours wrote.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../support/harbour_peer.h"
#include "../support/require_tool.h"
#include "../support/spawned.h"
#include "cdx_test_util.h"
#include "dbf_test_util.h"
#include "xbase/format/cdx_format.h"

namespace xbase {
namespace {

using testing::ScratchDir;

std::string bin(const std::string& name) { return std::string(ZZ_BIN_DIR) + "/" + name; }

struct Ran {
  int code = -1;
  std::string out;
};

Ran run(const std::string& cmd) {
  Ran r;
  int status = 0;
  r.out = testing::run_capture(cmd + " 2>&1", &status);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Every checker's word on the table in `dir`, one failure each; the log
// accounting only where the directory's logs hold every record's history.
void expect_sound(const std::string& peer, const std::string& dir, bool logged = true) {
  const Ran ours = run(bin("xbtool") + " check " + dir + "/STRESS.DBF");
  EXPECT_EQ(ours.code, 0) << ours.out;
  // (Harbour's run-time error log, HB_OUT.LOG, goes to the table's directory.)
  const Ran theirs = run("cd " + dir + " && " + peer + " check " + dir);
  EXPECT_EQ(theirs.code, 0) << theirs.out;
  EXPECT_FALSE(testing_support::harbour_aborted(theirs.out)) << theirs.out;
  if (!logged) return;
  const Ran account = run(bin("stress_writer") + " account " + dir);
  EXPECT_EQ(account.code, 0) << account.out;
}

class HarbourPeer : public ::testing::TestWithParam<bool> {};

// One Harbour writer and one of ours appending and updating a table made
// from empty, at once.
TEST_P(HarbourPeer, OursAndHarboursWriterFillATableFromEmpty) {
  ZZ_REQUIRE_TOOL(testing_support::have_harbour(), "Harbour (hbmk2)");
  const std::string peer = testing_support::harbour_program("stress_peer");
  ASSERT_FALSE(peer.empty()) << "stress_peer.prg did not compile";
  ScratchDir dir;
  const std::string& d = dir.path();
  ASSERT_EQ(run(bin("stress_writer") + " create " + d).code, 0);
  const std::string synced = GetParam() ? " --synced" : "";
  const Ran both = run("(cd " + d + " && " + peer + " write " + d + " 1 4 >" + d + "/H.OUT 2>&1; echo $? >" + d + "/H.RC) & " +
                       bin("stress_writer") + " write " + d + " 2 4 --seed 11" + synced + "; rc=$?; wait; exit $rc");
  EXPECT_EQ(both.code, 0) << both.out;
  const std::string harbour = testing::read_file(d + "/H.OUT");
  EXPECT_EQ(testing::read_file(d + "/H.RC"), "0\n") << harbour;
  EXPECT_FALSE(testing_support::harbour_aborted(harbour)) << harbour;
  expect_sound(peer, d);
}

// A program started in `dir` with its standard output and error added to
// `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& log, const std::string& dir) {
  return testing_support::spawn_logged(args, log, {.append = true, .with_errors = true, .dir = dir});
}

int ended(pid_t pid) { return testing_support::wait_ended(pid); }

// A Harbour writer works while our writers, one after another, are killed
// (SIGKILL) at moments drawn from a fixed seed, the next station of ours
// recovering what each dead one left before Harbour goes on (Harbour is
// stopped for the kill: a writer killed between two page writes of its
// commit leaves a tree that Harbour's descent refuses until a station of
// ours has put it back, a window no xBase writer can close; the sweep in
// sweeps/harbour_share_sweep.py measures it), and then the next writer;
// once Harbour is done, the next station opens the table once more.
// Nothing is refused, Harbour never stops, nothing logged is lost, and
// every checker calls the table sound.
TEST_P(HarbourPeer, OurWritersKilledWhileHarbourWritesLeaveItSound) {
  ZZ_REQUIRE_TOOL(testing_support::have_harbour(), "Harbour (hbmk2)");
  const std::string peer = testing_support::harbour_program("stress_peer");
  ASSERT_FALSE(peer.empty()) << "stress_peer.prg did not compile";
  std::mt19937 rng(GetParam() ? 2027 : 2026);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    const std::string& d = dir.path();
    ASSERT_EQ(run(bin("stress_writer") + " create " + d).code, 0);
    const pid_t harbour = spawn({peer, "write", d, "1", "3"}, d + "/H.OUT", d);
    ASSERT_GT(harbour, 0);
    for (int life = 2; life < 6; ++life) {
      std::vector<std::string> args{bin("stress_writer"), "write", d, std::to_string(life), "0", "--seed",
                                    std::to_string(rng())};
      if (GetParam()) args.push_back("--synced");
      const pid_t ours = spawn(args, d + "/W.OUT", d);
      ASSERT_GT(ours, 0);
      ::usleep(50000 + rng() % 400000);
      ::kill(harbour, SIGSTOP);
      ::kill(ours, SIGKILL);
      const int end = ended(ours);
      EXPECT_EQ(end, -SIGKILL) << "our writer ended by itself: " << testing::read_file(d + "/W.OUT");
      std::vector<std::string> open{bin("stress_writer"), "open", d};
      if (GetParam()) open.push_back("--synced");
      const pid_t next = spawn(open, d + "/O.OUT", d);
      ASSERT_GT(next, 0);
      // Harbour stopped inside its own commit holds the index lock: then
      // ours was not writing pages when it died, and Harbour goes on first.
      int status = 0;
      for (int i = 0; i < 200 && ::waitpid(next, &status, WNOHANG) == 0; ++i) ::usleep(10000);
      ::kill(harbour, SIGCONT);
      const int opened = ::waitpid(next, &status, WNOHANG) == next ? status : (::waitpid(next, &status, 0), status);
      EXPECT_TRUE(WIFEXITED(opened) && WEXITSTATUS(opened) == 0) << testing::read_file(d + "/O.OUT");
    }
    const int h = ended(harbour);
    const std::string harbour_out = testing::read_file(d + "/H.OUT");
    EXPECT_EQ(h, 0) << harbour_out;
    EXPECT_FALSE(testing_support::harbour_aborted(harbour_out)) << harbour_out;
    const Ran next = run(bin("stress_writer") + " open " + d + (GetParam() ? " --synced" : ""));
    EXPECT_EQ(next.code, 0) << next.out;
    expect_sound(peer, d);
  }
}

INSTANTIATE_TEST_SUITE_P(Commits, HarbourPeer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Synced" : "Undo"); });

// What one of ours does to the table in a directory before Harbour writes
// it: a shell command given the directory.
struct Touch {
  const char* name;
  std::string (*command)(const std::string& dir);
  bool logged;  // made from empty here: the logs hold every record's history
};

std::string copy_small_leaves(const std::string& dir) {
  return "cp " + testing::fixture("harbour-dbfcdx-small-leaves") + "/STRESS.* " + dir + " && chmod u+w " + dir + "/*";
}

const Touch kTouches[] = {
    {"SmallLeavesReindexed",
     [](const std::string& d) { return copy_small_leaves(d) + " && " + bin("xbtool") + " reindex " + d + "/STRESS.DBF"; },
     false},
    {"SmallLeavesWrittenByOurs",
     [](const std::string& d) {
       return copy_small_leaves(d) + " && " + bin("stress_writer") + " write " + d + " 2 0 --ops 60 --seed 7";
     },
     false},
    {"BuiltFromEmptyByOurs",
     [](const std::string& d) {
       return bin("stress_writer") + " create " + d + " && " + bin("stress_writer") + " write " + d +
              " 2 0 --ops 300 --seed 7";
     },
     true},
};

void PrintTo(const Touch& t, std::ostream* os) { *os << t.name; }

class HarbourAfterOurs : public ::testing::TestWithParam<Touch> {};

// The table of ../shared/reference/xbase-fixtures/harbour-dbfcdx-small-leaves,
// whose index an earlier build wrote with leaves DBFCDX aborted on, after our
// xbtool reindex made it anew or our writer changed it (60 changes reach
// every leaf of so small a table: a leaf is packed anew when it is written);
// and a table our writer made from empty. Every leaf then packs its entries
// as wide as DBFCDX would, and one Harbour writer alone runs its full time
// on it and leaves it sound.
TEST_P(HarbourAfterOurs, HarbourWritesItsFullTime) {
  ZZ_REQUIRE_TOOL(testing_support::have_harbour(), "Harbour (hbmk2)");
  const std::string peer = testing_support::harbour_program("stress_peer");
  ASSERT_FALSE(peer.empty()) << "stress_peer.prg did not compile";
  ScratchDir dir;
  const std::string& d = dir.path();
  const Ran touched = run(GetParam().command(d));
  ASSERT_EQ(touched.code, 0) << touched.out;
  for (const testing::LeafPage& leaf : testing::leaf_pages(testing::read_file(d + "/STRESS.CDX"))) {
    EXPECT_GE(leaf.bytes[cdx::kLeafInfoBytesAt], cdx::kLeafMinInfoBytes)
        << "leaf " << leaf.offset << " is packed narrower than DBFCDX packs it";
  }
  const Ran harbour = run("cd " + d + " && " + peer + " write " + d + " 1 3");
  EXPECT_EQ(harbour.code, 0) << harbour.out;
  EXPECT_FALSE(testing_support::harbour_aborted(harbour.out)) << harbour.out;
  expect_sound(peer, d, GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Tables, HarbourAfterOurs, ::testing::ValuesIn(kTouches),
                         [](const ::testing::TestParamInfo<Touch>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace xbase
