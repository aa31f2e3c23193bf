// Memo blocks shared with another program: Harbour allocates a memo block
// under an exclusive lock of byte 0 of the .fpt, reading the next free
// block under it. A commit of ours that fails after it allocated is undone
// with that pointer put back and the file cut to its old size, so it keeps
// the lock until then: a block the other program allocates at that moment
// comes after the undo and is never handed to a second record. And a
// header whose next free block lies past the end of the file is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "../support/second_process.h"
#include "core/byte_order.h"
#include "dbf_test_util.h"
#include "../support/pass_through_env.h"
#include "xbase/io/env.h"
#include "xbase/table/memo.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::Link;
using testing_support::SecondProcess;

// Passes every call through, but the first write to the table once armed:
// it tells `link`, waits for a byte back and fails as a full disk would.
class FailTableWriteOnCue : public testing_support::PassThroughEnv {
 public:
  explicit FailTableWriteOnCue(Link& link) : link_(link) {}
  void arm() { armed_ = true; }

  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (armed_ && is_table(fd)) {
      armed_ = false;
      link_.signal();
      link_.await();
      errno = ENOSPC;
      return -1;
    }
    return posix().pwrite(fd, buf, n, offset);
  }

 private:
  Link& link_;
  bool armed_ = false;
};

// Harbour's memo allocation on the open .fpt `fd`, its lock a classic
// POSIX one of byte 0; `wait`: wait for it, else give up when another
// holds it. The block the text went to, 0 when the lock was not had.
uint32_t harbour_alloc(int fd, const std::string& text, bool wait) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) != 0) return 0;
  uint8_t head[8];
  EXPECT_EQ(::pread(fd, head, sizeof head, 0), 8);
  const uint32_t next = core::get_be32(head);
  const uint32_t block_size = core::get_be16(head + 6);
  std::string data(8, '\0');
  core::put_be32(data.data(), 1);
  core::put_be32(data.data() + 4, static_cast<uint32_t>(text.size()));
  data += text;
  const uint32_t blocks = static_cast<uint32_t>((data.size() + block_size - 1) / block_size);
  data.resize(static_cast<size_t>(blocks) * block_size, '\0');
  EXPECT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(next) * block_size),
            static_cast<ssize_t>(data.size()));
  core::put_be32(head, next + blocks);
  EXPECT_EQ(::pwrite(fd, head, 4, 0), 4);
  fl.l_type = F_UNLCK;
  ::fcntl(fd, F_SETLK, &fl);
  return next;
}

TEST(MemoAllocation, ABlockAnotherProgramAllocatesWhileOurCommitFailsIsNeverHandedOutAgain) {
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(testing::make_keyed_table(path, 3).is_ok());
  const std::string fpt = dir.file("T.FPT");
  const std::string theirs(300, 'H');

  // Our writer: its commit of record 1's memo fails at the record's write,
  // after the memo text is in the file.
  SecondProcess ours([&](Link& test) {
    FailTableWriteOnCue faults(test);
    ScopedEnv use(faults);
    auto wa = WorkArea::open(path);
    if (!wa.is_ok()) return 4;
    WorkArea& t = *wa.value();
    if (!t.go_to(1).is_ok() || !t.rlock().is_ok()) return 5;
    if (!t.set("M", Value(std::string(200, 'O'))).is_ok()) return 6;
    faults.arm();
    // The commit must fail; the writer then stops (a close would try it
    // again).
    ::_exit(t.commit().is_ok() ? 7 : 0);
  });
  ASSERT_TRUE(ours.started());
  ASSERT_TRUE(ours.await()) << "our writer ended with " << ours.wait();

  // The other program allocates as soon as the lock lets it.
  const int fd = ::open(fpt.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  uint32_t block = harbour_alloc(fd, theirs, false);
  ASSERT_TRUE(ours.signal());
  if (block == 0) block = harbour_alloc(fd, theirs, true);
  ::close(fd);
  EXPECT_EQ(ours.wait(), 0);
  ASSERT_NE(block, 0u);

  // Their text is where they put it, below the next free block.
  auto memo = MemoFile::open(fpt, MemoFile::Kind::kFpt, true);
  ASSERT_TRUE(memo.is_ok());
  auto read = memo.value()->read(block);
  ASSERT_TRUE(read.is_ok()) << read.status().to_string();
  EXPECT_EQ(read.value(), theirs);
  memo.value().reset();

  // Our failed commit left record 1 as it was; texts written since go to
  // blocks of their own.
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.go_to(1).is_ok());
  auto m1 = t.get("M");
  ASSERT_TRUE(m1.is_ok());
  EXPECT_EQ(m1.value().as_char(), "");
  for (uint32_t r : {2u, 3u}) {
    ASSERT_TRUE(t.go_to(r).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.set("M", Value(std::string(500, static_cast<char>('0' + r)))).is_ok());
    ASSERT_TRUE(t.unlock_all().is_ok());
  }
  ASSERT_TRUE(t.close().is_ok());
  memo = MemoFile::open(fpt, MemoFile::Kind::kFpt, true);
  ASSERT_TRUE(memo.is_ok());
  read = memo.value()->read(block);
  ASSERT_TRUE(read.is_ok()) << read.status().to_string();
  EXPECT_EQ(read.value(), theirs);
}

// A header whose next free block lies far past the end of the file
// (damaged: 0x7FFFFFFF) is no place to put a text, where the writer would
// grow the file to 137 GB: a commit that writes a memo text on it fails
// whole, with nothing of it in the files, and says why; with the header
// mended the same change commits, to blocks at the end of the file.
struct PastTheEndCase {
  const char* name;
  bool synced;
  bool append;  // else a change of record 2
};

TEST(MemoAllocation, ANextFreeBlockPastTheEndFailsTheCommitAndWritesNothing) {
  const PastTheEndCase cases[] = {
      {"change, default commits", false, false},
      {"change, synced commits", true, false},
      {"append, default commits", false, true},
      {"append, synced commits", true, true},
  };
  const std::string text(300, 'T');  // 8 + 300 bytes: 5 blocks of 64
  for (const PastTheEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), fpt = dir.file("T.FPT"), cdx = dir.file("T.CDX");
    ASSERT_TRUE(testing::make_keyed_table(path, 3, testing::synced_commits(c.synced)).is_ok());
    const std::string sound = testing::read_file(fpt);
    std::string damaged = sound;
    core::put_be32(damaged.data(), 0x7FFFFFFF);
    testing::write_file(fpt, damaged);
    const std::string dbf_before = testing::read_file(path), cdx_before = testing::read_file(cdx);

    auto wa = WorkArea::open(path, testing::opened_synced(c.synced));
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    WorkArea& t = *wa.value();
    auto change = [&] {
      if (c.append) {
        ASSERT_TRUE(t.append_blank().is_ok());
        ASSERT_TRUE(t.set_char("K", "R4").is_ok());
      } else {
        ASSERT_TRUE(t.go_to(2).is_ok());
        ASSERT_TRUE(t.rlock().is_ok());
      }
      ASSERT_TRUE(t.set("M", Value(text)).is_ok());
    };
    ASSERT_NO_FATAL_FAILURE(change());
    core::Status st = t.commit();
    EXPECT_EQ(st.code(), core::Status::Code::kCorruption) << st.to_string();
    EXPECT_NE(st.message().find(fpt + ": the next free block 2147483647 lies past the end of the file (block " +
                                std::to_string(sound.size() / 64) + ", " + std::to_string(sound.size()) +
                                " bytes): the memo text is not written"),
              std::string::npos)
        << st.to_string();
    EXPECT_EQ(testing::read_file(fpt), damaged);
    EXPECT_EQ(testing::read_file(path), dbf_before);
    EXPECT_EQ(testing::read_file(cdx), cdx_before);

    // Mended, the header takes the text: the change the failed commit kept
    // (or an append made anew) commits.
    testing::write_file(fpt, sound);
    if (c.append) {
      ASSERT_NO_FATAL_FAILURE(change());
    }
    ASSERT_TRUE(t.commit().is_ok());
    const uint32_t recno = t.recno();
    EXPECT_EQ(recno, c.append ? 4u : 2u);
    ASSERT_TRUE(t.close().is_ok());
    EXPECT_EQ(std::filesystem::file_size(fpt), sound.size() + 5 * 64);
    auto again = WorkArea::open(path, testing::opened_synced(c.synced));
    ASSERT_TRUE(again.is_ok()) << again.status().to_string();
    ASSERT_TRUE(again.value()->go_to(recno).is_ok());
    auto m = again.value()->get("M");
    ASSERT_TRUE(m.is_ok()) << m.status().to_string();
    EXPECT_EQ(m.value().as_char(), text);
    EXPECT_EQ(again.value()->record_count().value(), c.append ? 4u : 3u);
  }
}

}  // namespace
}  // namespace xbase
