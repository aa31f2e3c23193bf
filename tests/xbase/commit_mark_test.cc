// The index's mark of a commit under way: a writer that dies in the middle
// of a commit leaves it with its journal, whose rollback clears it; with
// the journal gone the index is reported (never used as it is) until
// `xbtool reindex` makes a fresh one; a live writer's mark is its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/second_process.h"
#include "dbf_test_util.h"
#include "xbase/cdx.h"
#include "xbase/dbf_io.h"
#include "xbase/journal.h"
#include "xbase/work_area.h"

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

void make_table(const std::string& path) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 8, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", "K" + std::to_string(i)).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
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
  if (!std::filesystem::exists(xbtool())) GTEST_SKIP() << "xbtool not built";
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
  EXPECT_TRUE(recover_index_journal(cdx).is_ok());
  EXPECT_TRUE(journal_present(journal_path_for(cdx)));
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
  if (std::filesystem::exists(xbtool())) {
    EXPECT_EQ(tool("check " + path, &out), 0) << out;
  }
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
  if (std::filesystem::exists(xbtool())) {
    EXPECT_EQ(tool("check " + dir.file("rej.dbf"), &out), 0) << out;
  }
}

}  // namespace
}  // namespace xbase
