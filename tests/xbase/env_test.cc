// The file-system seam: a failure injected on one file reaches the caller as
// an I/O error, books nothing, and leaves the table usable once the fault is
// gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::FaultEnv;

// Reads handed over together answer as pread() does, one by one: whole,
// short at the end of the file, nothing past it, and pread's error.
TEST(Env, BatchedReadsAnswerAsPreadDoes) {
  ScratchDir dir;
  std::string path = dir.file("BATCH.BIN");
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  testing::write_file(path, bytes);
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    int fd;
    size_t n;
    off_t offset;
    ssize_t done;
    int error;
  };
  // More reads than the kernel's ring takes at once, then the odd ones.
  std::vector<Case> cases;
  for (int i = 0; i < 150; ++i) cases.push_back({fd, 512, static_cast<off_t>(i * 613), 512, 0});
  cases.push_back({fd, 1000, 99500, 500, 0});
  cases.push_back({fd, 10, 200000, 0, 0});
  cases.push_back({-1, 10, 0, -1, EBADF});
  std::vector<std::string> bufs(cases.size());
  for (bool one_fd : {true, false}) {
    SCOPED_TRACE(one_fd ? "one batch" : "bad descriptor");
    std::vector<Env::Read> reads;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (one_fd != (cases[i].fd == fd)) continue;
      bufs[i].assign(cases[i].n, '?');
      reads.push_back(Env::Read{bufs[i].data(), cases[i].n, cases[i].offset, 0, 0});
    }
    env().pread_many(one_fd ? fd : -1, reads.data(), reads.size());
    size_t r = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (one_fd != (cases[i].fd == fd)) continue;
      const Env::Read& got = reads[r++];
      EXPECT_EQ(got.done, cases[i].done) << "read " << i;
      EXPECT_EQ(got.error, cases[i].error) << "read " << i;
      if (got.done > 0) {
        EXPECT_EQ(bufs[i].substr(0, got.done), bytes.substr(cases[i].offset, got.done)) << "read " << i;
      }
    }
  }
  ::close(fd);
}

// Writes handed over together land as pwrite() would put them, whatever
// their order: runs of neighbours (longer than one call takes), pages apart,
// one that lengthens the file; and each tells pwrite's error.
TEST(Env, BatchedWritesLandAsPwritesDo) {
  ScratchDir dir;
  std::string path = dir.file("BATCH.BIN");
  std::string model(60000, '.');
  testing::write_file(path, model);
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct Place {
    off_t offset;
    size_t n;
  };
  std::vector<Place> places;
  for (int i = 0; i < 100; ++i) places.push_back({static_cast<off_t>(512 + i * 100), 100});
  for (int i = 0; i < 20; ++i) places.push_back({static_cast<off_t>(20000 + i * 1024), 512});
  places.push_back({59900, 300});  // past the end
  places.push_back({0, 1});
  // Given out of order (the last first, neighbours apart), then in order.
  std::vector<size_t> order;
  for (size_t i = places.size(); i-- > 0;) order.push_back(i);
  std::swap(order[10], order[60]);
  std::vector<std::string> bufs(places.size());
  std::vector<Env::Write> writes;
  for (char base : {'A', 'a'}) {
    SCOPED_TRACE(std::string("round ") + base);
    writes.clear();
    for (size_t i : order) {
      bufs[i].assign(places[i].n, static_cast<char>(base + i % 26));
      writes.push_back(Env::Write{bufs[i].data(), places[i].n, places[i].offset, 0, 0});
      model.resize(std::max(model.size(), static_cast<size_t>(places[i].offset) + places[i].n), '\0');
      model.replace(static_cast<size_t>(places[i].offset), places[i].n, bufs[i]);
    }
    env().pwrite_many(fd, writes.data(), writes.size());
    for (const Env::Write& w : writes) {
      EXPECT_EQ(w.done, static_cast<ssize_t>(w.n)) << "write at " << w.offset;
      EXPECT_EQ(w.error, 0) << "write at " << w.offset;
    }
    EXPECT_EQ(testing::read_file(path), model);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a].offset < places[b].offset; });
  }
  ::close(fd);

  env().pwrite_many(-1, writes.data(), 3);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].done, -1);
    EXPECT_EQ(writes[i].error, EBADF);
  }
}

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

// The first commit of an appended record that fails part way (the record
// written, then a full disk) appends nothing: the table keeps its old
// bytes, end mark included, the area stands at end of file, the append
// lock is let go (another area appends at once) and the next append takes
// the same record number.
TEST(Env, AFirstCommitThatFailsPartWayAppendsNothing) {
  bool failed = false;
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE("failing dbf write " + std::to_string(nth));
    ScratchDir dir;
    std::string path = dir.file("ENVA.DBF");
    ASSERT_TRUE(create_table(path, {{"K", 'C', 10, 0}}).is_ok());
    {
      OpenOptions ex;
      ex.exclusive = true;
      auto wa = WorkArea::open(path, ex);
      ASSERT_TRUE(wa.is_ok());
      ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
      ASSERT_TRUE(wa.value()->append_blank().is_ok());
      ASSERT_TRUE(wa.value()->set_char("K", "ALFA").is_ok());
      ASSERT_TRUE(wa.value()->close().is_ok());
    }
    const std::string before = testing::read_file(path);
    auto opened = WorkArea::open(path);
    ASSERT_TRUE(opened.is_ok());
    WorkArea& wa = *opened.value();
    ASSERT_TRUE(wa.append_blank().is_ok());
    ASSERT_TRUE(wa.set_char("K", "GAMMA").is_ok());
    {
      FaultEnv faults;
      ScopedEnv use(faults);
      faults.fail(FaultEnv::Op::kWrite, "enva.dbf", nth, ENOSPC);
      core::Status st = wa.commit();
      if (st.is_ok()) continue;  // the commit writes the table fewer times
      failed = true;
      EXPECT_EQ(st.code(), core::Status::Code::kIo) << st.to_string();
    }
    EXPECT_TRUE(wa.eof());
    EXPECT_FALSE(wa.is_locked(2));
    EXPECT_EQ(testing::read_file(path), before);
    auto other = WorkArea::open(path);
    ASSERT_TRUE(other.is_ok());
    ASSERT_TRUE(other.value()->append_blank().is_ok());
    EXPECT_EQ(other.value()->recno(), 2u);
    ASSERT_TRUE(other.value()->set_char("K", "BETA").is_ok());
    ASSERT_TRUE(other.value()->close().is_ok());
    ASSERT_TRUE(wa.close().is_ok());
    auto again = WorkArea::open(path);
    ASSERT_TRUE(again.is_ok());
    EXPECT_EQ(again.value()->record_count().value(), 2u);
    ASSERT_TRUE(again.value()->set_order(1).is_ok());
    EXPECT_EQ(again.value()->key_count().value(), 2u);
    auto found = again.value()->seek(Value("BETA"), SeekMode::kExact);
    ASSERT_TRUE(found.is_ok());
    EXPECT_TRUE(found.value());
    EXPECT_EQ(again.value()->recno(), 2u);
    found = again.value()->seek(Value("GAMMA"), SeekMode::kExact);
    ASSERT_TRUE(found.is_ok());
    EXPECT_FALSE(found.value());
  }
  EXPECT_TRUE(failed);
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
