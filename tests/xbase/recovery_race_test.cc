// Readers that find a dead writer's commit under way: a writer killed in
// the middle of its commit leaves the index's commit mark and a hot
// journal. Two processes reading the index at that moment, each in a hold
// begun before the commit without the lock (their caches current), race
// to roll it back: both must read the table as it was before the commit,
// and neither may call the healthy table damaged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../support/second_process.h"
#include "dbf_test_util.h"
#include "xbase/index/cdx.h"
#include "../support/stall_env.h"
#include "xbase/io/env.h"
#include "xbase/commit/journal.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::Link;
using testing_support::SecondProcess;

// The keys of tag K in order, read inside a shared hold begun earlier;
// the first failure instead.
core::Result<std::vector<std::string>> keys_of(CdxFile& file) {
  CdxTag* tag = file.tag("K");
  if (tag == nullptr) return core::Status::not_found("tag K");
  std::vector<std::string> keys;
  auto c = tag->cursor();
  for (core::Status st = c->first(); !st.is_ok() || c->valid(); st = c->next()) {
    if (!st.is_ok()) return st;
    keys.push_back(c->entry().key);
  }
  return keys;
}

TEST(RecoveryRace, ReadersInAHoldBegunBeforeADeadWritersCommitRollItBackAndReadOn) {
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(testing::make_keyed_table(path, 300).is_ok());
  auto cdx_path = find_table_file(dir.file("T"), ".cdx");
  ASSERT_TRUE(cdx_path.is_ok());
  const std::string cdx = cdx_path.value();

  std::vector<std::string> before;
  {
    auto f = CdxFile::open(cdx, core::CodePage::kCp852, true);
    ASSERT_TRUE(f.is_ok()) << f.status().to_string();
    auto k = keys_of(*f.value());
    ASSERT_TRUE(k.is_ok()) << k.status().to_string();
    before = k.value();
  }
  ASSERT_EQ(before.size(), 300u);

  // Each reader opens the index (its cache now current) and begins a
  // shared hold, then waits until the writer is dead before it reads a
  // page of the tag. The other reader is a process of its own, and opens
  // the index read-only.
  auto read_after_death = [&](Link& test, std::vector<std::string>* out, std::string* error) {
    auto f = CdxFile::open(cdx, core::CodePage::kCp852, true);
    if (!f.is_ok()) {
      *error = f.status().to_string();
      return;
    }
    core::Status held = f.value()->lock(LockMode::kShared);
    if (!held.is_ok()) {
      *error = held.to_string();
      return;
    }
    test.signal();  // holding
    if (!test.await()) {
      *error = "the test is gone";
      return;
    }
    auto k = keys_of(*f.value());
    core::Status let_go = f.value()->unlock();
    if (!k.is_ok()) {
      *error = k.status().to_string();
    } else if (!let_go.is_ok()) {
      *error = let_go.to_string();
    } else {
      *out = k.value();
    }
  };
  SecondProcess other([&](Link& test) {
    std::vector<std::string> keys;
    std::string error;
    read_after_death(test, &keys, &error);
    if (!error.empty()) {
      test.send(error);
      return 1;
    }
    return keys == before ? 0 : 2;
  });
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(other.await());

  // This process's own reader, in a hold of its own (an index open for
  // writing, as a station's).
  auto mine = CdxFile::open(cdx, core::CodePage::kCp852, false);
  ASSERT_TRUE(mine.is_ok());
  ASSERT_TRUE(mine.value()->lock(LockMode::kShared).is_ok());

  // The writer: killed at its commit's first write to the table, with the
  // index marked and the journal holding the old images.
  int ended = 0;
  ASSERT_TRUE(testing_support::kill_in_commit(path, OpenOptions(), /*at_table=*/true, 7,
                                              [](WorkArea& t) { return t.set_char("K", "ZZZZZZ").is_ok(); }, &ended))
      << "the writer ended with " << ended;
  ASSERT_NE(testing::index_mark(cdx), 0) << "the writer died before its commit's mark";

  // Both readers read on at once.
  ASSERT_TRUE(other.signal());
  auto k = keys_of(*mine.value());
  EXPECT_TRUE(mine.value()->unlock().is_ok());
  ASSERT_TRUE(k.is_ok()) << k.status().to_string();
  EXPECT_EQ(k.value(), before);
  const std::string said = other.read_all();
  EXPECT_EQ(other.wait(), 0) << said;
  EXPECT_EQ(testing::index_mark(cdx), 0);
}

}  // namespace
}  // namespace xbase
