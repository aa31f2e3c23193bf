// The file-system seam: a failure injected on one file reaches the caller as
// an I/O error, books nothing, and leaves the table usable once the fault is
// gone.
#include <gtest/gtest.h>

#include "../support/fault_env.h"
#include "dbf_test_util.h"
#include "xbase/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::FaultEnv;

TEST(Env, AFailedRecordWriteIsReportedAndTheRecordIsWrittenAtTheNextCommit) {
  ScratchDir dir;
  std::string path = dir.file("ENVT.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 10, 0}}).is_ok());
  auto opened = WorkArea::open(path);
  ASSERT_TRUE(opened.is_ok());
  WorkArea& wa = *opened.value();

  FaultEnv faults;
  ScopedEnv use(faults);
  ASSERT_TRUE(wa.append_blank().is_ok());
  ASSERT_TRUE(wa.set_char("K", "ALFA").is_ok());
  faults.fail(FaultEnv::Op::kWrite, "envt.dbf", 1, ENOSPC);
  core::Status st = wa.commit();
  EXPECT_EQ(st.code(), core::Status::Code::kIo) << st.to_string();
  EXPECT_EQ(faults.injected(), 1);

  // The fault is gone: the pending change is written, not lost.
  ASSERT_TRUE(wa.commit().is_ok());
  ASSERT_TRUE(wa.close().is_ok());
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok());
  ASSERT_TRUE(again.value()->go_to(1).is_ok());
  auto k = again.value()->get("K");
  ASSERT_TRUE(k.is_ok());
  EXPECT_EQ(k.value().as_char(), "ALFA      ");
}

TEST(Env, AFailedOpenIsAnErrorNotAMissingTable) {
  ScratchDir dir;
  std::string path = dir.file("ENVO.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 10, 0}}).is_ok());
  FaultEnv faults;
  ScopedEnv use(faults);
  faults.fail(FaultEnv::Op::kOpen, "ENVO.DBF", 1, EIO);
  auto opened = WorkArea::open(path);
  ASSERT_FALSE(opened.is_ok());
  EXPECT_NE(opened.status().code(), core::Status::Code::kNotFound) << opened.status().to_string();
  EXPECT_TRUE(WorkArea::open(path).is_ok());
}

}  // namespace
}  // namespace xbase
