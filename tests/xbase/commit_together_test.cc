// One commit across two tables: an entry (with a memo text) and the totals
// it moves. A writer stopped at any call of the commit that changes a file
// leaves the two tables agreeing, with all of the commit or none of it, as
// the next process to open either one finds them, with synced commits as
// without; a commit that fails leaves nothing of itself, and the areas as
// the files have them.
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "../support/fault_env.h"
#include "../support/kill_env.h"
#include "../support/second_process.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/journal.h"
#include "xbase/io/env.h"

namespace xbase {
namespace {

using core::Decimal;
using testing::ScratchDir;
using testing_support::FaultEnv;
using testing_support::KillEnv;
using testing_support::Link;
using testing_support::SecondProcess;

std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

Decimal amount(int n) { return Decimal::from_units(n * 101, 2); }
std::string note_of(const std::string& key) { return "the note of " + key + std::string(40, '.'); }

// The entries and their totals. Which of the two sorts first (and so
// leads the commit) is the case's choice.
struct Office {
  std::string entries, totals;
};

Office make_office(const ScratchDir& dir, bool entries_first, const CommitOptions& commits = {}) {
  Office o{dir.file(entries_first ? "A_WPISY.DBF" : "WPISY.DBF"), dir.file("SUMY.DBF")};
  EXPECT_TRUE(create_table(o.entries, {{"K", 'C', 8, 0}, {"AMT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}}).is_ok());
  EXPECT_TRUE(create_table(o.totals, {{"P", 'C', 4, 0}, {"TOTAL", 'N', 12, 2}, {"N", 'N', 6, 0}}).is_ok());
  OpenOptions ex;
  ex.exclusive = true;
  ex.commits = commits;
  Decimal total;
  {
    auto wa = WorkArea::open(o.entries, ex);
    EXPECT_TRUE(wa.is_ok());
    WorkArea& e = *wa.value();
    for (int i = 1; i <= 20; ++i) {
      const std::string key = "E" + std::to_string(i);
      EXPECT_TRUE(e.append_blank().is_ok());
      EXPECT_TRUE(e.set_char("K", key).is_ok());
      EXPECT_TRUE(e.set_decimal("AMT", amount(i)).is_ok());
      EXPECT_TRUE(e.set("NOTE", Value(note_of(key))).is_ok());
      total += amount(i);
    }
    EXPECT_TRUE(e.index_on("K", "K").is_ok());
    EXPECT_TRUE(e.close().is_ok());
  }
  auto wa = WorkArea::open(o.totals, ex);
  EXPECT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  EXPECT_TRUE(t.append_blank().is_ok());
  EXPECT_TRUE(t.set_char("P", "P1").is_ok());
  EXPECT_TRUE(t.set_decimal("TOTAL", total).is_ok());
  EXPECT_TRUE(t.set_decimal("N", Decimal::from_int(20)).is_ok());
  EXPECT_TRUE(t.index_on("P", "P").is_ok());
  EXPECT_TRUE(t.close().is_ok());
  return o;
}

// One booking: entry `n` appended (with its note), entry E1 edited, and
// the totals moved by both.
core::Status book(WorkArea& e, WorkArea& t, int n) {
  const std::string key = "N" + std::to_string(n);
  if (auto st = e.append_blank(); !st.is_ok()) return st;
  if (auto st = e.set_char("K", key); !st.is_ok()) return st;
  if (auto st = e.set_decimal("AMT", amount(n)); !st.is_ok()) return st;
  if (auto st = e.set("NOTE", Value(note_of(key))); !st.is_ok()) return st;
  auto found = e.seek(Value("E1"));
  if (!found.is_ok()) return found.status();
  if (!found.value()) return core::Status::not_found("E1");
  if (auto st = e.rlock(); !st.is_ok()) return st;
  if (auto st = e.set_decimal("AMT", e.get_decimal("AMT") + Decimal::from_int(1)); !st.is_ok()) return st;
  found = t.seek(Value("P1"));
  if (!found.is_ok()) return found.status();
  if (!found.value()) return core::Status::not_found("P1");
  if (auto st = t.rlock(); !st.is_ok()) return st;
  if (auto st = t.set_decimal("TOTAL", t.get_decimal("TOTAL") + amount(n) + Decimal::from_int(1)); !st.is_ok()) {
    return st;
  }
  if (auto st = t.set_decimal("N", t.get_decimal("N") + Decimal::from_int(1)); !st.is_ok()) return st;
  if (auto st = e.unlock_all(); !st.is_ok()) return st;
  return t.unlock_all();
}

// What the tables hold, each read on its own.
struct Seen {
  Decimal sum;      // of the entries' amounts
  int entries = 0;
  Decimal total;    // the totals record
  Decimal counted;  // its entry count
  Decimal first;    // entry E1's amount
  bool notes = true;
};

Seen look(const Office& o, const OpenOptions& options = {}) {
  Seen s;
  auto e = WorkArea::open(o.entries, options);
  EXPECT_TRUE(e.is_ok()) << e.status().to_string();
  if (!e.is_ok()) return s;
  auto count = e.value()->record_count();
  EXPECT_TRUE(count.is_ok());
  for (uint32_t r = 1; count.is_ok() && r <= count.value(); ++r) {
    EXPECT_TRUE(e.value()->go_to(r).is_ok());
    s.sum += e.value()->get_decimal("AMT");
    if (r == 1) s.first = e.value()->get_decimal("AMT");
    ++s.entries;
    std::string key = e.value()->get_char("K");
    key.erase(key.find_last_not_of(' ') + 1);
    auto note = e.value()->get("NOTE");
    s.notes = s.notes && note.is_ok() && note.value().as_char() == note_of(key);
  }
  auto t = WorkArea::open(o.totals, options);
  EXPECT_TRUE(t.is_ok()) << t.status().to_string();
  if (!t.is_ok()) return s;
  auto found = t.value()->seek(Value("P1"));
  EXPECT_TRUE(found.is_ok() && found.value());
  s.total = t.value()->get_decimal("TOTAL");
  s.counted = t.value()->get_decimal("N");
  return s;
}

void expect_checked_clean(const std::string& table) {
  int code = 0;
  std::string out = testing::run_capture(xbtool() + " check " + table + " 2>&1", &code);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << table << ": " << out;
}

struct KillCase {
  bool synced;
  KillEnv::Cut cut;
  bool entries_first;  // the entries' table leads the commit
};

class CommitTogetherKills : public ::testing::TestWithParam<KillCase> {};

// A writer in a process of its own books entry `n` in one commit across
// the tables and is stopped at its call `at` (as `c` cuts it): how it
// ended (0: the commit made fewer calls).
int writer_stopped(const Office& o, const KillCase& c, int at, int n) {
  SecondProcess child([&](Link&) -> int {
    const OpenOptions shared = testing::opened_synced(c.synced);
    auto e = WorkArea::open(o.entries, shared);
    auto t = WorkArea::open(o.totals, shared);
    if (!e.is_ok() || !t.is_ok()) return 2;
    KillEnv kill(at, c.cut);
    ScopedEnv use(kill);
    kill.arm();
    auto st = commit_together({e.value().get(), t.value().get()}, [&] { return book(*e.value(), *t.value(), n); });
    if (!st.is_ok()) std::fprintf(stderr, "writer: %s\n", st.to_string().c_str());
    return st.is_ok() ? 0 : 3;
  });
  return child.started() ? child.wait() : -1;
}

TEST_P(CommitTogetherKills, EveryStopLeavesBothTablesWithTheWholeCommitOrNone) {
  const KillCase c = GetParam();
  ScratchDir dir;
  const Office o = make_office(dir, c.entries_first);
  Seen before = look(o);
  int at = 1;
  for (int n = 100;; ++at) {
    SCOPED_TRACE("stopped at call " + std::to_string(at));
    const int code = writer_stopped(o, c, at, n);
    ASSERT_TRUE(code == 0 || code == KillEnv::kKilled) << "the writer ended with " << code;
    {
      // The next process opens one of the two (in turn): its recovery
      // settles the commit for both.
      auto first = WorkArea::open(at % 2 == 0 ? o.entries : o.totals, testing::opened_synced(c.synced));
      ASSERT_TRUE(first.is_ok()) << first.status().to_string();
    }
    const Seen now = look(o);
    EXPECT_EQ(now.sum, now.total);
    EXPECT_EQ(Decimal::from_int(now.entries), now.counted);
    EXPECT_TRUE(now.notes);
    const bool booked = now.entries == before.entries + 1;
    EXPECT_TRUE(booked || now.entries == before.entries);
    if (code == 0) {
      EXPECT_TRUE(booked);
    }
    expect_checked_clean(o.entries);
    expect_checked_clean(o.totals);
    if (HasFailure() || code == 0) break;
    if (booked) ++n;
    before = now;
  }
  // The commit makes a good number of calls, each one a place to stop.
  EXPECT_GT(at, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CommitTogetherKills,
    ::testing::Values(KillCase{false, KillEnv::Cut::kBefore, false}, KillCase{false, KillEnv::Cut::kTorn, true},
                      KillCase{true, KillEnv::Cut::kBefore, true}, KillCase{true, KillEnv::Cut::kTorn, false}),
    [](const ::testing::TestParamInfo<KillCase>& i) {
      return std::string(i.param.synced ? "Synced" : "Undo") +
             (i.param.cut == KillEnv::Cut::kTorn ? "Torn" : "Before") +
             (i.param.entries_first ? "EntriesLead" : "TotalsLead");
    });

// The office's files, journals and all, copied into `to`.
Office copied(const Office& o, const std::string& to) {
  namespace fs = std::filesystem;
  for (const auto& f : fs::directory_iterator(fs::path(o.entries).parent_path())) {
    fs::copy_file(f.path(), fs::path(to) / f.path().filename(), fs::copy_options::overwrite_existing);
  }
  return Office{(fs::path(to) / fs::path(o.entries).filename()).string(),
                (fs::path(to) / fs::path(o.totals).filename()).string()};
}

std::string index_of(const std::string& table) { return table.substr(0, table.size() - 4) + ".CDX"; }

// A writer stopped at any call of the commit, and then the index of one
// of the two tables lost (whichever leads the commit): the recovery of the
// lost index's journal settles its table's part as the other's next open
// settles that one's, in either order, and the index made anew after it
// finds nothing left to undo. The two tables agree.
TEST_P(CommitTogetherKills, EveryStopThenALostIndexLeavesBothTablesWithTheWholeCommitOrNone) {
  const KillCase c = GetParam();
  ScratchDir dir;
  const Office o = make_office(dir, c.entries_first);
  const Seen before = look(o);
  TagInfo k, p;
  k.name = k.key_expr = "K";
  p.name = p.key_expr = "P";
  for (int at = 1;; ++at) {
    SCOPED_TRACE("stopped at call " + std::to_string(at));
    ScratchDir kept;
    {
      ScratchDir work;
      const Office w = copied(o, work.path());
      const int code = writer_stopped(w, c, at, 100);
      ASSERT_TRUE(code == 0 || code == KillEnv::kKilled) << "the writer ended with " << code;
      copied(w, kept.path());
      if (code == 0) break;
    }
    for (const bool entries_lost : {true, false}) {
      for (const bool lost_first : {true, false}) {
        SCOPED_TRACE(std::string(entries_lost ? "entries'" : "totals'") + " index lost, recovered " +
                     (lost_first ? "first" : "second"));
        ScratchDir one;
        const Office x = copied(Office{kept.file(std::filesystem::path(o.entries).filename()),
                                       kept.file(std::filesystem::path(o.totals).filename())},
                                one.path());
        const std::string lost = entries_lost ? x.entries : x.totals;
        const std::string other = entries_lost ? x.totals : x.entries;
        std::filesystem::remove(index_of(lost));
        auto other_opens = [&] {
          auto t = WorkArea::open(other, testing::opened_synced(c.synced));
          EXPECT_TRUE(t.is_ok()) << t.status().to_string();
        };
        if (!lost_first) other_opens();
        EXPECT_TRUE(recover_lost_index_journal(index_of(lost), testing::synced_commits(c.synced)));
        if (lost_first) other_opens();
        auto rebuilt = WorkArea::rebuild_index(lost, {entries_lost ? k : p}, testing::opened_synced(c.synced));
        ASSERT_TRUE(rebuilt.is_ok()) << rebuilt.status().to_string();
        const Seen now = look(x);
        EXPECT_EQ(now.sum, now.total);
        EXPECT_EQ(Decimal::from_int(now.entries), now.counted);
        EXPECT_TRUE(now.notes);
        EXPECT_TRUE(now.entries == before.entries + 1 || now.entries == before.entries);
        expect_checked_clean(x.entries);
        expect_checked_clean(x.totals);
      }
    }
    if (HasFailure()) break;
  }
}

// Another program (which knows nothing of the logs) adds `cents` to the
// totals record in place, after our writer died: its TOTAL field, read and
// written back in the file.
void other_program_adds(const Office& o, int cents) {
  std::string dbf = testing::read_file(o.totals);
  const size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const size_t at = header + 1 + 4;  // record 1: the deletion flag, P, then TOTAL (N 12,2)
  const long long now = std::llround(std::stod(dbf.substr(at, 12)) * 100);
  char field[16];
  std::snprintf(field, sizeof field, "%12.2f", static_cast<double>(now + cents) / 100);
  int fd = ::open(o.totals.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, field, 12, static_cast<off_t>(at)), 12);
  ::close(fd);
}

// A synced commit across the tables whose writer died once its batches
// were in the logs, before they were all in the files, while another
// program then changed the totals record the commit changes too: the
// recovery never finishes one table's part and drops the other's, from
// whichever table the next process opens first. The booking is in whole
// or not at all beside the other program's change, or, where it is in one
// table and cannot be finished in the other, the recovery says so.
TEST(CommitTogether, ASyncedCommitThatAnotherProgramOvertookIsFinishedOrDroppedWhole) {
  for (const bool entries_first : {false, true}) {
    int dropped = 0, booked = 0, at = 1;
    for (;; ++at) {
      SCOPED_TRACE(std::string(entries_first ? "the entries lead" : "the totals lead") + ", stopped at call " +
                   std::to_string(at));
      ScratchDir dir;
      const Office o = make_office(dir, entries_first);
      const Seen before = look(o);
      SecondProcess child([&](Link&) -> int {
        const OpenOptions shared = testing::opened_synced(true);
        auto e = WorkArea::open(o.entries, shared);
        auto t = WorkArea::open(o.totals, shared);
        if (!e.is_ok() || !t.is_ok()) return 2;
        KillEnv kill(at, KillEnv::Cut::kBefore);
        ScopedEnv use(kill);
        kill.arm();
        auto st = commit_together({e.value().get(), t.value().get()}, [&] { return book(*e.value(), *t.value(), 9); });
        return st.is_ok() ? 0 : 3;
      });
      ASSERT_TRUE(child.started());
      const int code = child.wait();
      ASSERT_TRUE(code == 0 || code == KillEnv::kKilled) << "the writer ended with " << code;
      if (code == 0) break;
      ASSERT_NO_FATAL_FAILURE(other_program_adds(o, 500));
      core::Status opened;
      {
        const OpenOptions shared = testing::opened_synced(true);
        auto first = WorkArea::open(o.entries, shared);
        opened = first.is_ok() ? WorkArea::open(o.totals, shared).status() : first.status();
      }
      if (!opened.is_ok()) {
        // Told, with what mends the index; not a silent half.
        EXPECT_NE(opened.to_string().find("xbtool reindex"), std::string::npos) << opened.to_string();
        continue;
      }
      const Seen now = look(o);
      EXPECT_EQ(now.sum + Decimal::from_units(500, 2), now.total);
      EXPECT_EQ(Decimal::from_int(now.entries), now.counted);
      EXPECT_TRUE(now.notes);
      (now.entries == before.entries ? dropped : booked) += 1;
      if (HasFailure()) return;
    }
    // Stops before the batches leave nothing to drop; stops after the
    // point with nothing in the files yet are dropped beside the other
    // program's change.
    EXPECT_GT(at, 10);
    EXPECT_GT(dropped, 0);
  }
}

// A commit that fails at any write (a full disk, say) leaves nothing of
// itself in either table, and each area on its record as the files have it:
// the entry appended inside gone, the totals as they were. (A synced
// commit whose batches are durable stands: a write into the files that
// fails after that is made again by the next process to lock the table.)
class CommitTogetherFailures : public ::testing::TestWithParam<bool> {};

TEST_P(CommitTogetherFailures, AFailedWriteUndoesBothTablesAndTheAreasReadThemAfresh) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  const Office o = make_office(dir, false, shared.commits);
  Seen before = look(o, shared);
  int nth = 1;
  int failed = 0;
  for (int n = 500;; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth) + " fails");
    auto e = WorkArea::open(o.entries, shared);
    auto t = WorkArea::open(o.totals, shared);
    ASSERT_TRUE(e.is_ok() && t.is_ok());
    core::Status st;
    int injected = 0;
    {
      FaultEnv faults;
      faults.fail(FaultEnv::Op::kWrite, "", nth);
      ScopedEnv use(faults);
      st = commit_together({e.value().get(), t.value().get()}, [&] { return book(*e.value(), *t.value(), n); });
      injected = faults.injected();
    }
    if (!st.is_ok()) {
      // The failure is told; the areas hold what the files hold: the
      // entries' area on E1 as it was (where the booking left it), or at
      // the end of file (the entry's own commit failed).
      ++failed;
      if (!e.value()->eof()) {
        EXPECT_EQ(e.value()->recno(), 1u);
        EXPECT_EQ(e.value()->get_decimal("AMT"), before.first);
      }
      auto count = e.value()->record_count();
      ASSERT_TRUE(count.is_ok());
      EXPECT_EQ(count.value(), static_cast<uint32_t>(before.entries));
      ASSERT_TRUE(t.value()->seek(Value("P1")).is_ok());
      EXPECT_EQ(t.value()->get_decimal("TOTAL"), before.total);
    }
    ASSERT_TRUE(e.value()->close().is_ok());
    ASSERT_TRUE(t.value()->close().is_ok());
    const Seen now = look(o, shared);
    EXPECT_EQ(now.sum, now.total);
    EXPECT_EQ(Decimal::from_int(now.entries), now.counted);
    EXPECT_EQ(now.entries, before.entries + (st.is_ok() ? 1 : 0));
    if (!st.is_ok()) {
      EXPECT_EQ(now.total, before.total);
    }
    expect_checked_clean(o.entries);
    expect_checked_clean(o.totals);
    if (HasFailure() || injected == 0) break;
    if (st.is_ok()) ++n;
    before = now;
  }
  // Synced, only the writes of the logs come before the commit's point.
  EXPECT_GT(failed, GetParam() ? 2 : 5);
}

INSTANTIATE_TEST_SUITE_P(Commits, CommitTogetherFailures, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Synced" : "Undo"); });

// Nothing of a commit that failed stays: the tables hold what they held
// `before`, and check clean.
void expect_as_before(const Office& o, const Seen& before) {
  const Seen now = look(o);
  EXPECT_EQ(now.entries, before.entries);
  EXPECT_EQ(now.sum, before.sum);
  EXPECT_EQ(now.total, before.total);
  expect_checked_clean(o.entries);
  expect_checked_clean(o.totals);
}

// A body that fails undoes what it wrote: the appended entry and the
// totals' change, though their commits inside had returned.
TEST(CommitTogether, ABodyThatFailsLeavesNothingOfWhatItCommitted) {
  ScratchDir dir;
  const Office o = make_office(dir, true);
  const Seen before = look(o);
  {
    auto e = WorkArea::open(o.entries);
    auto t = WorkArea::open(o.totals);
    ASSERT_TRUE(e.is_ok() && t.is_ok());
    auto st = commit_together({e.value().get(), t.value().get()}, [&] {
      if (auto b = book(*e.value(), *t.value(), 7); !b.is_ok()) return b;
      if (auto c = e.value()->commit(); !c.is_ok()) return c;
      return core::Status::invalid("the period was closed meanwhile");
    });
    EXPECT_EQ(st.code(), core::Status::Code::kInvalid);
    EXPECT_EQ(e.value()->recno(), 1u);
    EXPECT_EQ(e.value()->get_decimal("AMT"), before.first);
    ASSERT_TRUE(t.value()->seek(Value("P1")).is_ok());
    EXPECT_EQ(t.value()->get_decimal("TOTAL"), before.total);
  }
  expect_as_before(o, before);
}

// A body that passes over a commit inside that failed (a full disk, say)
// and reports success still fails, and nothing of it stays: the failed
// commit may have left part of itself in the cache and the files, and the
// hold it ran in is undone whole.
TEST(CommitTogether, ABodyThatPassesOverAFailedCommitInsideLeavesNothing) {
  ScratchDir dir;
  const Office o = make_office(dir, true);
  const Seen before = look(o);
  {
    auto e = WorkArea::open(o.entries);
    auto t = WorkArea::open(o.totals);
    ASSERT_TRUE(e.is_ok() && t.is_ok());
    core::Status st;
    int injected = 0;
    {
      FaultEnv faults;
      faults.fail(FaultEnv::Op::kWrite, "", 1);
      ScopedEnv use(faults);
      st = commit_together({e.value().get(), t.value().get()}, [&] {
        book(*e.value(), *t.value(), 7).ignore_error();
        return core::Status::ok();
      });
      injected = faults.injected();
    }
    ASSERT_GT(injected, 0);
    EXPECT_FALSE(st.is_ok());
  }
  expect_as_before(o, before);
}

// Two stations book at once, each naming the tables in another order:
// the locks are taken in one order, so neither waits for the other for
// ever, and every booking of both is in the totals.
TEST(CommitTogether, TwoStationsNamingTheTablesInOtherOrdersBothFinish) {
  ScratchDir dir;
  const Office o = make_office(dir, false);
  const Seen before = look(o);
  constexpr int kEach = 40;
  auto station = [&](bool reversed, int first) -> int {
    auto e = WorkArea::open(o.entries);
    auto t = WorkArea::open(o.totals);
    if (!e.is_ok() || !t.is_ok()) return 2;
    for (int i = 0; i < kEach; ++i) {
      std::vector<WorkArea*> areas{e.value().get(), t.value().get()};
      if (reversed) std::swap(areas[0], areas[1]);
      for (int attempt = 0;; ++attempt) {
        auto st = commit_together(areas, [&] { return book(*e.value(), *t.value(), first + i); });
        if (st.is_ok()) break;
        // Another station's lock on E1 or the totals: the booking waits.
        if (st.code() != core::Status::Code::kLocked || attempt > 2000) return 3;
        ::usleep(200);
      }
    }
    return 0;
  };
  SecondProcess child([&](Link&) { return station(true, 1000); });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(station(false, 2000), 0);
  EXPECT_EQ(child.wait(), 0);
  const Seen now = look(o);
  EXPECT_EQ(now.entries, before.entries + 2 * kEach);
  EXPECT_EQ(now.sum, now.total);
  EXPECT_EQ(Decimal::from_int(now.entries), now.counted);
  expect_checked_clean(o.entries);
  expect_checked_clean(o.totals);
}

}  // namespace
}  // namespace xbase
