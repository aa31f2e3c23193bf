// What a table's journal costs on disk: a large commit (a reindex, which
// journals the old image of every page of the index) leaves no journal of
// its size behind, and a table at rest has a journal of its header alone,
// with synced commits or without.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbf_test_util.h"
#include "xbase/journal.h"
#include "xbase/redo_log.h"
#include "xbase/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// Enough long keys for an index of several mebibytes.
constexpr int kRecords = 30000;

void make_table(const std::string& path) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 100, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", std::to_string(i * 7919 % kRecords) + std::string(90, 'x')).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
}

TEST(JournalSize, ALargeCommitLeavesNoJournalOfItsSizeAndATableAtRestOnlyAHeader) {
  for (bool synced : {false, true}) {
    SCOPED_TRACE(synced ? "synced commits" : "default commits");
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path);
    ASSERT_GT(std::filesystem::file_size(cdx), 2 * kJournalKeepBytes);
    const std::string journal = journal_path_for(cdx);
    const OpenOptions shared = testing::opened_synced(synced);
    {
      auto wa = WorkArea::open(path, shared);
      ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
      ASSERT_TRUE(wa.value()->flock().is_ok());
      ASSERT_TRUE(wa.value()->reindex().is_ok());
      ASSERT_TRUE(wa.value()->unlock_all().is_ok());
      // Open, the table keeps no more than a small commit needs, or with
      // synced commits the length a checkpoint empties.
      const uint64_t keep = synced ? shared.commits.checkpoint_bytes : kJournalKeepBytes;
      EXPECT_LE(std::filesystem::file_size(journal), keep);
      // The next commits go on as before.
      ASSERT_TRUE(wa.value()->go_to(5).is_ok());
      ASSERT_TRUE(wa.value()->rlock().is_ok());
      ASSERT_TRUE(wa.value()->set_char("K", "changed").is_ok());
      ASSERT_TRUE(wa.value()->unlock_all().is_ok());
      ASSERT_TRUE(wa.value()->close().is_ok());
    }
    EXPECT_LE(std::filesystem::file_size(journal), redo::kBlock);
    auto wa = WorkArea::open(path, shared);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    auto hit = wa.value()->seek(Value(std::string("changed")));
    ASSERT_TRUE(hit.is_ok());
    EXPECT_TRUE(hit.value());
    EXPECT_EQ(wa.value()->recno(), 5u);
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
}

}  // namespace
}  // namespace xbase
