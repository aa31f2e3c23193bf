// Tables that survive a kill: a writer process (appends, updates, deletes
// and a tag build on a table with several tags and a memo field) is killed
// with SIGKILL at seeded moments; each time the next open succeeds,
// `xbtool check` finds every tag right without a reindex, and every commit
// that returned before the kill is there; with synced commits (the redo
// log) as without. ZZ_CRASH_POINTS sets the number of kills (a long run);
// the default keeps the suite quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "dbf_test_util.h"
#include "../support/fault_env.h"
#include "../support/second_process.h"
#include "old_journal.h"
#include "xbase/format/cdx_format.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/io/file_lock.h"
#include "xbase/commit/journal.h"
#include "xbase/area/work_area.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::Link;
using testing_support::SecondProcess;

std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

std::string note_for(const std::string& name) {
  std::string note;
  size_t times = 1 + (name.size() * 7 + static_cast<unsigned char>(name.back())) % 40;
  for (size_t i = 0; i < times; ++i) note += name + ";";
  return note;
}

std::string name_of(std::mt19937& rng) {
  static const char* const kWords[] = {"KOWALSKI", "NOWAK", "WOJCIK", "ZIELINSKI", "MAZUR"};
  return std::string(kWords[rng() % 5]) + std::to_string(rng() % 1000);
}

void say(Link& test, const std::string& line) {
  if (!test.send(line + "\n")) ::_exit(3);
}

// The writer: runs until it is killed, telling each change before it
// starts ("B ...") and after its commit returned ("E ...").
[[noreturn]] void writer(const std::string& path, uint32_t seed, const OpenOptions& options, Link& out) {
  std::mt19937 rng(seed);
  auto wa = WorkArea::open(path, options);
  if (!wa.is_ok()) ::_exit(4);
  WorkArea& t = *wa.value();
  auto fail = [](const core::Status& st) {
    std::fprintf(stderr, "writer: %s\n", st.to_string().c_str());
    ::_exit(5);
  };
  for (;;) {
    auto count = t.record_count();
    if (!count.is_ok()) fail(count.status());
    uint32_t n = count.value();
    unsigned roll = rng() % 100;
    std::string name = name_of(rng);
    if (roll < 45 || n == 0) {
      say(out, "B A " + name);
      if (auto st = t.append_blank(); !st.is_ok()) fail(st);
      if (auto st = t.set_char("NAME", name); !st.is_ok()) fail(st);
      if (auto st = t.set_decimal("AMT", core::Decimal::from_int(rng() % 500)); !st.is_ok()) fail(st);
      if (auto st = t.set("NOTE", Value(note_for(name))); !st.is_ok()) fail(st);
      if (auto st = t.unlock_all(); !st.is_ok()) fail(st);
      say(out, "E A " + std::to_string(t.recno()) + " " + name);
    } else if (roll < 97) {
      uint32_t r = 1 + rng() % n;
      if (auto st = t.go_to(r); !st.is_ok()) fail(st);
      if (!t.rlock().is_ok()) continue;  // another station's lock: try another
      bool del = roll >= 85;
      say(out, std::string(del ? "B D " : "B U ") + std::to_string(r) + " " + name);
      if (del) {
        if (auto st = t.delete_record(); !st.is_ok()) fail(st);
      } else {
        if (auto st = t.set_char("NAME", name); !st.is_ok()) fail(st);
        if (auto st = t.set_decimal("AMT", core::Decimal::from_int(rng() % 500)); !st.is_ok()) fail(st);
        if (auto st = t.set("NOTE", Value(note_for(name))); !st.is_ok()) fail(st);
      }
      if (auto st = t.unlock_all(); !st.is_ok()) fail(st);
      say(out, std::string(del ? "E D " : "E U ") + std::to_string(r) + " " + name);
    } else {
      if (!t.flock().is_ok()) continue;
      say(out, "B T");
      if (auto st = t.index_on("EXTRA", "STR(AMT,10,2)+NAME"); !st.is_ok()) fail(st);
      if (auto st = t.unlock_all(); !st.is_ok()) fail(st);
      say(out, "E T");
      if (auto st = t.set_order(1); !st.is_ok()) fail(st);
    }
  }
}

struct Expected {
  std::string name;
  bool deleted = false;
};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The table as it is: what the next writer builds on.
std::map<uint32_t, Expected> snapshot(WorkArea& t) {
  std::map<uint32_t, Expected> out;
  t.set_deleted_visible(true);
  auto count = t.record_count();
  EXPECT_TRUE(count.is_ok());
  for (uint32_t r = 1; count.is_ok() && r <= count.value(); ++r) {
    EXPECT_TRUE(t.go_to(r).is_ok());
    out[r] = {trimmed(t.get_char("NAME")), t.deleted()};
  }
  return out;
}

// The index sends the next locker to a journal that still has work: a
// journal left behind without the index's mark is no longer read.
bool commit_left_open(const std::string& cdx, const CommitOptions& commits) {
  std::string head = testing::read_file(cdx).substr(0, 25);
  return head.size() == 25 && head[24] != '\0' &&
         journal_present(journal_path_for(cdx), static_cast<uint8_t>(head[24]), commits);
}

class CrashSweepModes : public ::testing::TestWithParam<bool> {};

TEST_P(CrashSweepModes, EveryKillLeavesTheTableAndItsTagsWholeWithEveryReturnedCommit) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  const OpenOptions shared = testing::opened_synced(GetParam());
  int points = 40;
  if (const char* e = std::getenv("ZZ_CRASH_POINTS")) points = std::max(1, std::atoi(e));
  uint32_t seed = 20261214;
  if (const char* e = std::getenv("ZZ_CRASH_SEED")) seed = static_cast<uint32_t>(std::atoll(e));
  ScratchDir dir;
  std::string path = dir.file("REJESTR.DBF");
  ASSERT_TRUE(create_table(path, {{"NAME", 'C', 20, 0}, {"AMT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}})
                  .is_ok());
  {
    OpenOptions o = shared;
    o.exclusive = true;
    auto wa = WorkArea::open(path, o);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    WorkArea& t = *wa.value();
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; ++i) {
      std::string name = name_of(rng);
      ASSERT_TRUE(t.append_blank().is_ok());
      ASSERT_TRUE(t.set_char("NAME", name).is_ok());
      ASSERT_TRUE(t.set_decimal("AMT", core::Decimal::from_int(rng() % 500)).is_ok());
      ASSERT_TRUE(t.set("NOTE", Value(note_for(name))).is_ok());
    }
    ASSERT_TRUE(t.index_on("NAME", "UPPER(NAME)").is_ok());
    ASSERT_TRUE(t.index_on("AMT", "AMT", "AMT > 100").is_ok());
    ASSERT_TRUE(t.index_on("FIRST", "LEFT(NAME,4)", "", false, true).is_ok());
    ASSERT_TRUE(t.close().is_ok());
  }
  std::map<uint32_t, Expected> expected;
  {
    auto wa = WorkArea::open(path, shared);
    ASSERT_TRUE(wa.is_ok());
    expected = snapshot(*wa.value());
  }
  std::mt19937 rng(seed ^ 0x5bd1e995u);
  for (int point = 0; point < points; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    uint32_t child_seed = static_cast<uint32_t>(rng());
    SecondProcess child([&](Link& test) -> int { writer(path, child_seed, shared, test); });
    ASSERT_TRUE(child.started());
    ::usleep(2000 + rng() % 30000);
    const int end = child.kill();
    ASSERT_LT(end, 0) << "the writer stopped by itself: " << end;
    std::string log = child.read_all();

    // What returned must be there; the one change under way may or may not.
    std::istringstream lines(log);
    std::string line;
    std::optional<std::pair<char, std::pair<uint32_t, std::string>>> open_change;
    bool open_append = false;
    std::string open_append_name;
    while (std::getline(lines, line)) {
      std::istringstream w(line);
      char phase, kind;
      w >> phase >> kind;
      if (phase == 'B') {
        open_change.reset();
        open_append = kind == 'A';
        if (kind == 'A') w >> open_append_name;
        if (kind == 'U' || kind == 'D') {
          uint32_t r;
          std::string name;
          w >> r >> name;
          open_change = {kind, {r, name}};
        }
        continue;
      }
      open_change.reset();
      open_append = false;
      if (kind == 'A' || kind == 'U') {
        uint32_t r;
        std::string name;
        w >> r >> name;
        if (kind == 'A') expected[r].deleted = false;  // an update keeps the mark
        expected[r].name = name;
      } else if (kind == 'D') {
        uint32_t r;
        w >> r;
        expected[r].deleted = true;
      }
    }

    auto wa = WorkArea::open(path, shared);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    EXPECT_FALSE(commit_left_open(dir.file("REJESTR.CDX"), shared.commits));
    auto now = snapshot(*wa.value());
    ASSERT_GE(now.size(), expected.size());
    ASSERT_LE(now.size(), expected.size() + (open_append ? 1 : 0));
    for (const auto& [r, e] : now) {
      auto want = expected.find(r);
      if (want == expected.end()) {
        // The append under way: a blank record or its first values.
        EXPECT_TRUE(e.name.empty() || e.name == open_append_name) << r << " " << e.name;
        continue;
      }
      bool in_flight = open_change && open_change->second.first == r;
      if (in_flight && open_change->first == 'U') {
        EXPECT_TRUE(e.name == want->second.name || e.name == open_change->second.second)
            << "record " << r << ": " << e.name;
      } else {
        EXPECT_EQ(e.name, want->second.name) << "record " << r;
      }
      if (!(in_flight && open_change->first == 'D')) {
        EXPECT_EQ(e.deleted, want->second.deleted) << "record " << r;
      }
      if (!e.name.empty()) {
        ASSERT_TRUE(wa.value()->go_to(r).is_ok());
        auto note = wa.value()->get("NOTE");
        ASSERT_TRUE(note.is_ok()) << note.status().to_string();
        EXPECT_EQ(note.value().as_char(), note_for(e.name)) << "record " << r;
      }
    }
    ASSERT_TRUE(wa.value()->close().is_ok());
    int code = 0;
    std::string out = testing::run_capture(xbtool() + " check " + path + " 2>&1", &code);
    ASSERT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << out;
    if (HasFailure()) break;
    expected = std::move(now);
  }
}

INSTANTIATE_TEST_SUITE_P(Commits, CrashSweepModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Synced" : "Undo");
                         });

// A journal whose writer still holds the index lock is its writer's to
// finish: an opener leaves it; once the writer is gone, the next open
// undoes the half-written commit.
// K0 .. K49 in K, tagged.
void make_k_table(const std::string& path) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 8, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", "K" + std::to_string(i)).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
}

// Half a commit: old images journaled, then the files overwritten and the
// table lengthened; the writer stops there. False when a step failed.
bool half_commit(const std::string& cdx, const std::string& path, int fd, int tfd) {
  Journal j(journal_path_for(cdx), {});
  j.attach(fd, cdx, true);
  j.attach(tfd, path);
  j.mark_commits(24, [fd] { return write_all_raw(fd, 24, "\x4A", 1); });
  j.begin();
  auto size = file_size(tfd);
  std::string junk(1024, 'X');
  return size.is_ok() && write_all(fd, 512, junk).is_ok() && write_all(tfd, 64, junk).is_ok() &&
         write_all(tfd, size.value() + 100, junk).is_ok();
}

TEST(CrashSweep, AJournalOfALiveWriterIsLeftAndADeadOnesIsRolledBack) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_NO_FATAL_FAILURE(make_k_table(path));
  std::string cdx = dir.file("T.CDX");
  std::string before = testing::read_file(cdx);
  std::string table_before = testing::read_file(path);
  SecondProcess writer([&](Link& parent) {
    int fd = ::open(cdx.c_str(), O_RDWR);
    int tfd = ::open(path.c_str(), O_RDWR);
    if (!lock_range_wait(fd, lock_offsets::kIndex, 1, LockMode::kExclusive).is_ok()) ::_exit(2);
    if (!half_commit(cdx, path, fd, tfd)) ::_exit(2);
    if (!parent.signal()) ::_exit(2);
    // Stays alive, holding the index lock, until it is killed.
    ::pause();
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(writer.await());
  ASSERT_TRUE(recover_index_journal(cdx, {}).is_ok());
  EXPECT_TRUE(journal_present(journal_path_for(cdx), testing::index_mark(cdx), {}));
  EXPECT_NE(testing::read_file(cdx), before);
  (void)writer.kill();
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  EXPECT_FALSE(journal_present(journal_path_for(cdx), testing::index_mark(cdx), {}));
  EXPECT_EQ(testing::read_file(path), table_before);
  std::string after = testing::read_file(cdx);
  ASSERT_EQ(after.size(), before.size());
  // All as before but the change counter, moved on for other readers' caches.
  EXPECT_EQ(after.substr(12), before.substr(12));
  EXPECT_NE(after.substr(8, 4), before.substr(8, 4));
  auto found = wa.value()->seek(Value(std::string("K7")));
  ASSERT_TRUE(found.is_ok());
  EXPECT_TRUE(found.value());
  ASSERT_TRUE(wa.value()->close().is_ok());
  // Other xBase readers read the files as they were.
  ZZ_REQUIRE_TOOL(testing_support::on_path("index_dump") && testing_support::on_path("dbf_dump"),
                  "index_dump or dbf_dump");
  std::string keys = testing::run_capture("index_dump -type=char '" + cdx + "' K 2>&1");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 50) << keys;
  EXPECT_NE(keys.find("K7 "), std::string::npos) << keys;
  std::string rows = testing::run_capture("dbf_dump '" + path + "' 2>&1");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 50) << rows;
  EXPECT_NE(rows.find("K49"), std::string::npos) << rows;
}

// A journal the build before left (its earlier version, checked with
// FNV-1a) is rolled back as one of this build's; a journal of one version
// never has its records taken under the other's checksum.
TEST(CrashSweep, AJournalOfEitherVersionIsRolledBackWithItsOwnChecksum) {
  const struct {
    const char* what;
    std::string (*made)(std::string);
    bool rolled_back;
  } cases[] = {
      {"this version", [](std::string j) { return j; }, true},
      {"the version before", [](std::string j) { return testing::as_old_journal(j); }, true},
      {"the earlier header over records of this version",
       [](std::string j) { return testing::as_old_journal(j, false); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir.file("T.DBF");
    ASSERT_NO_FATAL_FAILURE(make_k_table(path));
    std::string cdx = dir.file("T.CDX");
    std::string jpath = journal_path_for(cdx);
    std::string before = testing::read_file(cdx);
    std::string table_before = testing::read_file(path);
    int fd = ::open(cdx.c_str(), O_RDWR);
    int tfd = ::open(path.c_str(), O_RDWR);
    ASSERT_TRUE(half_commit(cdx, path, fd, tfd));
    ::close(fd);
    ::close(tfd);
    std::string journal = testing::read_file(jpath);
    ASSERT_EQ(journal.substr(0, 8), "KVJRNL03");
    testing::write_file(jpath, c.made(journal));

    bool rolled_back = false;
    ASSERT_TRUE(roll_back_journal(jpath, {}, &rolled_back).is_ok());
    EXPECT_EQ(rolled_back, c.rolled_back);
    EXPECT_FALSE(journal_present(jpath, ::xbase::cdx::kCommitMark, {}));
    if (!c.rolled_back) {
      EXPECT_NE(testing::read_file(path), table_before);
      continue;
    }
    EXPECT_EQ(testing::read_file(path), table_before);
    std::string after = testing::read_file(cdx);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(12), before.substr(12));
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    auto found = wa.value()->seek(Value(std::string("K7")));
    ASSERT_TRUE(found.is_ok());
    EXPECT_TRUE(found.value());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
}

// A journal that cannot be read back is reported, never skipped: the index
// it protects may hold half a commit.
TEST(CrashSweep, ADamagedJournalIsReported) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 8, 0}}).is_ok());
  {
    OpenOptions o;
    o.exclusive = true;
    auto wa = WorkArea::open(path, o);
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->index_on("K", "K").is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  std::string jpath = journal_path_for(dir.file("T.CDX"));
  testing::write_file(jpath, std::string(64, '\x07'));
  // The index says a commit is under way: its journal must be read.
  std::string index = testing::read_file(dir.file("T.CDX"));
  index[24] = '\x4A';
  testing::write_file(dir.file("T.CDX"), index);
  auto wa = WorkArea::open(path);
  ASSERT_FALSE(wa.is_ok());
  EXPECT_EQ(wa.status().code(), core::Status::Code::kCorruption);
  EXPECT_NE(wa.status().message().find("journal"), std::string::npos) << wa.status().to_string();
  EXPECT_TRUE(journal_present(jpath, testing::index_mark(dir.file("T.CDX")), {}));
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

void make_indexed(const std::string& path, int records) {
  ASSERT_TRUE(create_table(path, {{"NAME", 'C', 20, 0}, {"AMT", 'N', 10, 2}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  std::mt19937 rng(5);
  for (int i = 0; i < records; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("NAME", name_of(rng)).is_ok());
    ASSERT_TRUE(wa.value()->set_decimal("AMT", core::Decimal::from_int(rng() % 900)).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("NAME", "UPPER(NAME)").is_ok());
  ASSERT_TRUE(wa.value()->index_on("AMT", "AMT", "AMT > 100").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
}

int tool(const std::string& args, std::string* out = nullptr) {
  int code = 0;
  std::string o = testing::run_capture(xbtool() + " " + args + " 2>&1", &code);
  if (out) *out = o;
  return WIFEXITED(code) ? WEXITSTATUS(code) : -1;
}

// Pages of a tag written over and a journal nobody can read: the rebuild
// still makes the index whole from the records.
TEST(CrashSweep, ReindexRebuildsADamagedIndexIntoAFreshFile) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  make_indexed(path, 2000);
  std::string cdx = dir.file("T.CDX");
  std::string bytes = testing::read_file(cdx);
  for (size_t i = bytes.size() - 4096; i < bytes.size(); ++i) bytes[i] = '\xFF';
  bytes[24] = '\x4A';  // a commit under way
  testing::write_file(cdx, bytes);
  testing::write_file(journal_path_for(cdx), "not a journal at all");
  std::string out;
  EXPECT_NE(tool("check " + path, &out), 0) << out;
  EXPECT_EQ(tool("reindex " + path, &out), 0) << out;
  EXPECT_NE(out.find("reindexed 2 tags"), std::string::npos) << out;
  EXPECT_EQ(tool("check " + path, &out), 0) << out;
  EXPECT_NE(out.find("NAME: 2000 entries, ok"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(cdx + ".NEW"));
  EXPECT_FALSE(std::filesystem::exists(journal_path_for(cdx + ".NEW")));
  // Nothing left to recover: the mark is clear, and a recovery rolls
  // nothing back.
  EXPECT_EQ(testing::index_mark(cdx), 0);
  bool rolled_back = true;
  ASSERT_TRUE(recover_index_journal(cdx, {}, &rolled_back).is_ok());
  EXPECT_FALSE(rolled_back);
  EXPECT_FALSE(journal_present(journal_path_for(cdx), testing::index_mark(cdx), {}));
}

// Dies at the chosen write of a file, as a process killed there would.
class DyingEnv : public testing_support::FaultEnv {
 public:
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    ssize_t r = FaultEnv::pwrite(fd, buf, n, offset);
    if (r < 0 && errno == ECANCELED) ::kill(::getpid(), SIGKILL);
    return r;
  }
};

// Two processes forked from one parent, each reindexing in place: the
// second is killed at a chosen write of the index, its commit shorter than
// the first's, whose records still follow in the journal. Rolled back, the
// index is the one the first left, byte for byte.
TEST(CrashSweep, AKilledCommitOfAForkedWriterRollsBackToTheIndexBeforeIt) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  make_indexed(path, 3000);
  std::string cdx = dir.file("T.CDX");
  auto reindex = [&](int die_at) {
    return [&path, die_at](Link&) {
      DyingEnv env;
      ScopedEnv use(env);
      if (die_at > 0) env.fail(testing_support::FaultEnv::Op::kWrite, "T.CDX", die_at, ECANCELED);
      auto wa = WorkArea::open(path);
      if (!wa.is_ok() || !wa.value()->flock().is_ok()) return 2;
      return wa.value()->reindex().is_ok() && wa.value()->close().is_ok() ? 0 : 3;
    };
  };
  {
    SecondProcess first(reindex(0));
    ASSERT_EQ(first.wait(), 0);
  }
  const std::string before = testing::read_file(cdx);
  const std::string table = testing::read_file(path);
  for (int die_at : {2, 6, 30}) {
    SCOPED_TRACE("killed at index write " + std::to_string(die_at));
    SecondProcess second(reindex(die_at));
    ASSERT_EQ(second.wait(), -SIGKILL);
    // Killed before its mark reached the index, it had written nothing the
    // journal must undo.
    const bool marked = testing::read_file(cdx)[24] == '\x4A';
    ASSERT_TRUE(journal_present(journal_path_for(cdx), '\x4A', {}));
    EXPECT_EQ(journal_present(journal_path_for(cdx), testing::index_mark(cdx), {}), marked);
    bool rolled_back = false;
    ASSERT_TRUE(recover_index_journal(cdx, {}, &rolled_back).is_ok());
    EXPECT_EQ(rolled_back, marked);
    std::string after = testing::read_file(cdx);
    ASSERT_EQ(after.size(), before.size());
    // All but the change counter, moved on for other readers' caches.
    after.replace(8, 4, before, 8, 4);
    auto differ = std::mismatch(after.begin(), after.end(), before.begin());
    ASSERT_TRUE(differ.first == after.end()) << "first difference at byte "
                                             << differ.first - after.begin();
    EXPECT_TRUE(testing::read_file(path) == table);
  }
}

// A rebuild killed at any write of its fresh file leaves that file's
// journal unfinished: the next rebuild makes its fresh file anew all the
// same, and the index comes out whole.
TEST(CrashSweep, ARebuildAfterOneKilledAtAnyWriteBuildsAWholeIndex) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  make_indexed(path, 400);
  for (int die_at = 1;; ++die_at) {
    SCOPED_TRACE("killed at write " + std::to_string(die_at) + " of the fresh file");
    SecondProcess rebuild([&path, die_at](Link&) {
      DyingEnv env;
      ScopedEnv use(env);
      env.fail(testing_support::FaultEnv::Op::kWrite, "T.CDX.NEW", die_at, ECANCELED);
      return WorkArea::rebuild_index(path).is_ok() ? 0 : 3;
    });
    const int ended = rebuild.wait();
    ASSERT_TRUE(ended == -SIGKILL || ended == 0) << ended;
    if (ended == 0) break;
    auto again = WorkArea::rebuild_index(path);
    ASSERT_TRUE(again.is_ok()) << again.status().to_string();
    std::string out;
    ASSERT_EQ(tool("check " + path, &out), 0) << out;
    EXPECT_NE(out.find("NAME: 400 entries, ok"), std::string::npos) << out;
  }
}

// A kill anywhere inside a rebuild (the fresh file or the in-place one
// commit) leaves an index that checks clean.
TEST(CrashSweep, AKillInsideAReindexLeavesTheIndexWhole) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  make_indexed(path, 6000);
  std::mt19937 rng(11);
  for (int point = 0; point < 12; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    bool in_place = point % 2 == 1;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (in_place) {
        auto wa = WorkArea::open(path);
        if (!wa.is_ok() || !wa.value()->flock().is_ok()) ::_exit(2);
        for (;;) {
          if (!wa.value()->reindex().is_ok()) ::_exit(3);
        }
      }
      for (;;) {
        if (!WorkArea::rebuild_index(path).is_ok()) ::_exit(3);
      }
    }
    ::usleep(2000 + rng() % 30000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::string out;
    ASSERT_EQ(tool("check " + path, &out), 0) << out;
    EXPECT_NE(out.find("NAME: 6000 entries, ok"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace xbase
