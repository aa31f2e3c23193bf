// Appending to a shared indexed table: the new record reaches the files
// with its first commit (record, count and keys together), and until then
// its station holds the append lock. Another process appends as soon as
// that commit is made; before it, its append is refused after a short
// wait; a kill in between leaves the table and its tags as they were.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../support/fault_env.h"
#include "../support/second_process.h"
#include "dbf_test_util.h"
#include "xbase/io/env.h"
#include "xbase/area/work_area.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::FaultEnv;
using testing_support::Link;
using testing_support::SecondProcess;

// A table of 3 records with a tag on K (keys "R1".."R3").
void make_table(const std::string& path, const CommitOptions& commits = {}) {
  ASSERT_TRUE(testing::make_keyed_table(path, 3, commits).is_ok());
}

// Another station: appends a record with key "OTHER" (and a memo text),
// commits it when `commit_first`, tells the parent and waits for its byte:
// then commits (when not done yet) and closes.
std::function<int(Link&)> appender(const std::string& path, bool commit_first, const OpenOptions& options = {}) {
  return [path, commit_first, options](Link& parent) {
    auto wa = WorkArea::open(path, options);
    if (!wa.is_ok()) return 10;
    WorkArea& t = *wa.value();
    if (!t.append_blank().is_ok()) return 11;
    if (!t.set_char("K", "OTHER").is_ok() || !t.set_char("M", "memo of OTHER").is_ok()) return 12;
    if (commit_first && !t.commit().is_ok()) return 13;
    if (!parent.signal() || !parent.await()) return 14;
    if (!t.commit().is_ok() || !t.unlock_all().is_ok() || !t.close().is_ok()) return 15;
    return 0;
  };
}

// The record number of `key` in the controlling order, found by a seek (0
// when missing); the other station's record must carry its memo text.
uint32_t where(WorkArea& t, const std::string& key) {
  auto f = t.seek(Value(key));
  EXPECT_TRUE(f.is_ok());
  if (!f.is_ok() || !f.value()) return 0;
  if (key == "OTHER") {
    EXPECT_EQ(t.get("M").value().as_char(), "memo of OTHER");
  }
  return t.recno();
}

class AppendModes : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Commits, AppendModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Synced" : "Plain"; });

TEST_P(AppendModes, AnotherProcessAppendsWhileACommittedNewRecordStaysLocked) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  std::string path = dir.file("APP.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, shared.commits));
  SecondProcess other(appender(path, true, shared));
  ASSERT_TRUE(other.await());
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  // The other station's record is in the table, keys and all, and still
  // locked by it.
  ASSERT_TRUE(t.set_order("K").is_ok());
  EXPECT_EQ(where(t, "OTHER"), 4u);
  EXPECT_EQ(t.rlock(4).code(), core::Status::Code::kLocked);
  ASSERT_TRUE(t.append_blank().is_ok());
  EXPECT_EQ(t.recno(), 5u);
  ASSERT_TRUE(t.set_char("K", "MINE").is_ok());
  ASSERT_TRUE(t.commit().is_ok());
  ASSERT_TRUE(other.signal());
  EXPECT_EQ(other.wait(), 0);
  ASSERT_TRUE(t.unlock_all().is_ok());
  EXPECT_EQ(where(t, "MINE"), 5u);
  EXPECT_EQ(t.key_count().value(), 5u);
}

TEST_P(AppendModes, AnAppendNotYetCommittedKeepsOtherAppendersOut) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  std::string path = dir.file("APP.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, shared.commits));
  SecondProcess other(appender(path, false, shared));
  ASSERT_TRUE(other.await());
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order("K").is_ok());
  // Nothing of the other station's record is there yet.
  EXPECT_EQ(t.record_count().value(), 3u);
  EXPECT_EQ(where(t, "OTHER"), 0u);
  core::Status refused = t.append_blank();
  EXPECT_EQ(refused.code(), core::Status::Code::kLocked) << refused.to_string();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.record_count().value(), 3u);
  // Its commit lets the append lock go.
  ASSERT_TRUE(other.signal());
  EXPECT_EQ(other.wait(), 0);
  ASSERT_TRUE(t.append_blank().is_ok());
  EXPECT_EQ(t.recno(), 5u);
  ASSERT_TRUE(t.set_char("K", "MINE").is_ok());
  ASSERT_TRUE(t.unlock_all().is_ok());
  EXPECT_EQ(where(t, "OTHER"), 4u);
  EXPECT_EQ(where(t, "MINE"), 5u);
  EXPECT_EQ(t.key_count().value(), 5u);
}

// An append reads the header's block under the append lock, but other
// stations still write into that block meanwhile: an update of a record
// that lies in it (a table with few fields), or the date of last update
// (a station whose clock is on another day). The commit keeps their bytes.
TEST_P(AppendModes, AnUpdateOfARecordInTheHeadersBlockDuringAnAppendIsKept) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  std::string path = dir.file("APP.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, shared.commits));
  {
    // The table reaches past the header's block.
    OpenOptions ex;
    ex.exclusive = true;
    ex.commits = shared.commits;
    auto wa = WorkArea::open(path, ex);
    ASSERT_TRUE(wa.is_ok());
    for (int i = 4; i <= 30; ++i) {
      ASSERT_TRUE(wa.value()->append_blank().is_ok());
      ASSERT_TRUE(wa.value()->set_char("K", "R" + std::to_string(i)).is_ok());
    }
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  ASSERT_GT(testing::read_file(path).size(), 512u);
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order("K").is_ok());
  ASSERT_TRUE(t.append_blank().is_ok());
  SecondProcess other([&](Link&) {
    auto o = WorkArea::open(path, shared);
    if (!o.is_ok()) return 10;
    WorkArea& u = *o.value();
    if (!u.go_to(1).is_ok() || !u.rlock().is_ok() || !u.set_char("K", "NEW1").is_ok()) return 11;
    if (!u.commit().is_ok() || !u.unlock_all().is_ok() || !u.close().is_ok()) return 12;
    return 0;
  });
  ASSERT_EQ(other.wait(), 0);
  ASSERT_TRUE(t.set_char("K", "MINE").is_ok());
  ASSERT_TRUE(t.commit().is_ok());
  ASSERT_TRUE(t.unlock_all().is_ok());
  ASSERT_TRUE(t.close().is_ok());
  auto again = WorkArea::open(path, shared);
  ASSERT_TRUE(again.is_ok());
  ASSERT_TRUE(again.value()->go_to(1).is_ok());
  EXPECT_EQ(again.value()->get_char("K"), "NEW1  ");
  ASSERT_TRUE(again.value()->set_order("K").is_ok());
  EXPECT_EQ(where(*again.value(), "MINE"), 31u);
}

TEST_P(AppendModes, ADateAnotherStationWroteDuringAFailedAppendIsKept) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  std::string path = dir.file("WIDE.DBF");
  // Enough fields that the records start past the header's block.
  std::vector<FieldDef> fields{{"K", 'C', 6, 0}};
  for (int i = 1; i <= 16; ++i) fields.push_back({"F" + std::to_string(i), 'C', 2, 0});
  ASSERT_TRUE(create_table(path, fields).is_ok());
  {
    OpenOptions ex;
    ex.exclusive = true;
    ex.commits = shared.commits;
    auto wa = WorkArea::open(path, ex);
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", "R1").is_ok());
    ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  const std::string head = testing::read_file(path);
  ASSERT_GE(static_cast<uint8_t>(head[8]) | static_cast<uint8_t>(head[9]) << 8, 512);
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.append_blank().is_ok());
  // 1999-12-31, as another station writes it with an update of a record.
  std::string table = testing::read_file(path);
  table.replace(1, 3, std::string("\x63\x0C\x1F", 3));
  testing::write_file(path, table);
  ASSERT_TRUE(t.set_char("K", "MINE").is_ok());
  {
    // The table's header write fails (a synced commit: its log write).
    FaultEnv faults;
    ScopedEnv use(faults);
    if (GetParam()) {
      faults.fail(FaultEnv::Op::kWrite, ".JNL", 1);
    } else {
      faults.fail(FaultEnv::Op::kWrite, "WIDE.DBF", 2);
    }
    EXPECT_FALSE(t.commit().is_ok());
    EXPECT_EQ(faults.injected(), 1);
  }
  ASSERT_TRUE(t.close().is_ok());
  EXPECT_EQ(testing::read_file(path), table);
}

// A station's synced commit of an append that is durable but did not
// reach the table (its writes into the files failed, or it died there) is
// written again by the next holder of the index lock: an append begun
// before that, which read the count without it, still takes the next
// number, never the recovered record's.
TEST(WorkAreaAppend, AnAppendBegunBeforeARecoveryTakesTheNumberAfterTheRecoveredRecord) {
  const OpenOptions shared = testing::opened_synced(true);
  ScratchDir dir;
  std::string path = dir.file("APP.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, shared.commits));
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order("K").is_ok());
  SecondProcess other([&](Link&) {
    auto o = WorkArea::open(path, shared);
    if (!o.is_ok()) return 10;
    WorkArea& u = *o.value();
    FaultEnv faults;
    ScopedEnv use(faults);
    faults.fail(FaultEnv::Op::kWrite, "APP.DBF", 1, ENOSPC, true);
    if (!u.append_blank().is_ok() || !u.set_char("K", "OTHER").is_ok()) return 11;
    if (!u.set_char("M", "memo of OTHER").is_ok()) return 12;
    if (u.commit().is_ok()) return 13;
    ::_exit(0);  // no close: its batch stays in the log, unsettled
    return 0;
  });
  ASSERT_EQ(other.wait(), 0);
  ASSERT_TRUE(t.append_blank().is_ok());
  ASSERT_TRUE(t.set_char("K", "MINE").is_ok());
  ASSERT_TRUE(t.commit().is_ok());
  EXPECT_EQ(t.recno(), 5u);
  ASSERT_TRUE(t.unlock_all().is_ok());
  EXPECT_EQ(where(t, "OTHER"), 4u);
  EXPECT_EQ(where(t, "MINE"), 5u);
  EXPECT_EQ(t.record_count().value(), 5u);
  ASSERT_TRUE(t.close().is_ok());
  const std::string xbtool = std::string(ZZ_BIN_DIR) + "/xbtool";
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool), "xbtool");
  int code = -1;
  std::string out = testing::run_capture(xbtool + " check " + path + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
}

TEST(WorkAreaAppend, AKillBeforeTheFirstCommitLeavesTheTableAndItsTagsAsTheyWere) {
  const std::string xbtool = std::string(ZZ_BIN_DIR) + "/xbtool";
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("APP.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path));
  const std::string dbf = testing::read_file(path);
  const std::string cdx = testing::read_file(dir.file("APP.CDX"));
  {
    SecondProcess other(appender(path, false));
    ASSERT_TRUE(other.await());
    EXPECT_EQ(other.kill(), -SIGKILL);
  }
  EXPECT_EQ(testing::read_file(path), dbf);
  EXPECT_EQ(testing::read_file(dir.file("APP.CDX")), cdx);
  int code = -1;
  std::string out = testing::run_capture(xbtool + " check " + path + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  // Its locks went with it: the next append takes the same number at once.
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  ASSERT_TRUE(wa.value()->append_blank().is_ok());
  EXPECT_EQ(wa.value()->recno(), 4u);
}

}  // namespace
}  // namespace xbase
