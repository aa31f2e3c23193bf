// The rollback of a dead writer's commit beside another program that
// writes the table in place and knows nothing of the journal: what is
// still the commit's goes back (a write cut short at any byte, writes of
// the commit over one another, a rollback that was itself cut short), and
// what another program wrote after the death stays, never undone and never
// cut off: the index then owes a repair of the records the commit wrote,
// which the next station to open the table makes from what they hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/byte_order.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/format/cdx_format.h"

namespace xbase {
namespace {

using testing::ScratchDir;

constexpr int kRecords = 10;
constexpr uint64_t kHeaderBytes = 32 + 32 + 1;  // one field
constexpr uint64_t kRecordBytes = 1 + 8;

uint64_t record_at(uint32_t recno) { return kHeaderBytes + (recno - 1) * kRecordBytes; }

std::string record(const std::string& key) {
  std::string r = " " + key;
  r.resize(kRecordBytes, ' ');
  return r;
}

std::string count_bytes(uint32_t n) {
  std::string b(4, '\0');
  core::put_le32(b.data(), n);
  return b;
}

// The files as one dead commit and, after it, perhaps another program
// left them.
struct Files {
  std::string dbf, cdx;
  int tfd = -1, ifd = -1;
};

// What the dead commit did (through `j`, its writes journaled first), and
// what another program did after its death (raw writes: no journal).
struct Case {
  const char* what;
  std::function<bool(Journal& j, const Files& f, uint64_t size)> commit;
  std::function<bool(const Files& f, uint64_t size)> after;
  // The table as the rollback must leave it ("" : as before the commit).
  std::function<std::string(const std::string& before)> expected;
  // The records whose entries the index owes a repair (something had to
  // stay); none: nothing is owed.
  std::vector<uint32_t> owed;
};

bool write(const Files& f, uint64_t at, const std::string& bytes) {
  return write_all(f.tfd, at, bytes.data(), bytes.size()).is_ok();
}
bool write_raw(const Files& f, uint64_t at, const std::string& bytes) {
  return write_all_raw(f.tfd, at, bytes.data(), bytes.size()).is_ok();
}
std::string with(std::string s, uint64_t at, const std::string& bytes) {
  if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
  s.replace(at, bytes.size(), bytes);
  return s;
}

TEST(SharedRollback, TakesBackWhatIsStillTheCommitsAndLeavesWhatOthersWrote) {
  // An append: the record over the old end-of-file byte, the new one after
  // it, then the header's count.
  auto append = [](Journal&, const Files& f, uint64_t size) {
    return write(f, size - 1, record("NEW") + "\x1A") && write(f, 4, count_bytes(kRecords + 1));
  };
  // An append journaled whole (its record and its count), of which only
  // the record's first `written` bytes reached the file.
  auto append_journaled = [](Journal& j, const Files& f, uint64_t size, size_t written) {
    const std::string r = record("NEW") + "\x1A";
    const std::string n = count_bytes(kRecords + 1);
    return j.before_writes(f.tfd, {JournalSpan{size - 1, r.size(), r.data()}, JournalSpan{4, 4, n.data()}}).is_ok() &&
           write_raw(f, size - 1, r.substr(0, written));
  };
  const Case cases[] = {
      {"a record written, then a field of it again",
       [](Journal&, const Files& f, uint64_t) {
         return write(f, record_at(3), record("OURS")) && write(f, record_at(3) + 1, "AGAIN");
       },
       nullptr, nullptr, {}},
      {"a write cut short inside a record",
       [](Journal& j, const Files& f, uint64_t) {
         const std::string r = record("TORN1234");
         return j.before_writes(f.tfd, {JournalSpan{record_at(4), r.size(), r.data()}}).is_ok() &&
                write_raw(f, record_at(4), r.substr(0, 3));
       },
       nullptr, nullptr, {}},
      {"a rollback cut short after part of a record went back",
       [](Journal&, const Files& f, uint64_t) {
         return write(f, record_at(5), record("OURS")) && write_raw(f, record_at(5), record("K4").substr(0, 4));
       },
       nullptr, nullptr, {}},
      {"an append, and nobody after it", append, nullptr, nullptr, {}},
      {"an append torn in its record, its count not written",
       [=](Journal& j, const Files& f, uint64_t size) { return append_journaled(j, f, size, 5); }, nullptr, nullptr,
       {}},
      {"a record another program wrote over after the death",
       [](Journal&, const Files& f, uint64_t) {
         return write(f, record_at(3), record("OURS")) && write(f, record_at(7), record("OURS7"));
       },
       [](const Files& f, uint64_t) { return write_raw(f, record_at(3), record("THEIRS")); },
       [](const std::string& before) { return with(before, record_at(3), record("THEIRS")); }, {3, 7}},
      {"a record appended by another program after ours",
       append,
       [](const Files& f, uint64_t size) {
         return write_raw(f, size - 1 + kRecordBytes, record("THEIRS") + "\x1A") &&
                write_raw(f, 4, count_bytes(kRecords + 2));
       },
       [](const std::string& before) {
         std::string s = with(before, before.size() - 1, record("NEW") + record("THEIRS") + "\x1A");
         return with(s, 4, count_bytes(kRecords + 2));
       },
       {kRecords + 1, kRecords + 2}},  // its end-of-file byte lies where the next record begins
      {"a record another program appended where ours was, before our count",
       [=](Journal& j, const Files& f, uint64_t size) { return append_journaled(j, f, size, kRecordBytes + 1); },
       [](const Files& f, uint64_t size) {
         return write_raw(f, size - 1, record("THEIRS") + "\x1A") && write_raw(f, 4, count_bytes(kRecords + 1));
       },
       [](const std::string& before) {
         return with(with(before, before.size() - 1, record("THEIRS") + "\x1A"), 4, count_bytes(kRecords + 1));
       },
       {kRecords + 1, kRecords + 2}},  // its end-of-file byte lies where the next record begins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Files f{dir.file("T.DBF"), dir.file("T.CDX")};
    ASSERT_TRUE(create_table(f.dbf, {{"K", 'C', 8, 0}}).is_ok());
    {
      OpenOptions o;
      o.exclusive = true;
      auto wa = WorkArea::open(f.dbf, o);
      ASSERT_TRUE(wa.is_ok());
      for (int i = 0; i < kRecords; ++i) {
        ASSERT_TRUE(wa.value()->append_blank().is_ok());
        ASSERT_TRUE(wa.value()->set_char("K", "K" + std::to_string(i)).is_ok());
      }
      ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
      ASSERT_TRUE(wa.value()->close().is_ok());
    }
    const std::string before = testing::read_file(f.dbf);
    ASSERT_EQ(before.size(), record_at(kRecords + 1) + 1);
    ASSERT_EQ(before.substr(record_at(5), kRecordBytes), record("K4"));
    f.ifd = ::open(f.cdx.c_str(), O_RDWR);
    f.tfd = ::open(f.dbf.c_str(), O_RDWR);
    ASSERT_GE(f.ifd, 0);
    ASSERT_GE(f.tfd, 0);
    {
      // The dead writer: its journal and marked index stay as it left them.
      Journal j(journal_path_for(f.cdx), {});
      j.attach(f.ifd, f.cdx, true);
      j.attach(f.tfd, f.dbf, false, true);
      const int ifd = f.ifd;
      j.mark_commits(cdx::kCommitMarkAt, [ifd] { return write_all_raw(ifd, cdx::kCommitMarkAt, "\x4A", 1); });
      j.begin();
      ASSERT_TRUE(c.commit(j, f, before.size()));
    }
    if (c.after) {
      ASSERT_TRUE(c.after(f, before.size()));
    }
    ::close(f.ifd);
    ::close(f.tfd);
    ASSERT_EQ(testing::index_mark(f.cdx), cdx::kCommitMark);

    const core::Status st = roll_back_journal(journal_path_for(f.cdx), {});
    EXPECT_TRUE(st.is_ok()) << st.to_string();
    EXPECT_EQ(testing::read_file(f.dbf), c.expected ? c.expected(before) : before);
    EXPECT_EQ(testing::index_mark(f.cdx), 0);
    // Done with either way: the journal's header is zeroed.
    EXPECT_EQ(testing::read_file(journal_path_for(f.cdx)).substr(0, 16), std::string(16, '\0'));
    auto owed = testing::owed_repair(f.cdx);
    ASSERT_TRUE(owed.is_ok()) << owed.status().to_string();
    EXPECT_EQ(owed.value().owed, !c.owed.empty());
    EXPECT_EQ(owed.value().records, c.owed);
    // The next station's open mends the entries of what had to stay: the
    // index holds each record's key, as a check against the records finds.
    {
      auto wa = WorkArea::open(f.dbf);
      ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    }
    owed = testing::owed_repair(f.cdx);
    ASSERT_TRUE(owed.is_ok());
    EXPECT_FALSE(owed.value().owed);
    int code = 0;
    const std::string out = testing::run_capture(std::string(ZZ_BIN_DIR) + "/xbtool check " + f.dbf + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
  }
}

}  // namespace
}  // namespace xbase
