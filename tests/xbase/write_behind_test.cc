// An exclusive open's appends wait in a write-behind buffer: every read sees
// them, the header's count reaches the file at flush or close, and a buffer
// that cannot be written is reported and written again, nothing lost or
// doubled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../support/fault_env.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::FaultEnv;

// Wide records, so that a few thousand of them overflow the buffer.
constexpr int kWide = 4;

std::string key_of(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%09d", i);
  return b;
}

core::Status create_wide(const std::string& path) {
  std::vector<FieldDef> fields = {{"K", 'C', 10, 0}};
  for (int i = 0; i < kWide; ++i) fields.push_back({"W" + std::to_string(i), 'C', 250, 0});
  return create_table(path, fields);
}

core::Status append(WorkArea& wa, int i) {
  if (auto st = wa.append_blank(); !st.is_ok()) return st;
  if (auto st = wa.set_char("K", key_of(i)); !st.is_ok()) return st;
  return wa.set_char("W" + std::to_string(i % kWide), std::string(200, 'a' + i % 26));
}

// Every record 1..n holds its own key once, in natural order and through
// the tag.
void expect_records(WorkArea& wa, int n) {
  auto count = wa.record_count();
  ASSERT_TRUE(count.is_ok());
  EXPECT_EQ(count.value(), static_cast<uint32_t>(n));
  for (int i = 1; i <= n; i += 97) {
    ASSERT_TRUE(wa.go_to(i).is_ok());
    EXPECT_EQ(wa.get_char("K"), key_of(i)) << i;
    EXPECT_EQ(wa.get_char("W" + std::to_string(i % kWide)).substr(0, 200),
              std::string(200, 'a' + i % 26)) << i;
  }
  ASSERT_TRUE(wa.set_order("K").is_ok());
  auto keys = wa.key_count();
  ASSERT_TRUE(keys.is_ok());
  EXPECT_EQ(keys.value(), static_cast<uint64_t>(n));
  auto found = wa.seek(Value(key_of(n)));
  ASSERT_TRUE(found.is_ok());
  EXPECT_TRUE(found.value());
  EXPECT_EQ(wa.recno(), static_cast<uint32_t>(n));
}

TEST(WriteBehind, BufferedRecordsReadBackAndTheHeaderCountIsWrittenAtFlushAndClose) {
  ScratchDir dir;
  std::string path = dir.file("WB.DBF");
  ASSERT_TRUE(create_wide(path).is_ok());
  const int n = 9000;  // more than two buffers' worth
  {
    OpenOptions o;
    o.exclusive = true;
    auto opened = WorkArea::open(path, o);
    ASSERT_TRUE(opened.is_ok());
    WorkArea& wa = *opened.value();
    ASSERT_TRUE(wa.index_on("K", "K").is_ok());
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(append(wa, i).is_ok()) << i;
    ASSERT_TRUE(wa.commit().is_ok());
    EXPECT_EQ(testing::disk_count(path), 0u);  // not yet: once, at flush or close

    // Reads before the flush: records spilled to the file and ones only in
    // the buffer alike; a deleted one in the buffer is hidden.
    expect_records(wa, n);
    ASSERT_TRUE(wa.go_to(n - 1).is_ok());
    ASSERT_TRUE(wa.delete_record().is_ok());
    ASSERT_TRUE(wa.go_to(n).is_ok());
    ASSERT_TRUE(wa.skip(-1).is_ok());
    EXPECT_EQ(wa.recno(), static_cast<uint32_t>(n - 2));
    ASSERT_TRUE(wa.go_to(n - 1).is_ok());
    ASSERT_TRUE(wa.recall().is_ok());

    ASSERT_TRUE(wa.flush().is_ok());
    EXPECT_EQ(testing::disk_count(path), static_cast<uint32_t>(n));
    expect_records(wa, n);
    for (int i = n + 1; i <= n + 10; ++i) ASSERT_TRUE(append(wa, i).is_ok());
    ASSERT_TRUE(wa.close().is_ok());
  }
  EXPECT_EQ(testing::disk_count(path), static_cast<uint32_t>(n + 10));
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok());
  expect_records(*again.value(), n + 10);
}

TEST(WriteBehind, AFailedBufferWriteIsReportedAndWrittenOnceWhenTheFaultIsGone) {
  ScratchDir dir;
  std::string path = dir.file("WBF.DBF");
  ASSERT_TRUE(create_wide(path).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto opened = WorkArea::open(path, o);
  ASSERT_TRUE(opened.is_ok());
  WorkArea& wa = *opened.value();
  ASSERT_TRUE(wa.index_on("K", "K").is_ok());

  FaultEnv faults;
  ScopedEnv use(faults);
  // A full buffer that cannot be written: the append that needed the room
  // is refused, and the records before it stay.
  int n = 0;
  faults.fail(FaultEnv::Op::kWrite, "wbf.dbf", 1, ENOSPC);
  core::Status refused;
  while (refused.is_ok() && n < 10000) {
    refused = wa.append_blank();
    if (refused.is_ok()) {
      ++n;
      ASSERT_TRUE(wa.set_char("K", key_of(n)).is_ok());
      ASSERT_TRUE(wa.set_char("W" + std::to_string(n % kWide), std::string(200, 'a' + n % 26)).is_ok());
    }
  }
  EXPECT_EQ(refused.code(), core::Status::Code::kIo) << refused.to_string();
  EXPECT_EQ(faults.injected(), 1);
  for (int i = n + 1; i <= n + 5; ++i) ASSERT_TRUE(append(wa, i).is_ok());
  n += 5;

  // The flush's write fails too: reported, and the next flush writes it.
  ASSERT_TRUE(append(wa, n + 1).is_ok());
  ++n;
  faults.fail(FaultEnv::Op::kWrite, "wbf.dbf", 1, EIO);
  core::Status st = wa.flush();
  EXPECT_EQ(st.code(), core::Status::Code::kIo) << st.to_string();
  EXPECT_EQ(faults.injected(), 2);
  expect_records(wa, n);
  ASSERT_TRUE(wa.flush().is_ok());
  ASSERT_TRUE(wa.close().is_ok());

  EXPECT_EQ(testing::disk_count(path), static_cast<uint32_t>(n));
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok());
  expect_records(*again.value(), n);
}

// A shared append with its values and keys writes the record and the
// count once each: no third write to the table.
TEST(WriteBehind, ASharedAppendWritesTheRecordOnce) {
  ScratchDir dir;
  std::string path = dir.file("WBS.DBF");
  ASSERT_TRUE(create_wide(path).is_ok());
  {
    OpenOptions o;
    o.exclusive = true;
    auto opened = WorkArea::open(path, o);
    ASSERT_TRUE(opened.is_ok());
    ASSERT_TRUE(opened.value()->index_on("K", "K").is_ok());
    ASSERT_TRUE(append(*opened.value(), 1).is_ok());
    ASSERT_TRUE(opened.value()->close().is_ok());
  }
  auto opened = WorkArea::open(path);
  ASSERT_TRUE(opened.is_ok());
  WorkArea& wa = *opened.value();
  FaultEnv faults;
  ScopedEnv use(faults);
  faults.fail(FaultEnv::Op::kWrite, "wbs.dbf", 3, EIO, true);
  ASSERT_TRUE(wa.append_blank().is_ok());
  ASSERT_TRUE(wa.set_char("K", key_of(2)).is_ok());
  ASSERT_TRUE(wa.commit().is_ok());
  EXPECT_EQ(faults.injected(), 0);
  faults.clear();
  ASSERT_TRUE(wa.close().is_ok());
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok());
  ASSERT_TRUE(again.value()->go_to(2).is_ok());
  EXPECT_EQ(again.value()->get_char("K"), key_of(2));
}

}  // namespace
}  // namespace xbase
