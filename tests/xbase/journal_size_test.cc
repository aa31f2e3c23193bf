// What a table's journal costs on disk: a large commit (a reindex, which
// journals the old image of every page of the index) leaves no journal of
// its size behind while the table stays open, also where an exclusive
// open's commit would run until the close, and a table at rest has a
// journal of its header alone, with synced commits or without.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/journal.h"
#include "xbase/commit/redo_log.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// The length a checkpoint of synced commits leaves.
constexpr uint64_t kCheckpointBytes = uint64_t{256} << 10;

// The key of record `recno` (100003 is a prime: no two alike).
std::string key_of(int recno) { return std::to_string((recno - 1) * 7919 % 100003) + std::string(90, 'x'); }

void make_table(const std::string& path, int records) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 100, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  for (int i = 1; i <= records; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", key_of(i)).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
}

struct ReindexCase {
  const char* name;
  bool synced;
  bool exclusive;  // else a shared open under the file lock
  bool change;     // a small commit follows before the close
  // Enough long keys for an index past twice what the journal keeps while
  // the table is open, and no more (a reindex with synced commits is slow
  // under the sanitizers).
  int records;
};

TEST(JournalSize, ALargeCommitLeavesNoJournalOfItsSizeAndATableAtRestOnlyAHeader) {
  const ReindexCase cases[] = {
      {"file lock, default commits", false, false, true, 18000},
      {"file lock, synced commits", true, false, true, 5000},
      {"exclusive, default commits", false, true, true, 18000},
      // The reindex's checkpoint is the last thing written to the log.
      {"exclusive, synced commits, closed after the reindex", true, true, false, 5000},
  };
  for (const ReindexCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path, c.records);
    // Open, the table keeps no more than a small commit needs, or with
    // synced commits the length a checkpoint empties.
    const uint64_t keep = c.synced ? kCheckpointBytes : kJournalKeepBytes;
    ASSERT_GT(std::filesystem::file_size(cdx), 2 * keep);
    const std::string journal = journal_path_for(cdx);
    OpenOptions opened = testing::opened_synced(c.synced);
    opened.commits.checkpoint_bytes = kCheckpointBytes;
    opened.exclusive = c.exclusive;
    {
      auto wa = WorkArea::open(path, opened);
      ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
      if (!c.exclusive) {
        ASSERT_TRUE(wa.value()->flock().is_ok());
      }
      ASSERT_TRUE(wa.value()->reindex().is_ok());
      if (!c.exclusive) {
        ASSERT_TRUE(wa.value()->unlock_all().is_ok());
      }
      EXPECT_LE(std::filesystem::file_size(journal), keep);
      if (c.change) {
        // The next commits go on as before.
        ASSERT_TRUE(wa.value()->go_to(5).is_ok());
        ASSERT_TRUE(wa.value()->rlock().is_ok());
        ASSERT_TRUE(wa.value()->set_char("K", "changed").is_ok());
        ASSERT_TRUE(wa.value()->unlock_all().is_ok());
      }
      ASSERT_TRUE(wa.value()->close().is_ok());
    }
    EXPECT_LE(std::filesystem::file_size(journal), redo::kBlock);
    auto wa = WorkArea::open(path, opened);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    auto hit = wa.value()->seek(Value(c.change ? std::string("changed") : key_of(5)));
    ASSERT_TRUE(hit.is_ok());
    EXPECT_TRUE(hit.value());
    EXPECT_EQ(wa.value()->recno(), 5u);
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
}

}  // namespace
}  // namespace xbase
