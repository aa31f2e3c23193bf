// Two processes on one shared table: one appends while the other walks,
// seeks and counts. Readers take no byte-range lock while their cache is
// current, so the walks run between and across the appender's changes;
// every answer must still be one the table could give; with synced
// commits (the redo log: a commit's writes reach the files at its end) as
// without.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dbf_test_util.h"
#include "../support/second_process.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::Link;
using testing_support::SecondProcess;

std::string key_of(int i) {
  // Keys land all over the tree: page splits everywhere.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", (i * 7919) % 100000);
  return buf;
}

// Walks, seeks and counts in the first order until the other process
// `other` has ended (one more round after): keys ascending, each record's
// key the one its number N gives (blank while N is 0). `paged`: the walk
// goes by pages of 20 records, each read in one hold of the index (as a
// browse reads a screen page).
void walk_until_done(WorkArea& t, SecondProcess& other, int keys, bool paged = false) {
  bool done = false;
  int rounds = 0;
  while (!done) {
    done = other.ended();
    ++rounds;
    ASSERT_TRUE(t.go_top().is_ok());
    std::string last;
    auto page = [&]() -> core::Status {
      for (int i = 0; i < (paged ? 20 : 1) && !t.eof(); ++i) {
        std::string k = t.get_char("K");
        EXPECT_LE(last, k);
        int n = static_cast<int>(t.get_decimal("N").to_int64());
        EXPECT_EQ(k, n == 0 ? std::string(6, ' ') : key_of(n));
        last = k;
        if (auto st = t.skip(); !st.is_ok()) return st;
      }
      return core::Status::ok();
    };
    while (!t.eof()) {
      auto st = paged ? t.with_index_read_lock(page) : page();
      ASSERT_TRUE(st.is_ok()) << st.to_string();
      if (::testing::Test::HasFailure()) return;
    }
    // A seek: found means the key is there.
    auto hit = t.seek(Value(key_of(rounds % keys + 1)));
    ASSERT_TRUE(hit.is_ok()) << hit.status().to_string();
    if (hit.value()) {
      EXPECT_EQ(t.get_char("K"), key_of(rounds % keys + 1));
    }
    auto n = t.key_count();
    ASSERT_TRUE(n.is_ok()) << n.status().to_string();
    EXPECT_LE(n.value(), static_cast<uint64_t>(keys));
  }
  ASSERT_EQ(other.wait(), 0);
}

// A table with a tag on K, `records` records with N = i and K = key_of(i).
void make_table(const std::string& path, int records) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}, {"N", 'N', 6, 0}}).is_ok());
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.index_on("K", "K").is_ok());
  for (int i = 1; i <= records; ++i) {
    ASSERT_TRUE(t.append_blank().is_ok());
    ASSERT_TRUE(t.set_char("K", key_of(i)).is_ok());
    ASSERT_TRUE(t.set_decimal("N", core::Decimal::from_int(i)).is_ok());
  }
  ASSERT_TRUE(t.close().is_ok());
}

class WorkAreaShareModes : public ::testing::TestWithParam<bool> {
 protected:
  // Synced commits wait for the disk: fewer of them.
  int changes() const { return GetParam() ? 600 : 3000; }
};

INSTANTIATE_TEST_SUITE_P(Commits, WorkAreaShareModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Synced" : "Undo");
                         });

TEST_P(WorkAreaShareModes, WalksStayOrderedWhileAnotherProcessAppends) {
  ScratchDir dir;
  std::string path = dir.file("WSP.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, 0));
  const OpenOptions shared = testing::opened_synced(GetParam());
  const int kAppends = changes();
  SecondProcess appender([&](Link& parent) {
    auto wa = WorkArea::open(path, shared);
    if (!wa.is_ok()) return 1;
    WorkArea& t = *wa.value();
    if (!parent.signal()) return 2;
    for (int i = 1; i <= kAppends; ++i) {
      if (!t.append_blank().is_ok()) return 3;
      if (!t.set_char("K", key_of(i)).is_ok()) return 4;
      if (!t.set_decimal("N", core::Decimal::from_int(i)).is_ok()) return 5;
      if (!t.unlock_all().is_ok()) return 6;
    }
    return t.close().is_ok() ? 0 : 7;
  });
  ASSERT_TRUE(appender.started());
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(appender.await());
  // An appended record is in the tags from its append on: blank until its
  // values are committed.
  ASSERT_NO_FATAL_FAILURE(walk_until_done(t, appender, kAppends));
  EXPECT_EQ(t.key_count().value(), static_cast<uint64_t>(kAppends));
  ASSERT_TRUE(t.go_top().is_ok());
  int walked = 0;
  while (!t.eof()) {
    ++walked;
    ASSERT_TRUE(t.skip().is_ok());
  }
  EXPECT_EQ(walked, kAppends);
}

// The other process moves records within the order (a new key and number
// in one commit): a walk never meets a record at its old place with its
// new values.
// The other process changes keys one commit a record, or (under the file
// lock) in batches of commits published together; this one walks step by
// step, or by pages each read in one hold of the index.
TEST_P(WorkAreaShareModes, WalksStayOrderedWhileAnotherProcessChangesKeys) {
  for (int run = 0; run < 4; ++run) {
    const bool batched = run & 1, paged = run & 2;
    SCOPED_TRACE(std::string(batched ? "batched" : "one commit a record") +
                 (paged ? ", by pages" : ", step by step"));
    ScratchDir dir;
    std::string path = dir.file("WSK.DBF");
    constexpr int kRecords = 500;
    const int kChanges = changes();
    ASSERT_NO_FATAL_FAILURE(make_table(path, kRecords));
    const OpenOptions shared = testing::opened_synced(GetParam());
    SecondProcess changer([&](Link& parent) {
      auto wa = WorkArea::open(path, shared);
      if (!wa.is_ok()) return 1;
      WorkArea& t = *wa.value();
      if (!parent.signal()) return 2;
      auto change = [&](int i) {
        // Record i % kRecords + 1 gets number kRecords + i: its key jumps.
        if (!t.go_to(static_cast<uint32_t>(i % kRecords + 1)).is_ok()) ::_exit(3);
        if (!batched && !t.rlock().is_ok()) ::_exit(4);
        if (!t.set_char("K", key_of(kRecords + i)).is_ok()) ::_exit(5);
        if (!t.set_decimal("N", core::Decimal::from_int(kRecords + i)).is_ok()) ::_exit(6);
        if (batched && i % 7 == 0 && !t.publish_commits().is_ok()) ::_exit(9);
        if (!batched && !t.unlock_all().is_ok()) ::_exit(7);
      };
      if (batched) {
        // Refused without the file lock: nothing runs.
        bool ran = false;
        if (t.with_index_write_lock([&] {
              ran = true;
              return core::Status::ok();
            }).is_ok() || ran) {
          return 10;
        }
        if (!t.flock().is_ok()) return 11;
        auto st = t.with_index_write_lock([&] {
          for (int i = 1; i <= kChanges; ++i) change(i);
          return core::Status::ok();
        });
        if (!st.is_ok() || !t.unlock_all().is_ok()) return 12;
      } else {
        for (int i = 1; i <= kChanges; ++i) change(i);
      }
      return t.close().is_ok() ? 0 : 8;
    });
    ASSERT_TRUE(changer.started());
    auto wa = WorkArea::open(path, shared);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    ASSERT_TRUE(changer.await());
    ASSERT_NO_FATAL_FAILURE(walk_until_done(t, changer, kRecords + kChanges, paged));
    EXPECT_EQ(t.key_count().value(), static_cast<uint64_t>(kRecords));
    // The last change of every record is there.
    for (uint32_t r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t.go_to(r).is_ok());
      const int last = kChanges - (kChanges - static_cast<int>(r - 1)) % kRecords;
      EXPECT_EQ(t.get_decimal("N").to_int64(), kRecords + last) << "record " << r;
    }
  }
}

// A page read in one hold of the index keeps other stations' commits out
// until it ends (what it reads twice reads the same), and the next page
// read sees the commit that waited: records read in blocks inside a hold
// are not kept past it.
TEST(WorkAreaShare, PageReadHoldKeepsCommitsOutAndForgetsItsRecords) {
  ScratchDir dir;
  std::string path = dir.file("WSH.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, 200));
  SecondProcess writer([&](Link& parent) {
    auto wa = WorkArea::open(path);
    if (!wa.is_ok()) return 1;
    WorkArea& t = *wa.value();
    if (!parent.await()) return 2;
    // N is no key: the commit leaves the index's counter where it was.
    if (!t.go_to(5).is_ok() || !t.rlock().is_ok()) return 3;
    if (!t.set_decimal("N", core::Decimal::from_int(777)).is_ok()) return 4;
    if (!t.unlock_all().is_ok()) return 5;
    if (!parent.signal()) return 6;
    return t.close().is_ok() ? 0 : 7;
  });
  ASSERT_TRUE(writer.started());
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order(0).is_ok());
  // Records 1..20 in natural order, read as one page.
  auto read_page = [&](std::vector<int64_t>& n) {
    n.clear();
    return t.with_index_read_lock([&]() -> core::Status {
      if (auto st = t.go_top(); !st.is_ok()) return st;
      for (int i = 0; i < 20 && !t.eof(); ++i) {
        n.push_back(t.get_decimal("N").to_int64());
        if (auto st = t.skip(); !st.is_ok()) return st;
      }
      return core::Status::ok();
    });
  };
  std::vector<int64_t> before, during, after;
  auto held = t.with_index_read_lock([&]() -> core::Status {
    if (auto st = read_page(before); !st.is_ok()) return st;
    if (!writer.signal()) return core::Status::io("pipe");
    // The other process's commit waits for this hold.
    EXPECT_FALSE(writer.pending(300)) << "a commit ran inside the hold";
    return read_page(during);
  });
  ASSERT_TRUE(held.is_ok()) << held.to_string();
  EXPECT_EQ(during, before);
  EXPECT_EQ(before[4], 5);
  ASSERT_TRUE(writer.await());
  ASSERT_TRUE(read_page(after).is_ok());
  ASSERT_EQ(after.size(), 20u);
  EXPECT_EQ(after[4], 777);
  EXPECT_EQ(writer.wait(), 0);
}

// Another process deletes and recalls records while this one counts a
// scope: every count, deleted records hidden or shown, is the table's
// state after the other's last change.
TEST(WorkAreaShare, CountsFollowDeletionsOfAnotherProcess) {
  ScratchDir dir;
  std::string path = dir.file("WSD.DBF");
  ASSERT_TRUE(create_table(path, {{"MC", 'C', 6, 0}, {"LP", 'N', 6, 0}, {"UWAGI", 'C', 60, 0}}).is_ok());
  constexpr int kRecords = 3000;
  auto month_of = [](int recno) { return "2024" + std::string(recno % 12 < 9 ? "0" : "") +
                                         std::to_string(recno % 12 + 1); };
  {
    OpenOptions ex;
    ex.exclusive = true;
    auto wa = WorkArea::open(path, ex);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    ASSERT_TRUE(t.index_on("KLUCZ", "MC + STR(LP, 6)").is_ok());
    for (int r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t.append_blank().is_ok());
      ASSERT_TRUE(t.set_char("MC", month_of(r)).is_ok());
      ASSERT_TRUE(t.set_decimal("LP", core::Decimal::from_int(r)).is_ok());
    }
    ASSERT_TRUE(t.close().is_ok());
  }
  // Steps of the other process: record numbers to delete (positive) or
  // recall (negative), all in month 3 (records 2, 14, 26, ...) but one.
  const std::vector<std::vector<int>> steps = {
      {2, 14, 26, 1190, 2990}, {-14}, {-2, -26, -1190, -2990}, {38, 50, 62, 7}};
  SecondProcess other([&](Link& parent) {
    auto wa = WorkArea::open(path);
    if (!wa.is_ok()) return 1;
    WorkArea& t = *wa.value();
    for (const auto& step : steps) {
      if (!parent.await()) return 2;
      for (int r : step) {
        if (!t.go_to(static_cast<uint32_t>(std::abs(r))).is_ok()) return 3;
        if (!t.rlock().is_ok()) return 4;
        if (!(r > 0 ? t.delete_record() : t.recall()).is_ok()) return 5;
        if (!t.unlock_all().is_ok()) return 6;
      }
      if (!parent.signal()) return 7;
    }
    return t.close().is_ok() ? 0 : 8;
  });
  ASSERT_TRUE(other.started());
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order("KLUCZ").is_ok());
  ASSERT_TRUE(t.set_scope_top(Value(std::string("202403"))).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value(std::string("202403"))).is_ok());
  std::set<int> deleted;
  const uint64_t in_month = kRecords / 12;
  auto expect_counts = [&](const char* when) {
    SCOPED_TRACE(when);
    uint64_t hidden_in_month = 0;
    for (int r : deleted) hidden_in_month += month_of(r) == "202403" ? 1 : 0;
    t.set_deleted_visible(false);
    auto n = t.key_count();
    ASSERT_TRUE(n.is_ok()) << n.status().to_string();
    EXPECT_EQ(n.value(), in_month - hidden_in_month);
    t.set_deleted_visible(true);
    n = t.key_count();
    ASSERT_TRUE(n.is_ok()) << n.status().to_string();
    EXPECT_EQ(n.value(), in_month);
    t.set_deleted_visible(false);
  };
  expect_counts("before");
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(other.signal());
    ASSERT_TRUE(other.await());
    for (int r : steps[i]) {
      if (r > 0) deleted.insert(r);
      else deleted.erase(-r);
    }
    expect_counts(("after step " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(other.wait(), 0);
}

}  // namespace
}  // namespace xbase
