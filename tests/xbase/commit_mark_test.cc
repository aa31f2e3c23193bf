// The index's mark of a commit under way: a writer that dies in the middle
// of a commit leaves it with its journal, whose rollback clears it; with
// the journal gone the index is reported (never used as it is) until
// `xbtool reindex` makes a fresh one; a live writer's mark is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/fault_env.h"
#include "../support/second_process.h"
#include "dbf_test_util.h"
#include "xbase/index/cdx.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/io/env.h"
#include "xbase/commit/journal.h"
#include "xbase/area/work_area.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::Link;
using testing_support::SecondProcess;

constexpr size_t kMarkAt = 24;  // a byte other xBase programs reserve

std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

int tool(const std::string& args, std::string* out) {
  int code = 0;
  *out = testing::run_capture(xbtool() + " " + args + " 2>&1", &code);
  return WIFEXITED(code) ? WEXITSTATUS(code) : -1;
}

void make_table(const std::string& path, const CommitOptions& commits = {}) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 8, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  o.commits = commits;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", "K" + std::to_string(i)).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
}

// Record `recno` of `t` gets the key `key`, committed as its lock goes.
core::Status rekey(WorkArea& t, uint32_t recno, const std::string& key) {
  if (auto st = t.go_to(recno); !st.is_ok()) return st;
  if (auto st = t.rlock(); !st.is_ok()) return st;
  if (auto st = t.set_char("K", key); !st.is_ok()) return st;
  return t.unlock_all();
}

// A writer process in the middle of a commit: the index lock taken, the
// key of record 1 changed to KNEW in the index's cache and the record
// written, through the index's own journal. Once it is there it tells the
// test and waits for a byte, then ends the commit (or is killed before).
std::unique_ptr<SecondProcess> writer_in_commit(const std::string& dbf, const std::string& cdx) {
  auto writer = std::make_unique<SecondProcess>([&](Link& test) {
    auto file = CdxFile::open(cdx, core::CodePage::kCp852, false);
    int tfd = ::open(dbf.c_str(), O_RDWR);
    if (!file.is_ok() || tfd < 0) ::_exit(2);
    file.value()->journal()->attach(tfd, dbf);
    if (!file.value()->lock(LockMode::kExclusive).is_ok()) ::_exit(2);
    CdxTag* tag = file.value()->tag("K");
    if (tag == nullptr || !tag->remove(keys::encode_char("K0", 8), 1).is_ok() ||
        !tag->insert(keys::encode_char("KNEW", 8), 1).is_ok()) {
      ::_exit(2);
    }
    std::string head;
    if (!read_exact(tfd, 8, 2, head).is_ok()) ::_exit(2);
    uint64_t record1 = static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1]) << 8;
    if (!write_all(tfd, record1 + 1, std::string("KNEW    ")).is_ok()) ::_exit(2);
    if (!test.signal() || !test.await()) ::_exit(2);
    ::usleep(300 * 1000);  // the other process is waiting for the lock by now
    if (!file.value()->unlock().is_ok()) ::_exit(3);
    ::_exit(0);
    return 0;
  });
  EXPECT_TRUE(writer->await());
  return writer;
}

TEST(CommitMark, ADeadWritersCommitIsRolledBackOrWithItsJournalGoneReportedUntilAReindex) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ZZ_REQUIRE_TOOL(testing_support::on_path("index_dump"), "index_dump");
  for (bool journal_removed : {false, true}) {
    SCOPED_TRACE(journal_removed ? "journal removed" : "journal kept");
    ScratchDir dir;
    std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path);
    std::string table_before = testing::read_file(path);
    auto writer = writer_in_commit(path, cdx);
    EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\x4A');
    (void)writer->kill();
    std::string out;
    if (!journal_removed) {
      // The check tells that it undid the dead writer's commit.
      EXPECT_EQ(tool("check " + path, &out), 0) << out;
      EXPECT_NE(out.find("rolled back an unfinished commit"), std::string::npos) << out;
      auto wa = WorkArea::open(path);
      ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
      ASSERT_TRUE(wa.value()->close().is_ok());
      EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\0');
      EXPECT_EQ(testing::read_file(path), table_before);
      EXPECT_EQ(tool("check " + path, &out), 0) << out;
      continue;
    }
    ASSERT_TRUE(std::filesystem::remove(journal_path_for(cdx)));
    // Other xBase programs still read the file: the mark is in bytes they reserve.
    std::string keys = testing::run_capture("index_dump -type=char '" + cdx + "' K 2>&1");
    EXPECT_NE(keys.find("K39"), std::string::npos) << keys;
    auto wa = WorkArea::open(path);
    ASSERT_FALSE(wa.is_ok());
    EXPECT_EQ(wa.status().code(), core::Status::Code::kCorruption);
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(cdx)));  // a look made none
    for (const std::string& said : {cdx, std::string("journal"), std::string("missing"),
                                    std::string("xbtool reindex")}) {
      EXPECT_NE(wa.status().message().find(said), std::string::npos) << wa.status().to_string();
    }
    EXPECT_NE(tool("check " + path, &out), 0) << out;
    EXPECT_NE(out.find("journal"), std::string::npos) << out;
    ASSERT_EQ(tool("reindex " + path, &out), 0) << out;
    EXPECT_EQ(tool("check " + path, &out), 0) << out;
    EXPECT_NE(out.find("K: 40 entries, ok"), std::string::npos) << out;
    auto again = WorkArea::open(path);
    ASSERT_TRUE(again.is_ok()) << again.status().to_string();
    ASSERT_TRUE(again.value()->close().is_ok());
  }
}

// The mark of a writer that still holds the lock is its commit under way:
// an opener waits for the lock and finds the commit done.
TEST(CommitMark, ALiveWritersMarkIsNotReported) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path);
  auto writer = writer_in_commit(path, cdx);
  EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\x4A');
  EXPECT_TRUE(recover_index_journal(cdx, {}).is_ok());
  EXPECT_TRUE(journal_present(journal_path_for(cdx), testing::index_mark(cdx), {}));
  ASSERT_TRUE(writer->signal());
  auto wa = WorkArea::open(path);
  EXPECT_EQ(writer->wait(), 0);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  auto found = wa.value()->seek(Value(std::string("KNEW")));
  ASSERT_TRUE(found.is_ok());
  EXPECT_TRUE(found.value());
  EXPECT_EQ(wa.value()->recno(), 1u);
  ASSERT_TRUE(wa.value()->close().is_ok());
  EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\0');
  std::string out;
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
}

// A file another program wrote: it opens and takes commits as before, and
// the header bytes it wrote around the mark stay as they were.
TEST(CommitMark, AnotherProgramsFileTakesCommitsWithItsHeaderKept) {
  ScratchDir dir;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    std::string to = dir.file(std::string("rej") + ext);
    std::filesystem::copy_file(testing::fixture(std::string("harbour-dbfcdx/rej") + ext), to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  std::string cdx = dir.file("rej.cdx");
  std::string before = testing::read_file(cdx);
  auto wa = WorkArea::open(dir.file("rej.dbf"));
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  ASSERT_TRUE(wa.value()->go_to(7).is_ok());
  ASSERT_TRUE(wa.value()->rlock().is_ok());
  ASSERT_TRUE(wa.value()->set_char("NAZWA", "ZMIANA").is_ok());
  ASSERT_TRUE(wa.value()->commit().is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
  std::string after = testing::read_file(cdx);
  EXPECT_NE(after.substr(8, 4), before.substr(8, 4));  // the commit reached the file
  EXPECT_EQ(after.substr(12, 500), before.substr(12, 500));
  std::string out;
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  EXPECT_EQ(tool("check " + dir.file("rej.dbf"), &out), 0) << out;
}

std::string name_of(int fd) {
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t k = ::readlink(link.c_str(), buf, sizeof buf);
  return k > 0 ? std::string(buf, static_cast<size_t>(k)) : std::string();
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A process that dies at one chosen write: the write of `length` bytes at
// `offset` to the file whose name ends with `suffix` (zeros only, when
// `zeros`) is never made.
class DieAtWrite : public testing_support::FaultEnv {
 public:
  DieAtWrite(std::string suffix, off_t offset, size_t length, bool zeros)
      : suffix_(std::move(suffix)), offset_(offset), length_(length), zeros_(zeros) {}
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (offset == offset_ && n == length_ && ends_with(name_of(fd), suffix_)) {
      const char* p = static_cast<const char*>(buf);
      if (!zeros_ || std::all_of(p, p + n, [](char c) { return c == 0; })) ::_exit(0);
    }
    return FaultEnv::pwrite(fd, buf, n, offset);
  }

 private:
  std::string suffix_;
  off_t offset_;
  size_t length_;
  bool zeros_;
};

std::string key_of(WorkArea& t, uint32_t recno) {
  if (!t.go_to(recno).is_ok()) return "?";
  std::string k = t.get_char("K");
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

// A writer killed once its commit's mark is cleared keeps its commit
// whole: the journal's header and records stay in the file (a finished
// commit leaves them), and neither the next commit nor a check reads them
// again.
TEST(CommitMark, AWriterKilledAfterItsMarkWasClearedKeepsItsCommit) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  std::string jpath = journal_path_for(cdx);
  make_table(path);
  SecondProcess writer([&](Link&) {
    auto wa = WorkArea::open(path);
    if (!wa.is_ok()) return 2;
    if (!wa.value()->go_to(3).is_ok() || !wa.value()->rlock().is_ok() ||
        !wa.value()->set_char("K", "KDONE").is_ok() || !wa.value()->unlock_all().is_ok()) {
      return 3;
    }
    ::_exit(0);  // no close: killed right after the commit
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(writer.wait(), 0);
  // The commit's journal, which a marked index would send a locker to.
  EXPECT_TRUE(journal_present(jpath, '\x4A', {}));
  EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\0');
  EXPECT_FALSE(journal_present(jpath, testing::index_mark(cdx), {}));
  const std::string table_done = testing::read_file(path);
  const std::string index_done = testing::read_file(cdx);
  bool rolled_back = true;
  ASSERT_TRUE(roll_back_journal(jpath, {}, &rolled_back).is_ok());
  EXPECT_FALSE(rolled_back);
  EXPECT_EQ(testing::read_file(path), table_done);
  EXPECT_EQ(testing::read_file(cdx), index_done);
  std::string out;
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
  EXPECT_EQ(out.find("rolled back"), std::string::npos) << out;
  {
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    EXPECT_EQ(key_of(*wa.value(), 3), "KDONE");
    ASSERT_TRUE(rekey(*wa.value(), 4, "KNEXT").is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  // Nothing to recover after the next commit either: the mark is clear and
  // a reopen rolls nothing back.
  EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\0');
  ASSERT_TRUE(recover_index_journal(cdx, {}, &rolled_back).is_ok());
  EXPECT_FALSE(rolled_back);
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
  EXPECT_EQ(out.find("rolled back"), std::string::npos) << out;
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  EXPECT_EQ(key_of(*wa.value(), 3), "KDONE");
  EXPECT_EQ(key_of(*wa.value(), 4), "KNEXT");
  auto found = wa.value()->seek(Value(std::string("KDONE")));
  ASSERT_TRUE(found.is_ok());
  EXPECT_TRUE(found.value());
}

// A process that dies while it undoes a dead writer's commit leaves the
// mark set (the index's header, its first 25 bytes with the mark, goes
// back last), so the next one finishes the undo.
TEST(CommitMark, ARollbackCutShortIsFinishedByTheNextProcess) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path);
  std::string table_before = testing::read_file(path);
  {
    auto writer = writer_in_commit(path, cdx);
    (void)writer->kill();
  }
  SecondProcess undo([&](Link&) {
    DieAtWrite die(".CDX", 0, 25, false);
    ScopedEnv use(die);
    recover_index_journal(cdx, {}).ignore_error();
    return 4;  // the header was not written back
  });
  ASSERT_TRUE(undo.started());
  ASSERT_EQ(undo.wait(), 0);
  EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\x4A');
  EXPECT_EQ(testing::read_file(path), table_before);  // the rest is undone already
  std::string out;
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
  EXPECT_NE(out.find("rolled back an unfinished commit"), std::string::npos) << out;
  EXPECT_EQ(testing::read_file(cdx)[kMarkAt], '\0');
  EXPECT_EQ(testing::read_file(path), table_before);
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
  EXPECT_NE(out.find("K: 40 entries, ok"), std::string::npos) << out;
}

// A commit whose index writes fail part way is undone to the very bytes the
// files had, wherever it stops (the old images come from the writer's own
// cache of the index where it has them).
TEST(CommitMark, ACommitThatFailsPartWayLeavesTheFilesAsTheyWere) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path);
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order(1).is_ok());
  for (uint32_t r : {2u, 9u, 30u}) {  // pages the cache holds, some written by this process
    ASSERT_TRUE(rekey(t, r, "W" + std::to_string(r)).is_ok());
  }
  int failed = 0;
  for (int nth = 1; nth <= 12; ++nth) {
    SCOPED_TRACE("failed write " + std::to_string(nth));
    // (A failed commit's record is written by the next one: here.)
    ASSERT_TRUE(t.go_to(5).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    std::string index_before = testing::read_file(cdx), table_before = testing::read_file(path);
    core::Status st;
    {
      testing_support::FaultEnv faults;
      ScopedEnv use(faults);
      faults.fail(testing_support::FaultEnv::Op::kWrite, ".CDX", nth, ENOSPC);
      st = t.set_char("K", "A" + std::to_string(nth));
      if (st.is_ok()) st = t.commit();
      if (faults.injected() == 0) {
        EXPECT_TRUE(st.is_ok()) << st.to_string();
        break;
      }
    }
    ++failed;
    EXPECT_FALSE(st.is_ok());
    std::string index_after = testing::read_file(cdx);
    ASSERT_EQ(index_after.size(), index_before.size());
    EXPECT_TRUE(index_after.substr(0, 8) == index_before.substr(0, 8) &&
                index_after.substr(12) == index_before.substr(12));
    EXPECT_EQ(testing::read_file(path), table_before);
  }
  EXPECT_GE(failed, 3);  // the mark (with the counter), a page, the header
  ASSERT_TRUE(t.close().is_ok());
  std::string out;
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
}

// Tells the salt of each commit: its journal header goes out with the
// commit's first records, in one write at the start of the journal.
class SaltTap : public testing_support::FaultEnv {
 public:
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    const auto* b = static_cast<const unsigned char*>(buf);
    if (offset == 0 && n >= 16 && std::memcmp(b, "KVJRNL03", 8) == 0) {
      salts.push_back(b[8] | b[9] << 8 | b[10] << 16 | static_cast<uint32_t>(b[11]) << 24);
    }
    return FaultEnv::pwrite(fd, buf, n, offset);
  }
  std::vector<uint32_t> salts;
};

// Each commit is salted apart from every other, a forked child's from its
// parent's too: records a longer commit left behind it in the journal
// never pass for a later commit's.
TEST(CommitMark, EveryCommitIsSaltedApartInAForkedChildToo) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  make_table(path);
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  SaltTap tap;
  ScopedEnv use(tap);
  auto commits = [&](int n, const std::string& tag) {
    for (int i = 0; i < n; ++i) {
      if (!t.go_to(static_cast<uint32_t>(1 + i)).is_ok() || !t.rlock().is_ok() ||
          !t.set_char("K", tag + std::to_string(i)).is_ok() || !t.commit().is_ok() ||
          !t.unlock_all().is_ok()) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(commits(2, "P"));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    tap.salts.clear();
    bool ok = commits(3, "C");
    ssize_t w = ::write(fds[1], tap.salts.data(), tap.salts.size() * sizeof(uint32_t));
    ::_exit(ok && w == static_cast<ssize_t>(3 * sizeof(uint32_t)) ? 0 : 1);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  uint32_t from_child[3] = {};
  ASSERT_EQ(::read(fds[0], from_child, sizeof from_child), static_cast<ssize_t>(sizeof from_child));
  ::close(fds[0]);
  ASSERT_TRUE(commits(3, "Q"));
  std::vector<uint32_t> all = tap.salts;
  all.insert(all.end(), from_child, from_child + 3);
  ASSERT_EQ(all.size(), 8u);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  ASSERT_TRUE(t.close().is_ok());
}

// A journal removed while the table is open (by hand, or by a copy back
// of the files) is made again at the next commit: a journal written to a
// file no longer there would protect nothing.
TEST(CommitMark, AJournalRemovedWhileOpenIsMadeAgain) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path);
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  for (const char* key : {"KONE", "KTWO"}) {
    ASSERT_TRUE(rekey(t, 2, key).is_ok());
    ASSERT_TRUE(std::filesystem::exists(journal_path_for(cdx))) << key;
    std::string journal = testing::read_file(journal_path_for(cdx));
    EXPECT_EQ(journal.substr(0, 8), "KVJRNL03") << key;
    ASSERT_TRUE(std::filesystem::remove(journal_path_for(cdx)));
  }
  ASSERT_TRUE(t.close().is_ok());
}

// A finished rollback commit leaves its journal's header; a synced commit
// that follows (the table opened again with synced commits) takes the file
// for an empty log.
TEST(CommitMark, ASyncedCommitFollowsAFinishedRollbackCommit) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path);
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  ASSERT_TRUE(rekey(t, 2, "KUNDO").is_ok());
  ASSERT_TRUE(journal_present(journal_path_for(cdx), '\x4A', {}));  // the header left
  {
    // A writer's close empties it (for a build that takes nothing else
    // for an empty log).
    auto other = WorkArea::open(path);
    ASSERT_TRUE(other.is_ok()) << other.status().to_string();
    ASSERT_TRUE(rekey(*other.value(), 4, "KOTHER").is_ok());
    ASSERT_TRUE(other.value()->close().is_ok());
    EXPECT_EQ(testing::read_file(journal_path_for(cdx)).substr(0, 16), std::string(16, '\0'));
  }
  ASSERT_TRUE(t.close().is_ok());
  {
    auto synced = WorkArea::open(path, testing::opened_synced(true));
    ASSERT_TRUE(synced.is_ok()) << synced.status().to_string();
    WorkArea& u = *synced.value();
    ASSERT_TRUE(u.go_to(3).is_ok());
    ASSERT_TRUE(u.rlock().is_ok());
    ASSERT_TRUE(u.set_char("K", "KSYNC").is_ok());
    core::Status st = u.unlock_all();
    ASSERT_TRUE(st.is_ok()) << st.to_string();
    ASSERT_TRUE(u.close().is_ok());
  }
  EXPECT_EQ(testing::index_mark(cdx), 0);  // checkpointed at the close
  auto again = WorkArea::open(path);
  ASSERT_TRUE(again.is_ok()) << again.status().to_string();
  EXPECT_EQ(key_of(*again.value(), 2), "KUNDO");
  EXPECT_EQ(key_of(*again.value(), 3), "KSYNC");
  EXPECT_EQ(key_of(*again.value(), 4), "KOTHER");
  auto found = again.value()->seek(Value(std::string("KSYNC")));
  ASSERT_TRUE(found.is_ok());
  EXPECT_TRUE(found.value());
}

// Every write, in the order made: the file, the place and the bytes.
class WriteLog : public testing_support::FaultEnv {
 public:
  struct Write {
    std::string file;
    off_t offset;
    std::string bytes;
  };
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    ssize_t r = FaultEnv::pwrite(fd, buf, n, offset);
    if (r > 0) writes.push_back({name_of(fd), offset, std::string(static_cast<const char*>(buf), static_cast<size_t>(r))});
    return r;
  }
  std::vector<Write> writes;
};

// The index's change counter as the writes in `log` leave it, up to the
// first write to the table (`table_written` tells whether there was one),
// from `counter` (4 bytes) as the file had it.
std::string counter_at_first_table_write(const std::vector<WriteLog::Write>& log, std::string counter,
                                         bool* table_written) {
  *table_written = false;
  for (const auto& w : log) {
    if (ends_with(w.file, ".DBF") || ends_with(w.file, ".FPT")) {
      *table_written = true;
      return counter;
    }
    if (!ends_with(w.file, ".CDX")) continue;
    for (off_t i = 0; i < 4; ++i) {
      const off_t at = 8 + i - w.offset;
      if (at >= 0 && at < static_cast<off_t>(w.bytes.size())) counter[static_cast<size_t>(i)] = w.bytes[static_cast<size_t>(at)];
    }
  }
  return counter;
}

class CounterFirst : public ::testing::TestWithParam<bool> {};

// Other stations read records with no lock and look at the index's change
// counter afterwards: every kind of commit moves the counter in the file
// before the first byte of its record reaches the table.
TEST_P(CounterFirst, TheCounterMovesBeforeTheTableIsWritten) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  struct Case {
    const char* name;
    std::function<core::Status(WorkArea&)> commit;
  };
  const std::vector<Case> cases = {
      {"an appended record",
       [](WorkArea& t) {
         core::Status s = t.append_blank();
         if (s.is_ok()) s = t.set_char("K", "KAPP");
         if (s.is_ok()) s = t.commit();
         return s.is_ok() ? t.unlock_all() : s;
       }},
      {"a key changed",
       [](WorkArea& t) {
         core::Status s = t.go_to(7);
         if (s.is_ok()) s = t.rlock();
         if (s.is_ok()) s = t.set_char("K", "KCHG");
         return s.is_ok() ? t.unlock_all() : s;
       }},
      {"the deleted flag alone",
       [](WorkArea& t) {
         core::Status s = t.go_to(8);
         if (s.is_ok()) s = t.rlock();
         if (s.is_ok()) s = t.delete_record();
         return s.is_ok() ? t.unlock_all() : s;
       }},
      {"a long hold of the index",
       [](WorkArea& t) {
         core::Status s = t.flock();
         if (s.is_ok()) {
           s = t.with_index_write_lock([&t] {
             for (int i = 0; i < 3; ++i) {
               core::Status a = t.append_blank();
               if (a.is_ok()) a = t.set_char("K", "KH" + std::to_string(i));
               if (a.is_ok()) a = t.commit();
               if (!a.is_ok()) return a;
             }
             return core::Status::ok();
           });
         }
         core::Status u = t.unlock_all();
         return core::first_failure(std::move(s), std::move(u));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path, shared.commits);
    auto wa = WorkArea::open(path, shared);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    const std::string before = testing::read_file(cdx).substr(8, 4);
    WriteLog log;
    {
      ScopedEnv use(log);
      core::Status st = c.commit(*wa.value());
      ASSERT_TRUE(st.is_ok()) << st.to_string();
    }
    bool table_written = false;
    std::string counter = counter_at_first_table_write(log.writes, before, &table_written);
    EXPECT_TRUE(table_written);
    EXPECT_NE(counter, before);
    EXPECT_NE(testing::read_file(cdx).substr(8, 4), before);
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
}

INSTANTIATE_TEST_SUITE_P(Commits, CounterFirst, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Synced" : "Undo"; });

}  // namespace
}  // namespace xbase
