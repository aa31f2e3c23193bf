// The STRESS table shared with the real Harbour (its DBFCDX driver, from
// ../shared/tools/harbour): Harbour's programs/stress_peer.prg writes and
// checks it, tests/support/stress_writer.cc is our side. After each run
// Harbour never aborted, nothing logged is lost (stress_writer account), and
// every checker calls the table sound: ours (xbtool check) and Harbour's
// walk and seek of every tag (stress_peer check).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "../support/harbour_peer.h"
#include "../support/require_tool.h"
#include "dbf_test_util.h"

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

// Every checker's word on the table in `dir`, one failure each.
void expect_sound(const std::string& peer, const std::string& dir) {
  const Ran ours = run(bin("xbtool") + " check " + dir + "/STRESS.DBF");
  EXPECT_EQ(ours.code, 0) << ours.out;
  // (Harbour's run-time error log, HB_OUT.LOG, goes to the table's directory.)
  const Ran theirs = run("cd " + dir + " && " + peer + " check " + dir);
  EXPECT_EQ(theirs.code, 0) << theirs.out;
  EXPECT_FALSE(testing_support::harbour_aborted(theirs.out)) << theirs.out;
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

INSTANTIATE_TEST_SUITE_P(Commits, HarbourPeer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Synced" : "Undo"); });

}  // namespace
}  // namespace xbase
