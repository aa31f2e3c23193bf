// A commit whose index write fails (the disk is full) must report the
// failure, leave the index as it was before the change, and write the keys
// at the next commit once there is room again: no record may end up
// missing from a tag, and the tree must stay readable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "../support/file_size_limit.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// Long keys that share no prefix: every few inserts need a new leaf page.
std::string long_key(int i) {
  std::string s(60, ' ');
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 12345u;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('A' + (x >> 16) % 26);
  }
  return s;
}

uint64_t file_size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A table of one 60-wide character field with a tag on it, closed again;
// answers the path of its index file.
std::string indexed_table(const std::string& path) {
  EXPECT_TRUE(create_table(path, {{"K", 'C', 60, 0}}).is_ok());
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  EXPECT_TRUE(wa.is_ok());
  if (!wa.is_ok()) return "";
  EXPECT_TRUE(wa.value()->index_on("K", "K").is_ok());
  EXPECT_TRUE(wa.value()->close().is_ok());
  auto cdx = find_table_file(path, ".cdx");
  return cdx.is_ok() ? cdx.value() : "";
}

// Appends a record whose first commit (made without a limit) gives it a
// short key of its own; the caller's change to a long key is then a
// change of a record the table holds.
core::Status append_short(WorkArea& wa, int n) {
  core::Status st = wa.append_blank();
  if (st.is_ok()) st = wa.set_char("K", "#" + std::to_string(n));
  if (st.is_ok()) st = wa.commit();
  return st;
}

// The first commit of an appended record that finds the index full
// appends nothing: record, count and keys are taken back together, the
// area stands at end of file, and the next append takes the same number.
TEST(ReviewCommitFailure, FullIndexFileFailsAFirstCommitWhole) {
  ScratchDir dir;
  std::string path = dir.file("RCA.DBF");
  const std::string cdx = indexed_table(path);
  auto opened = WorkArea::open(path);
  ASSERT_TRUE(opened.is_ok());
  WorkArea& wa = *opened.value();
  int n = 0;
  core::Status st;
  std::string dbf_before;
  for (; n < 400; ++n) {
    dbf_before = testing::read_file(path);
    ASSERT_TRUE(wa.append_blank().is_ok());
    ASSERT_TRUE(wa.set_char("K", long_key(n)).is_ok());
    FileSizeLimit full(file_size_of(cdx));
    st = wa.commit();
    if (!st.is_ok()) break;
  }
  ASSERT_LT(n, 400) << "no commit needed a new index page";
  EXPECT_EQ(st.code(), core::Status::Code::kIo) << st.message();
  EXPECT_TRUE(wa.eof());
  EXPECT_EQ(testing::read_file(path), dbf_before);
  EXPECT_EQ(wa.record_count().value(), static_cast<uint32_t>(n));
  ASSERT_TRUE(wa.append_blank().is_ok());
  EXPECT_EQ(wa.recno(), static_cast<uint32_t>(n + 1));
  ASSERT_TRUE(wa.set_char("K", long_key(n)).is_ok());
  ASSERT_TRUE(wa.commit().is_ok());
  for (int i = 0; i <= n; ++i) {
    auto f = wa.seek(Value(long_key(i)));
    ASSERT_TRUE(f.is_ok()) << f.status().message();
    EXPECT_TRUE(f.value()) << "key of record " << i + 1 << " is missing";
    EXPECT_EQ(wa.recno(), static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(wa.key_count().value(), static_cast<uint64_t>(n + 1));
}

TEST(ReviewCommitFailure, FullIndexFileFailsTheCommitAndTheNextCommitMendsIt) {
  ScratchDir dir;
  std::string path = dir.file("RCF.DBF");
  const std::string cdx = indexed_table(path);
  ASSERT_GT(file_size_of(cdx), 0u);

  auto opened = WorkArea::open(path);
  ASSERT_TRUE(opened.is_ok());
  WorkArea& wa = *opened.value();
  int failed_at = -1;
  int n = 0;
  for (; n < 400 && failed_at < 0; ++n) {
    ASSERT_TRUE(append_short(wa, n).is_ok());
    ASSERT_TRUE(wa.set_char("K", long_key(n)).is_ok());
    core::Status st;
    {
      FileSizeLimit full(file_size_of(cdx));
      st = wa.commit();
    }
    if (!st.is_ok()) {
      failed_at = n;
      EXPECT_EQ(st.code(), core::Status::Code::kIo) << st.message();
    }
  }
  ASSERT_GE(failed_at, 0) << "no commit needed a new index page";
  // Room again: the next commit (here the one a movement implies) writes
  // what the failed one could not.
  auto top = wa.go_top();
  ASSERT_TRUE(top.is_ok()) << top.message();
  for (int i = 0; i < n; ++i) {
    auto f = wa.seek(Value(long_key(i)));
    ASSERT_TRUE(f.is_ok()) << f.status().message();
    EXPECT_TRUE(f.value()) << "key of record " << i + 1 << " is missing";
    EXPECT_EQ(wa.recno(), static_cast<uint32_t>(i + 1));
  }
  auto count = wa.key_count();
  ASSERT_TRUE(count.is_ok()) << count.status().message();
  EXPECT_EQ(count.value(), static_cast<uint64_t>(n));
  ASSERT_TRUE(wa.close().is_ok());

  // Another opener sees the same, whole tree.
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok());
  auto c2 = again.value()->key_count();
  ASSERT_TRUE(c2.is_ok()) << c2.status().message();
  EXPECT_EQ(c2.value(), static_cast<uint64_t>(n));
}

// A commit refused because a key cannot be evaluated writes nothing: not
// the record, and not the memo text either (which an in-place memo write
// would leave half-changed under the old record).
TEST(ReviewCommitFailure, KeyThatCannotBeEvaluatedLeavesTheMemoAsItWas) {
  ScratchDir dir;
  std::string path = dir.file("RCM.DBF");
  ASSERT_TRUE(create_table(path, {{"A", 'N', 6, 0}, {"B", 'N', 6, 0}, {"T", 'M', 10, 0}}).is_ok());
  {
    OpenOptions ex;
    ex.exclusive = true;
    auto wa = WorkArea::open(path, ex);
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_decimal("A", core::Decimal::from_int(6)).is_ok());
    ASSERT_TRUE(wa.value()->set_decimal("B", core::Decimal::from_int(2)).is_ok());
    ASSERT_TRUE(wa.value()->set("T", Value(std::string("first text"))).is_ok());
    auto idx = wa.value()->index_on("Q", "STR(A/(B+1),10,2)");
    ASSERT_TRUE(idx.is_ok()) << idx.message();
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  {
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->go_to(1).is_ok());
    ASSERT_TRUE(wa.value()->rlock().is_ok());
    ASSERT_TRUE(wa.value()->set("T", Value(std::string("other text"))).is_ok());
    ASSERT_TRUE(wa.value()->set_decimal("B", core::Decimal::from_int(-1)).is_ok());
    EXPECT_FALSE(wa.value()->commit().is_ok());
    EXPECT_FALSE(wa.value()->close().is_ok());
  }
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  ASSERT_TRUE(wa.value()->go_to(1).is_ok());
  EXPECT_EQ(wa.value()->get_decimal("B").to_string(), core::Decimal::from_int(2).to_string());
  auto t = wa.value()->get("T");
  ASSERT_TRUE(t.is_ok());
  EXPECT_EQ(t.value().as_char(), "first text");
}

// An exclusive open keeps changed index pages until flush or close: a flush
// that fails on a full disk must keep them, so that the next flush (or the
// close) writes every one of them, not only those changed since.
TEST(ReviewCommitFailure, ExclusiveFlushThatFailsKeepsThePagesForTheNextOne) {
  ScratchDir dir;
  std::string path = dir.file("RCX.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 60, 0}}).is_ok());
  OpenOptions ex;
  ex.exclusive = true;
  int n = 0;
  {
    auto opened = WorkArea::open(path, ex);
    ASSERT_TRUE(opened.is_ok());
    WorkArea& wa = *opened.value();
    ASSERT_TRUE(wa.index_on("K", "K").is_ok());
    ASSERT_TRUE(wa.flush().is_ok());
    auto found = find_table_file(path, ".cdx");
    ASSERT_TRUE(found.is_ok());
    const std::string cdx = found.value();
    ASSERT_GT(file_size_of(cdx), 0u);
    for (; n < 60; ++n) {
      ASSERT_TRUE(wa.append_blank().is_ok());
      ASSERT_TRUE(wa.set_char("K", long_key(n)).is_ok());
      ASSERT_TRUE(wa.commit().is_ok());
    }
    {
      FileSizeLimit full(file_size_of(cdx));
      EXPECT_FALSE(wa.flush().is_ok());
    }
    ASSERT_TRUE(wa.close().is_ok());
  }
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok());
  WorkArea& wa = *again.value();
  for (int i = 0; i < n; ++i) {
    auto f = wa.seek(Value(long_key(i)));
    ASSERT_TRUE(f.is_ok()) << f.status().message();
    EXPECT_TRUE(f.value()) << "key of record " << i + 1 << " is missing";
  }
  auto count = wa.key_count();
  ASSERT_TRUE(count.is_ok()) << count.status().message();
  EXPECT_EQ(count.value(), static_cast<uint64_t>(n));
}

// An unlock implies the commit; when that commit fails the record stays
// locked, so that the change it still owes can be written once it can (an
// unlocked record refuses every later commit, and with it every movement).
TEST(ReviewCommitFailure, UnlockWhoseCommitFailsKeepsTheLockForTheRetry) {
  ScratchDir dir;
  std::string path = dir.file("RCU.DBF");
  const std::string cdx = indexed_table(path);
  auto opened = WorkArea::open(path);
  ASSERT_TRUE(opened.is_ok());
  WorkArea& wa = *opened.value();
  int failed_at = -1;
  int n = 0;
  for (; n < 400 && failed_at < 0; ++n) {
    ASSERT_TRUE(append_short(wa, n).is_ok());
    ASSERT_TRUE(wa.set_char("K", long_key(n)).is_ok());
    core::Status st;
    {
      FileSizeLimit full(file_size_of(cdx));
      st = n % 2 ? wa.unlock_all() : wa.unlock(wa.recno());
    }
    if (!st.is_ok()) failed_at = n;
  }
  ASSERT_GE(failed_at, 0) << "no commit needed a new index page";
  EXPECT_TRUE(wa.is_locked(static_cast<uint32_t>(failed_at + 1)));
  auto done = wa.unlock_all();
  ASSERT_TRUE(done.is_ok()) << done.message();
  EXPECT_FALSE(wa.is_locked(static_cast<uint32_t>(failed_at + 1)));
  for (int i = 0; i < n; ++i) {
    auto f = wa.seek(Value(long_key(i)));
    ASSERT_TRUE(f.is_ok()) << f.status().message();
    EXPECT_TRUE(f.value()) << "key of record " << i + 1 << " is missing";
  }
}

}  // namespace
}  // namespace xbase
