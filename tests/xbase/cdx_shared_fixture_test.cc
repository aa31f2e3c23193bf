// A table written by two Harbour processes at once, whose leaves Harbour
// packed tighter than a prefix that stops at the trailing blanks allows:
// every entry of every tag is removed and put back, and an entry added
// beside each one and removed again, so that every leaf is changed both
// ways. Every change must succeed, the index must check clean, and each
// tag must read back in the fixture's own order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "dbf_test_util.h"
#include "xbase/index/cdx.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;

using testing::entries_of;
using testing::expect_clean;

TEST(CdxSharedFixture, EveryLeafOfHarbourPackingTakesChanges) {
  ScratchDir dir;
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    std::filesystem::copy_file(testing::fixture(std::string("harbour-dbfcdx-shared/STRESS") + ext),
                               dir.file(std::string("STRESS") + ext));
    std::filesystem::permissions(dir.file(std::string("STRESS") + ext),
                                 std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  const std::string cdx = dir.file("STRESS.CDX");
  auto opened = CdxFile::open(cdx, core::CodePage::kCp852, false);
  ASSERT_TRUE(opened.is_ok()) << opened.status().to_string();
  CdxFile& file = *opened.value();
  expect_clean(file);
  auto infos = file.tags();
  ASSERT_TRUE(infos.is_ok()) << infos.status().to_string();
  ASSERT_EQ(infos->size(), 7u);
  for (const TagInfo& info : *infos) {
    SCOPED_TRACE(info.name);
    CdxTag* tag = file.tag(info.name);
    ASSERT_NE(tag, nullptr);
    const std::vector<KeyEntry> before = entries_of(*tag);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(file.lock(LockMode::kExclusive).is_ok());
    for (const KeyEntry& e : before) {
      core::Status removed = tag->remove(e.key, e.recno);
      ASSERT_TRUE(removed.is_ok()) << removed.to_string();
      core::Status back = tag->insert(e.key, e.recno);
      ASSERT_TRUE(back.is_ok()) << back.to_string();
    }
    // A neighbour of the same key after each entry (record numbers past the
    // table's), then gone again.
    for (const KeyEntry& e : before) {
      core::Status added = tag->insert(e.key, e.recno + 100000);
      ASSERT_TRUE(added.is_ok()) << added.to_string();
    }
    for (const KeyEntry& e : before) {
      core::Status gone = tag->remove(e.key, e.recno + 100000);
      ASSERT_TRUE(gone.is_ok()) << gone.to_string();
    }
    ASSERT_TRUE(file.unlock().is_ok());
    const std::vector<KeyEntry> after = entries_of(*tag);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(after[i].key, before[i].key) << i;
      ASSERT_EQ(after[i].recno, before[i].recno) << i;
    }
  }
  expect_clean(file);
  opened.value().reset();
  // The table's own check: pages, both walks and every record's key.
  std::string tool = std::string(ZZ_BIN_DIR) + "/xbtool";
  ZZ_REQUIRE_TOOL(std::filesystem::exists(tool), "xbtool");
  int status = 0;
  std::string out = testing::run_capture(tool + " check " + dir.file("STRESS.DBF") + " 2>&1", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("index: ok"), std::string::npos) << out;
}

}  // namespace
}  // namespace xbase
