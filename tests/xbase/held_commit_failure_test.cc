// A commit that fails inside a long hold of the index (the commits of a
// batch published together) must not leave part of itself to be published
// with the batch: the record written, one tag changed, another not. The
// hold's end undoes the batch whole and the area reads its record again,
// so that nothing in memory or in the files holds half of the change.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "dbf_test_util.h"
#include "../support/pass_through_env.h"
#include "xbase/io/env.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// Passes every call through; once armed, the first read of the table
// after its next write fails, as on a share that drops for a moment.
class TableReadFailsAfterWrite : public testing_support::PassThroughEnv {
 public:
  void arm() { armed_ = true; }
  void disarm() { armed_ = gone_ = false; }

  ssize_t pread(int fd, void* buf, size_t n, off_t offset) override {
    if (gone_ && is_table(fd)) {
      gone_ = armed_ = false;
      errno = EIO;
      return -1;
    }
    return posix().pread(fd, buf, n, offset);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    const ssize_t r = posix().pwrite(fd, buf, n, offset);
    if (armed_ && is_table(fd)) gone_ = true;
    return r;
  }

 private:
  bool armed_ = false;
  bool gone_ = false;
};

TEST(HeldCommitFailure, AFailedCommitInABatchUndoesTheBatchWholeOnDiskAndInMemory) {
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}, {"U", 'C', 6, 0}}).is_ok());
  {
    OpenOptions ex;
    ex.exclusive = true;
    auto wa = WorkArea::open(path, ex);
    ASSERT_TRUE(wa.is_ok());
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(wa.value()->append_blank().is_ok());
      ASSERT_TRUE(wa.value()->set_char("K", "K" + std::to_string(i)).is_ok());
      ASSERT_TRUE(wa.value()->set_char("U", "U" + std::to_string(i)).is_ok());
    }
    ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
    core::Status unique = wa.value()->index_on("U", "U", "", true);
    ASSERT_TRUE(unique.is_ok()) << unique.to_string();
    ASSERT_TRUE(wa.value()->close().is_ok());
  }

  TableReadFailsAfterWrite faults;
  {
    ScopedEnv use(faults);
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    ASSERT_TRUE(t.flock().is_ok());
    ASSERT_TRUE(t.go_to(1).is_ok());
    core::Status held = t.with_index_write_lock([&]() -> core::Status {
      // Record 1's change: one commit of the batch.
      if (auto st = t.set_char("K", "A1"); !st.is_ok()) return st;
      if (auto st = t.skip(1); !st.is_ok()) return st;
      // Record 2's: its record is written and tag K changed; the unique
      // tag U then looks for another holder of the key it gives up, and
      // that read of the table fails.
      if (auto st = t.set_char("K", "A2"); !st.is_ok()) return st;
      if (auto st = t.set_char("U", "X2"); !st.is_ok()) return st;
      faults.arm();
      return t.skip(1);
    });
    EXPECT_FALSE(held.is_ok());
    faults.disarm();
    // The area holds record 2 as the files do.
    EXPECT_EQ(t.recno(), 2u);
    EXPECT_EQ(t.get_char("K"), "K2    ");
    EXPECT_EQ(t.get_char("U"), "U2    ");
    ASSERT_TRUE(t.unlock_all().is_ok());
    ASSERT_TRUE(t.close().is_ok());
  }

  // The batch is gone whole: both records as they were, every tag whole.
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  for (uint32_t r : {1u, 2u}) {
    ASSERT_TRUE(wa.value()->go_to(r).is_ok());
    EXPECT_EQ(wa.value()->get_char("K"), "K" + std::to_string(r) + "    ");
    EXPECT_EQ(wa.value()->get_char("U"), "U" + std::to_string(r) + "    ");
  }
  ASSERT_TRUE(wa.value()->close().is_ok());
  const std::string tool = std::string(ZZ_BIN_DIR) + "/xbtool";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "xbtool not built";
  int status = 0;
  const std::string out = testing::run_capture(tool + " check " + path + " 2>&1", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
}

}  // namespace
}  // namespace xbase
