// Work areas in natural order: end of file, skipping, deleted records, the
// record buffer, locks and appends across processes.
#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

core::Decimal dec(int64_t v) { return core::Decimal::from_int(v); }

OpenOptions shared() { return OpenOptions{}; }
// Exclusive opens are used to build tables; while other handles have the file open shared, an
// exclusive open is refused with kLocked, as the last check of WritesNeedTheLockAndCommitOnMove
// shows.
OpenOptions exclusive() {
  OpenOptions o;
  o.exclusive = true;
  return o;
}

// A table of `n` records with LP = 1..n, NAME = "R<lp>".
std::string make_table(const ScratchDir& dir, int n) {
  std::string path = dir.file("ZAZIDOV.DBF");
  EXPECT_TRUE(create_table(path, {{"LP", 'N', 5, 0},
                                  {"NAME", 'C', 8, 0},
                                  {"KWOTA", 'N', 12, 2},
                                  {"DATA", 'D', 8, 0},
                                  {"OK", 'L', 1, 0}})
                  .is_ok());
  // In exclusive mode the field writes below succeed without any rlock, unlike the shared handles
  // later, which get kLocked until they lock.
  auto wa = WorkArea::open(path, exclusive());
  EXPECT_TRUE(wa.is_ok());
  for (int i = 1; i <= n; ++i) {
    EXPECT_TRUE(wa.value()->append_blank().is_ok());
    EXPECT_TRUE(wa.value()->set_decimal("LP", dec(i)).is_ok());
    EXPECT_TRUE(wa.value()->set_char("NAME", "R" + std::to_string(i)).is_ok());
  }
  // Closing writes the last appended record's pending values; the tests read back LP of the final
  // record, so this close is what stores it.
  EXPECT_TRUE(wa.value()->close().is_ok());
  return path;
}

TEST(WorkAreaNav, EndOfFileReadsBlankAndSkipBackLandsOnLast) {
  ScratchDir dir;
  std::string path = make_table(dir, 3);
  auto wa = WorkArea::open(dir.file("zazidov"), shared());  // case-insensitive
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  EXPECT_EQ(t.alias(), "ZAZIDOV");
  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(t.get_decimal("LP"), dec(3));
  ASSERT_TRUE(t.skip(1).is_ok());
  EXPECT_TRUE(t.eof());
  // The end-of-file position is one past the last record: with 3 records, recno reads 4.
  EXPECT_EQ(t.recno(), 4u);
  // The phantom record reads as blank values: numeric 0, NAME padded to its full width of 8
  // spaces, an empty date and a false logical.
  EXPECT_EQ(t.get_decimal("LP"), dec(0));
  EXPECT_EQ(t.get_char("NAME"), "        ");
  EXPECT_TRUE(t.get_date("DATA").is_empty());
  EXPECT_FALSE(t.get_logical("OK"));
  ASSERT_TRUE(t.skip(1).is_ok());  // stays at EOF
  EXPECT_TRUE(t.eof());
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(t.recno(), 3u);
  // Skipping back past the first record is not an error: from record 3, skip(-5) stops on record 1
  // and sets bof.
  ASSERT_TRUE(t.skip(-5).is_ok());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 1u);
  // Going to a record number beyond the table is not an error either; it lands on the blank
  // end-of-file record.
  ASSERT_TRUE(t.go_to(99).is_ok());
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.get_decimal("LP"), dec(0));
  EXPECT_EQ(t.set_decimal("LP", dec(1)).code(), core::Status::Code::kInvalid);
}

TEST(WorkAreaNav, EmptyTableIsEofAndBof) {
  ScratchDir dir;
  make_table(dir, 0);
  auto wa = WorkArea::open(dir.file("ZAZIDOV.DBF"), shared());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  EXPECT_TRUE(t.eof());
  // On an empty table the end-of-file record is also the top, so skipping back sets bof while eof
  // stays true.
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.key_count().value(), 0u);
}

TEST(WorkAreaNav, DeletedRecordsAreInvisible) {
  ScratchDir dir;
  make_table(dir, 5);
  auto wa = WorkArea::open(dir.file("ZAZIDOV.DBF"), shared());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  for (uint32_t r : {1u, 3u, 5u}) {
    ASSERT_TRUE(t.go_to(r).is_ok());
    // Deleting needs the record lock on a shared handle; without it the call returns kLocked.
    EXPECT_EQ(t.delete_record().code(), core::Status::Code::kLocked);  // not locked
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.delete_record().is_ok());
    ASSERT_TRUE(t.unlock_all().is_ok());
  }
  // Records 1, 3 and 5 are deleted, so the top is 2, one skip reaches 4, and the next skip passes
  // 5 to end of file.
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.recno(), 2u);
  ASSERT_TRUE(t.skip().is_ok());
  EXPECT_EQ(t.recno(), 4u);
  ASSERT_TRUE(t.skip().is_ok());
  EXPECT_TRUE(t.eof());
  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(t.recno(), 4u);
  EXPECT_EQ(t.key_count().value(), 2u);
  t.set_deleted_visible(true);
  // key_count counts only visible records, so showing deleted ones raises it from 2 to 5.
  EXPECT_EQ(t.key_count().value(), 5u);
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_TRUE(t.deleted());
  // Recall needs the lock too; after record 1 comes back, only 3 and 5 stay hidden, so the count
  // is 3.
  ASSERT_TRUE(t.rlock().is_ok());
  ASSERT_TRUE(t.recall().is_ok());
  t.set_deleted_visible(false);
  EXPECT_EQ(t.key_count().value(), 3u);
}

TEST(WorkAreaNav, WritesNeedTheLockAndCommitOnMove) {
  ScratchDir dir;
  make_table(dir, 2);
  auto a = WorkArea::open(dir.file("ZAZIDOV.DBF"), shared());
  auto b = WorkArea::open(dir.file("ZAZIDOV.DBF"), shared());
  ASSERT_TRUE(a.is_ok() && b.is_ok());
  WorkArea& x = *a.value();
  WorkArea& y = *b.value();
  ASSERT_TRUE(x.go_to(2).is_ok());
  EXPECT_EQ(x.set_char("NAME", "nope").code(), core::Status::Code::kLocked);
  ASSERT_TRUE(x.rlock().is_ok());
  // Locks belong to the open handle, not the process: y is refused record 2 even though x is in
  // this same process.
  EXPECT_EQ(y.rlock(2).code(), core::Status::Code::kLocked);  // another open file
  // A file lock is refused while another handle holds any record lock.
  EXPECT_EQ(y.flock().code(), core::Status::Code::kLocked);
  ASSERT_TRUE(x.set_char("NAME", "zmiana").is_ok());
  // KWOTA keeps 2 decimals, so 12.345 is stored as 12.35, as y reads back below.
  ASSERT_TRUE(x.set_decimal("KWOTA", *core::Decimal::parse("12.345")).is_ok());  // rounds
  // LP is 5 wide: 123456 has six digits and is rejected instead of truncated.
  EXPECT_EQ(x.set_decimal("LP", dec(123456)).code(), core::Status::Code::kInvalid);  // too wide
  EXPECT_EQ(x.set_char("LP", "x").code(), core::Status::Code::kInvalid);  // wrong type
  ASSERT_TRUE(x.go_top().is_ok());  // moving writes the change
  ASSERT_TRUE(y.go_to(2).is_ok());
  // NAME is 8 wide, so the six-character value comes back padded with two spaces.
  EXPECT_EQ(y.get_char("NAME"), "zmiana  ");
  EXPECT_EQ(y.get_decimal("KWOTA"), *core::Decimal::parse("12.35"));
  ASSERT_TRUE(x.unlock_all().is_ok());
  ASSERT_TRUE(y.rlock(2).is_ok());
  ASSERT_TRUE(y.unlock(2).is_ok());
  ASSERT_TRUE(y.flock().is_ok());
  // While y holds the file lock, x can neither lock a record nor append.
  EXPECT_EQ(x.rlock(1).code(), core::Status::Code::kLocked);  // file lock excludes it
  EXPECT_EQ(x.append_blank().code(), core::Status::Code::kLocked);
  ASSERT_TRUE(y.unlock_all().is_ok());
  EXPECT_EQ(WorkArea::open(dir.file("ZAZIDOV.DBF"), exclusive()).status().code(),
            core::Status::Code::kLocked);
}

// Runs `child` in a forked process; its return value is the exit code.
int in_child(const std::function<int()>& child) {
  pid_t pid = ::fork();
  // _exit ends the child without running destructors or test teardown. gtest failures inside the
  // child would not reach the parent, so children report through their return code.
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal maps to 100, which fails the callers' comparison with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(WorkAreaProcesses, RecordLockRefusedToAnotherProcess) {
  ScratchDir dir;
  std::string path = make_table(dir, 3);
  auto wa = WorkArea::open(path, shared());
  ASSERT_TRUE(wa.is_ok());
  ASSERT_TRUE(wa.value()->rlock(2).is_ok());
  EXPECT_EQ(in_child([&] {
              auto other = WorkArea::open(path, shared());
              if (!other.is_ok()) return 1;
              if (other.value()->rlock(2).code() != core::Status::Code::kLocked) return 2;
              if (other.value()->flock().code() != core::Status::Code::kLocked) return 3;
              // Record locks are per record: another process can still lock record 3 while record
              // 2 is held.
              if (!other.value()->rlock(3).is_ok()) return 4;  // a different record
              return 0;
            }),
            0);
  ASSERT_TRUE(wa.value()->unlock_all().is_ok());
  EXPECT_EQ(in_child([&] {
              auto other = WorkArea::open(path, shared());
              return other.is_ok() && other.value()->rlock(2).is_ok() ? 0 : 1;
            }),
            0);
}

TEST(WorkAreaProcesses, ConcurrentAppendsGetDistinctRecords) {
  ScratchDir dir;
  std::string path = make_table(dir, 0);
  constexpr int kProcesses = 4;
  constexpr int kEach = 150;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto wa = WorkArea::open(path, shared());
      if (!wa.is_ok()) ::_exit(1);
      for (int i = 0; i < kEach; ++i) {
        WorkArea& t = *wa.value();
        // append_blank leaves the new record writable, because set_decimal below succeeds with no
        // rlock; unlock_all releases it before the next append.
        if (!t.append_blank().is_ok()) ::_exit(2);
        // LP encodes the process in the thousands: p = 2, i = 17 gives 2017 and NAME "P2". The
        // check below recomputes 2017 / 1000 = 2 and pads "P2" with six spaces to width 8.
        if (!t.set_decimal("LP", dec(p * 1000 + i)).is_ok()) ::_exit(3);
        if (!t.set_char("NAME", "P" + std::to_string(p)).is_ok()) ::_exit(4);
        if (!t.unlock_all().is_ok()) ::_exit(5);
      }
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto wa = WorkArea::open(path, shared());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  // 4 × 150 = 600 records means no append reused another's slot.
  EXPECT_EQ(t.record_count().value(), static_cast<uint32_t>(kProcesses * kEach));
  std::set<int64_t> seen;
  ASSERT_TRUE(t.go_top().is_ok());
  while (!t.eof()) {
    int64_t lp = t.get_decimal("LP").to_int64();
    EXPECT_EQ(t.get_char("NAME"), "P" + std::to_string(lp / 1000) + "      ");
    seen.insert(lp);
    ASSERT_TRUE(t.skip().is_ok());
  }
  // 600 distinct LP values show each process's every append survived with its own values.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kEach));
  std::string bytes = testing::read_file(path);
  // After the concurrent appends the file still ends with the 0x1A end-of-file byte.
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST(WorkAreaProcesses, SharedReaderSeesFreshRecords) {
  ScratchDir dir;
  std::string path = make_table(dir, 2);
  auto wa = WorkArea::open(path, shared());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  // This handle sits on record 1 before the child changes it; going to it again afterwards must
  // read the child's value, not a stale buffer.
  ASSERT_TRUE(t.go_to(1).is_ok());
  EXPECT_EQ(in_child([&] {
              auto other = WorkArea::open(path, shared());
              if (!other.is_ok()) return 1;
              WorkArea& o = *other.value();
              if (!o.go_to(1).is_ok() || !o.rlock().is_ok()) return 2;
              if (!o.set_char("NAME", "inny").is_ok()) return 3;
              if (!o.append_blank().is_ok()) return 4;  // record 3
              if (!o.set_decimal("LP", dec(3)).is_ok()) return 5;
              // The child closes without unlock_all; its change and the appended record must still
              // reach the file for the parent's checks.
              return o.close().is_ok() ? 0 : 6;
            }),
            0);
  ASSERT_TRUE(t.go_to(1).is_ok());
  EXPECT_EQ(t.get_char("NAME"), "inny    ");
  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_EQ(t.get_decimal("LP"), dec(3));
}

TEST(WorkAreaState, SaveAndRestoreAreas) {
  ScratchDir dir;
  make_table(dir, 4);
  Tables tables;
  auto a = tables.open(dir.file("ZAZIDOV.DBF"), shared());
  ASSERT_TRUE(a.is_ok());
  // Lookup by alias ignores case; opening the same file again in one Tables is refused with
  // kExists.
  EXPECT_EQ(tables.find("zazidov"), a.value());
  EXPECT_EQ(tables.open(dir.file("ZAZIDOV.DBF"), shared()).status().code(),
            core::Status::Code::kExists);
  WorkArea& t = *a.value();
  ASSERT_TRUE(t.go_to(3).is_ok());
  AreaStateList list;
  ASSERT_TRUE(save_area(list, t).is_ok());
  ASSERT_TRUE(t.go_to(1).is_ok());
  ASSERT_TRUE(save_area(list, t).is_ok());
  ASSERT_TRUE(t.go_bottom().is_ok());
  ASSERT_TRUE(t.skip().is_ok());
  ASSERT_TRUE(restore_areas(list).is_ok());
  EXPECT_EQ(t.recno(), 3u);  // the earliest recorded state wins
  AreaStateList at_eof;
  // go_to(0) also lands at end of file, like go_to(99) above.
  ASSERT_TRUE(t.go_to(0).is_ok());
  ASSERT_TRUE(save_area(at_eof, t).is_ok());
  ASSERT_TRUE(t.append_blank().is_ok());  // record 5 now exists
  ASSERT_TRUE(t.go_to(2).is_ok());
  // The end-of-file state is restored as end of file, not as a record number: record 5, appended
  // since the save, is not where the area lands.
  ASSERT_TRUE(restore_areas(at_eof).is_ok());
  EXPECT_TRUE(t.eof());
  // Restoring an empty list leaves the position as it is.
  ASSERT_TRUE(restore_areas({}).is_ok());
  EXPECT_TRUE(t.eof());
}

}  // namespace
}  // namespace xbase
