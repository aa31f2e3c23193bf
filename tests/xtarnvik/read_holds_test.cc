#include "xtarnvik/read_holds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "../support/second_process.h"
#include "vt_support.h"
#include "xbase/format/dbf.h"
#include "xbase/io/lock_watch.h"

namespace xtarnvik {
namespace {

namespace fs = std::filesystem;
using core::Decimal;

// A shared table of `count` records whose order (on NR) runs against the
// order they were appended in.
class Walk : public ::testing::Test {
 protected:
  void make(int count) {
    ASSERT_TRUE(xbase::create_table(path_, {{"NR", 'N', 6, 0}}).is_ok());
    xbase::OpenOptions o;
    o.exclusive = true;
    auto area = xbase::WorkArea::open(path_, o);
    ASSERT_TRUE(area.is_ok()) << area.status().to_string();
    for (int i = count; i >= 1; --i) {
      ASSERT_TRUE((*area)->append_blank().is_ok());
      ASSERT_TRUE((*area)->set_decimal("NR", Decimal::from_int(i)).is_ok());
    }
    ASSERT_TRUE((*area)->commit().is_ok());
    ASSERT_TRUE((*area)->index_on("NR", "STR(NR,6)").is_ok());
    ASSERT_TRUE((*area)->close().is_ok());
  }
  std::unique_ptr<xbase::WorkArea> open() {
    auto area = xbase::WorkArea::open(path_);
    EXPECT_TRUE(area.is_ok()) << area.status().to_string();
    if (!area.is_ok()) return nullptr;
    EXPECT_TRUE((*area)->go_top().is_ok());
    return std::move(area.value());
  }

  TempDir tmp_;
  const std::string path_ = (fs::path(tmp_.path()) / "WPISY.DBF").string();
};

TEST_F(Walk, ReadsEveryRecordOnceInOrderAcrossTheHolds) {
  const int count = 2 * kRecordsPerHold + 37;
  make(count);
  auto a = open();
  ASSERT_NE(a, nullptr);
  std::vector<int> seen;
  const core::Status st = walk_in_read_holds(*a, [&]() -> core::Result<bool> {
    seen.push_back(static_cast<int>(a->get_decimal("NR").to_int64()));
    if (core::Status moved = a->skip(1); !moved) return moved;
    return true;
  });
  ASSERT_TRUE(st.is_ok()) << st.to_string();
  EXPECT_TRUE(a->eof());
  ASSERT_EQ(seen.size(), size_t(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(seen[size_t(i)], i + 1) << "at " << i;
}

TEST_F(Walk, EndsWhereTheStepSaysAndAtTheStepsFailure) {
  make(kRecordsPerHold + 10);
  auto a = open();
  ASSERT_NE(a, nullptr);
  // A step that answers false ends the walk on its record, in the second hold.
  int steps = 0;
  core::Status st = walk_in_read_holds(*a, [&]() -> core::Result<bool> {
    if (a->get_decimal("NR").to_int64() == kRecordsPerHold + 3) return false;
    ++steps;
    if (core::Status moved = a->skip(1); !moved) return moved;
    return true;
  });
  EXPECT_TRUE(st.is_ok()) << st.to_string();
  EXPECT_EQ(steps, kRecordsPerHold + 2);
  EXPECT_EQ(a->get_decimal("NR").to_int64(), kRecordsPerHold + 3);
  // A step's failure is the walk's result, and no step follows it.
  ASSERT_TRUE(a->go_top().is_ok());
  steps = 0;
  st = walk_in_read_holds(*a, [&]() -> core::Result<bool> {
    if (++steps == 3) return core::Status::io("read failed");
    if (core::Status moved = a->skip(1); !moved) return moved;
    return true;
  });
  EXPECT_EQ(st.code(), core::Status::Code::kIo);
  EXPECT_EQ(steps, 3);
}

// A watch that never gives a wait up, as the program's is while nobody
// presses Esc.
class Patient : public xbase::LockWatch {
 public:
  void waiting(std::string_view) override {}
  bool keep_waiting() override { return true; }
  void wait_over() override {}
};

// While one station walks the table, another commits an entry: it waits
// at most for the hold under way, not for the whole walk, with the program's
// lock watch in force too (its wait takes the short gap between two holds).
TEST_F(Walk, AnotherStationCommitsWhileTheWalkRuns) {
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "the other station watches its waits" : "no watch");
    const int count = 16 * kRecordsPerHold;  // time enough on a loaded machine
    fs::remove(path_);
    fs::remove(fs::path(path_).replace_extension(".CDX"));
    make(count);
    testing_support::SecondProcess station([&](testing_support::Link& parent) {
      Patient patient;
      std::optional<xbase::ScopedLockWatch> watch;
      if (watched) watch.emplace(patient);
      auto b = xbase::WorkArea::open(path_);
      if (!b.is_ok() || !parent.signal('r') || !parent.await()) return 2;
      if (!(*b)->append_blank().is_ok() || !(*b)->set_decimal("NR", Decimal::from_int(0)).is_ok() ||
          !(*b)->commit().is_ok())
        return 3;
      return parent.signal('c') ? 0 : 4;
    });
    ASSERT_TRUE(station.started());
    ASSERT_TRUE(station.await());  // the other station has the table open
    auto a = open();
    ASSERT_NE(a, nullptr);
    int n = 0, committed_at = 0;
    const core::Status st = walk_in_read_holds(*a, [&]() -> core::Result<bool> {
      ++n;
      if (n == 10) station.signal();
      // Slow steps until the commit is seen: the walk lasts long enough for
      // the other station to come to its commit.
      if (n >= 10 && committed_at == 0) {
        if (station.pending()) {
          committed_at = n;
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
      if (core::Status moved = a->skip(1); !moved) return moved;
      return true;
    });
    ASSERT_TRUE(st.is_ok()) << st.to_string();
    ASSERT_EQ(n, count);  // the new entry sorts before where the walk stood
    EXPECT_GT(committed_at, 0) << "the other station's commit waited for the whole walk";
    EXPECT_EQ(station.wait(), 0);
    ASSERT_TRUE(a->close().is_ok());
  }
}

}  // namespace
}  // namespace xtarnvik
