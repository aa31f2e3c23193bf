// A record read under a lock just granted, after the writer that held it
// died in its commit: the lock comes free with the death, before anybody
// has rolled the commit back (or, of a synced commit, written it in whole).
// What the new holder reads must be the record as the recovery leaves it,
// never the dead commit's half: the holder changes a field and writes the
// whole record back, and a key read from the dead commit would stay in the
// table while the index holds the recovered one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

#include "../support/stall_env.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/index/cdx.h"
#include "xbase/io/env.h"

namespace xbase {
namespace {

using core::Decimal;
using testing::ScratchDir;

constexpr int kRecords = 10;
constexpr uint32_t kEdited = 7;

// Every live record's key K against the tag's entries: "" when the tag
// holds exactly one entry per record, its record's key.
std::string tag_disagrees(const std::string& path, const std::string& cdx_path, const OpenOptions& options) {
  auto wa = WorkArea::open(path, options);
  if (!wa.is_ok()) return wa.status().to_string();
  WorkArea& t = *wa.value();
  std::map<uint32_t, std::string> records;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    if (auto st = t.go_to(r); !st.is_ok()) return st.to_string();
    records[r] = t.get_char("K");
  }
  auto cdx = CdxFile::open(cdx_path, core::CodePage::kCp852, true, options.commits);
  if (!cdx.is_ok()) return cdx.status().to_string();
  CdxTag* tag = cdx.value()->tag("K");
  if (tag == nullptr) return "no tag K";
  std::map<uint32_t, std::string> entries;
  std::string said;
  auto c = tag->cursor();
  for (core::Status st = c->first(); !st.is_ok() || c->valid(); st = c->next()) {
    if (!st.is_ok()) return st.to_string();
    if (!entries.emplace(c->entry().recno, c->entry().key).second) {
      said += "record " + std::to_string(c->entry().recno) + " has two entries; ";
    }
  }
  for (const auto& [r, key] : records) {
    auto e = entries.find(r);
    if (e == entries.end()) {
      said += "record " + std::to_string(r) + " (" + key + ") has no entry; ";
    } else if (e->second != key) {
      said += "record " + std::to_string(r) + " holds " + key + ", its entry " + e->second + "; ";
    }
  }
  return said;
}

struct Case {
  const char* what;
  bool synced;
  bool key_too;       // the writer changes the key besides the amount
  bool at_table;      // where the writer dies (see StallInCommit)
  bool file_lock;     // the next holder locks the file, not the record
  // What the next holder must read: the record as recovered.
  const char* key;
  int amount;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class LockedRead : public ::testing::TestWithParam<Case> {};

TEST_P(LockedRead, ARecordReadUnderALockADeadWriterLeftIsTheRecoveredOne) {
  const Case& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}, {"AMT", 'N', 10, 2}}).is_ok());
  {
    OpenOptions ex;
    ex.exclusive = true;
    auto wa = WorkArea::open(path, ex);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(t.append_blank().is_ok());
      ASSERT_TRUE(t.set_char("K", "R" + std::to_string(i)).is_ok());
      ASSERT_TRUE(t.set_decimal("AMT", Decimal::from_int(i)).is_ok());
    }
    ASSERT_TRUE(t.index_on("K", "K").is_ok());
    ASSERT_TRUE(t.close().is_ok());
  }
  auto cdx = find_table_file(dir.file("T"), ".cdx");
  ASSERT_TRUE(cdx.is_ok());
  const OpenOptions shared = testing::opened_synced(c.synced);

  // The next holder has the table open, on the record, before the writer
  // begins (as a station at work beside it).
  auto next = WorkArea::open(path, shared);
  ASSERT_TRUE(next.is_ok()) << next.status().to_string();
  WorkArea& b = *next.value();
  ASSERT_TRUE(b.go_to(kEdited).is_ok());

  // The writer gives the record another key and amount and dies in that
  // commit, the record's lock freed with it.
  int ended = 0;
  ASSERT_TRUE(testing_support::kill_in_commit(path, shared, c.at_table, kEdited,
                                              [&](WorkArea& t) {
                                                return (!c.key_too || t.set_char("K", "ZZZZZZ").is_ok()) &&
                                                       t.set_decimal("AMT", Decimal::from_int(99)).is_ok();
                                              },
                                              &ended))
      << "the writer ended with " << ended;
  ASSERT_NE(testing::index_mark(cdx.value()), 0)
      << "the writer's commit left nothing to recover";

  ASSERT_TRUE((c.file_lock ? b.flock() : b.rlock(kEdited)).is_ok());
  EXPECT_EQ(b.get_char("K"), c.key);
  // (An amount read from the dead commit would move totals kept elsewhere
  // by a change that never was.)
  EXPECT_EQ(b.get_decimal("AMT").to_string(2), Decimal::from_int(c.amount).to_string(2));
  // The holder changes the amount alone and writes its record back.
  ASSERT_TRUE(b.set_decimal("AMT", Decimal::from_int(5)).is_ok());
  ASSERT_TRUE(b.commit().is_ok());
  ASSERT_TRUE(b.unlock_all().is_ok());
  ASSERT_TRUE(b.close().is_ok());

  EXPECT_EQ(tag_disagrees(path, cdx.value(), shared), "");
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, LockedRead,
    ::testing::Values(
        // Its record written, its index pages not (or, of the amount alone,
        // the header that ends the commit): the commit is rolled back.
        Case{"RolledBackRecordLock", false, true, false, false, "R7    ", 7},
        Case{"RolledBackFileLock", false, true, false, true, "R7    ", 7},
        Case{"AmountRolledBack", false, false, false, false, "R7    ", 7},
        // A synced commit's batch is in the log, its writes into the files
        // under way: the recovery writes it in whole.
        Case{"WrittenInRecordLock", true, true, true, false, "ZZZZZZ", 99},
        Case{"WrittenInFileLock", true, true, true, true, "ZZZZZZ", 99},
        Case{"AmountWrittenIn", true, false, true, false, "R7    ", 99}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace xbase
