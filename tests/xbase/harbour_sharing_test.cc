// A table shared with another xBase program writing it in place, as
// Harbour's DBFCDX does (tests/support/harbour_standin.cc: its locks, no
// journal): two of our writers and two of those at once, with synced
// commits and without, and our writers killed while the others go on.
// Afterwards every record, memo text and key is accounted for: each
// append of either kind there once, each finished update in the value
// (none lost), every memo text the one its record's values call for, and
// `xbtool check` clean. ZZ_SHARE_ROUNDS sets the rounds of the kill test
// (a long run prints what it found).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/kill_env.h"
#include "../support/second_process.h"
#include "../support/spawned.h"
#include "../support/stall_env.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/io/file_lock.h"

namespace xbase {
namespace {

using core::Decimal;
using testing::ScratchDir;
using testing_support::KillEnv;
using testing_support::Link;
using testing_support::SecondProcess;

std::string bin(const char* name) { return std::string(ZZ_BIN_DIR) + "/" + name; }

constexpr int kKeyWidth = 12;
constexpr int kSeeded = 60;

// The memo text a record with key `key` (its field's full width) and
// value `value` holds: the same for every writer, ours and the stand-in's.
std::string memo_text(const std::string& key, uint32_t value) {
  std::string t;
  for (uint32_t i = 0; i < 1 + value % 7; ++i) t += key + "/" + std::to_string(value) + ";";
  return t;
}

std::string key_of(const std::string& name, uint32_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", n);
  std::string key = name + "-" + digits;
  key.resize(kKeyWidth, ' ');
  return key;
}

std::string make_table(const ScratchDir& dir) {
  const std::string path = dir.file("WSPOLNA.DBF");
  EXPECT_TRUE(create_table(path, {{"K", 'C', kKeyWidth, 0}, {"V", 'N', 10, 0}, {"M", 'M', 10, 0}}).is_ok());
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  EXPECT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  for (uint32_t i = 1; i <= kSeeded; ++i) {
    const std::string key = key_of("S00", i);
    EXPECT_TRUE(t.append_blank().is_ok());
    EXPECT_TRUE(t.set_char("K", key).is_ok());
    EXPECT_TRUE(t.set_decimal("V", Decimal::from_int(i)).is_ok());
    EXPECT_TRUE(t.set("M", Value(memo_text(key, i))).is_ok());
  }
  EXPECT_TRUE(t.index_on("K", "K").is_ok());
  EXPECT_TRUE(t.close().is_ok());
  return path;
}

void say(Link& out, const std::string& line) {
  if (!out.send(line + "\n")) ::_exit(3);
}

uint32_t value_of(WorkArea& t) {
  return static_cast<uint32_t>(std::stoul(t.get_decimal("V").to_string()));
}

// One of ours: appends (keys NAME-nnnnnnnn) and updates as the stand-in
// does, telling each change before it starts ("B ...") and once its commit
// returned ("E A recno key", "E U recno value"). `steps` 0: until killed.
int our_writer(const std::string& path, const std::string& name, uint32_t seed, int steps, bool synced, Link& out) {
  std::mt19937 rng(seed);
  auto wa = WorkArea::open(path, testing::opened_synced(synced));
  if (!wa.is_ok()) return 4;
  WorkArea& t = *wa.value();
  auto fail = [](const core::Status& st) {
    std::fprintf(stderr, "our writer: %s\n", st.to_string().c_str());
    return 5;
  };
  uint32_t made = 0;
  for (int step = 0; steps == 0 || step < steps; ++step) {
    auto count = t.record_count();
    if (!count.is_ok()) return fail(count.status());
    if (rng() % 100 < 50) {
      const std::string key = key_of(name, ++made);
      say(out, "B A " + key);
      core::Status st = t.append_blank();
      for (int tries = 0; st.code() == core::Status::Code::kLocked && tries < 50; ++tries) {
        ::usleep(1000);
        st = t.append_blank();
      }
      if (!st.is_ok()) return fail(st);
      if (auto s = t.set_char("K", key); !s.is_ok()) return fail(s);
      if (auto s = t.set_decimal("V", Decimal::from_int(made)); !s.is_ok()) return fail(s);
      if (auto s = t.set("M", Value(memo_text(key, made))); !s.is_ok()) return fail(s);
      if (auto s = t.unlock_all(); !s.is_ok()) return fail(s);
      say(out, "E A " + std::to_string(t.recno()) + " " + key);
    } else if (count.value() > 0) {
      const uint32_t r = 1 + rng() % count.value();
      if (auto s = t.go_to(r); !s.is_ok()) return fail(s);
      if (!t.rlock().is_ok()) continue;  // another writer's: try another
      const std::string key = t.get_char("K");
      const uint32_t value = value_of(t) + 1;
      say(out, "B U " + std::to_string(r));
      if (auto s = t.set_decimal("V", Decimal::from_int(value)); !s.is_ok()) return fail(s);
      if (auto s = t.set("M", Value(memo_text(key, value))); !s.is_ok()) return fail(s);
      if (auto s = t.unlock_all(); !s.is_ok()) return fail(s);
      say(out, "E U " + std::to_string(r) + " " + std::to_string(value));
    }
  }
  return 0;
}

// A stand-in started with its standard output into `log`.
pid_t spawn_standin(const std::string& table, const std::string& name, uint32_t seed, int steps, int pause_us,
                    const std::string& log) {
  return testing_support::spawn_logged({bin("harbour_standin"), table, name, std::to_string(seed),
                                        std::to_string(steps), std::to_string(pause_us)},
                                       log);
}

int wait_for(pid_t pid) { return testing_support::wait_ended(pid); }

// What the writers' logs say was done: the records appended (key ->
// writer), the updates finished per record, and the changes under way when
// a writer was stopped (they may or may not be in).
struct Done {
  std::map<std::string, uint32_t> appended;  // key -> recno as told
  std::map<uint32_t, int> updates;           // recno -> updates finished
  std::set<std::string> open_appends;        // keys
  std::map<uint32_t, int> open_updates;      // recno -> updates perhaps in
};

void read_log(const std::string& log, bool stopped, Done* d) {
  std::istringstream lines(log);
  std::string line, open;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string phase, kind;
    w >> phase >> kind;
    if (phase == "B") {
      open = line;
      continue;
    }
    open.clear();
    uint32_t r = 0;
    w >> r;
    if (kind == "A") {
      std::string key;
      w >> key;
      key.resize(kKeyWidth, ' ');
      d->appended[key] = r;
    } else if (kind == "U") {
      ++d->updates[r];
    }
  }
  if (!stopped || open.empty()) return;
  std::istringstream w(open);
  std::string phase, kind, what;
  w >> phase >> kind >> what;
  if (kind == "A") {
    what.resize(kKeyWidth, ' ');
    d->open_appends.insert(what);
  } else if (kind == "U") {
    ++d->open_updates[static_cast<uint32_t>(std::stoul(what))];
  }
}

// Findings, one line each: what the table lost or holds wrong.
std::vector<std::string> account(const std::string& path, const Done& d) {
  std::vector<std::string> found;
  auto wa = WorkArea::open(path);
  if (!wa.is_ok()) return {"open: " + wa.status().to_string()};
  WorkArea& t = *wa.value();
  auto count = t.record_count();
  if (!count.is_ok()) return {"count: " + count.status().to_string()};
  std::map<std::string, uint32_t> seen;
  for (uint32_t r = 1; r <= count.value(); ++r) {
    if (!t.go_to(r).is_ok()) {
      found.push_back("record " + std::to_string(r) + " unreadable");
      continue;
    }
    const std::string key = t.get_char("K");
    if (!seen.emplace(key, r).second) found.push_back("key " + key + " twice");
    const uint32_t value = value_of(t);
    auto memo = t.get("M");
    if (!memo.is_ok() || memo.value().as_char() != memo_text(key, value)) {
      found.push_back("record " + std::to_string(r) + " " + key + ": memo does not go with its values");
    }
    uint32_t first = 0;
    if (key.rfind("S00-", 0) == 0) {
      first = static_cast<uint32_t>(std::stoul(key.substr(4)));
    } else if (d.appended.count(key) || d.open_appends.count(key)) {
      first = static_cast<uint32_t>(std::stoul(key.substr(4)));
    } else {
      found.push_back("record " + std::to_string(r) + ": unknown key " + key);
      continue;
    }
    auto u = d.updates.find(r);
    const int lo = u == d.updates.end() ? 0 : u->second;
    auto o = d.open_updates.find(r);
    const int hi = lo + (o == d.open_updates.end() ? 0 : o->second);
    if (value < first + lo || value > first + hi) {
      found.push_back("record " + std::to_string(r) + " " + key + ": value " + std::to_string(value) + ", " +
                      std::to_string(lo) + " updates finished");
    }
  }
  for (const auto& [key, r] : d.appended) {
    if (!seen.count(key)) found.push_back("appended " + key + " (record " + std::to_string(r) + ") lost");
  }
  // Every key in the index once (the records' keys, checked above, against
  // the tag by xbtool check).
  if (!t.close().is_ok()) found.push_back("close failed");
  int code = 0;
  std::string out = testing::run_capture(bin("xbtool") + " check " + path + " 2>&1", &code);
  if (!(WIFEXITED(code) && WEXITSTATUS(code) == 0)) found.push_back("xbtool check: " + out);
  return found;
}

class HarbourSharing : public ::testing::TestWithParam<bool> {};

// Two of ours and two stand-ins, each changing the table at once until it
// has made its steps.
TEST_P(HarbourSharing, OursAndHarboursWritersKeepEachOthersWork) {
  const bool synced = GetParam();
  ScratchDir dir;
  const std::string path = make_table(dir);
  std::vector<pid_t> standins;
  for (int i = 0; i < 2; ++i) {
    standins.push_back(spawn_standin(path, "H0" + std::to_string(i), 100 + i, 150, 200,
                                     dir.file("H" + std::to_string(i) + ".LOG")));
    ASSERT_GT(standins.back(), 0);
  }
  std::vector<std::unique_ptr<SecondProcess>> ours;
  for (int i = 0; i < 2; ++i) {
    ours.push_back(std::make_unique<SecondProcess>(
        [&, i](Link& out) { return our_writer(path, "W0" + std::to_string(i), 7 + i, 150, synced, out); }));
    ASSERT_TRUE(ours.back()->started());
  }
  Done done;
  for (auto& w : ours) {
    const std::string log = w->read_all();
    EXPECT_EQ(w->wait(), 0);
    read_log(log, false, &done);
  }
  for (size_t i = 0; i < standins.size(); ++i) {
    EXPECT_EQ(wait_for(standins[i]), 0);
    read_log(testing::read_file(dir.file("H" + std::to_string(i) + ".LOG")), false, &done);
  }
  EXPECT_GT(done.appended.size(), 100u);
  const auto findings = account(path, done);
  for (const auto& f : findings) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Commits, HarbourSharing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Synced" : "Undo"); });

// Rounds of: two stand-ins writing, two of ours writing beside them and
// killed (SIGKILL) at chosen moments, each started again after its kill.
// At each round's end the table is accounted for. Where the next of ours
// could not take a dead commit back whole (another program had built on
// it), it mends the index from the records instead: no round is refused.
class HarbourSharingKills : public ::testing::TestWithParam<bool> {};

TEST_P(HarbourSharingKills, OurKilledWritersNeverTakeHarboursWorkWithThem) {
  const bool synced = GetParam();
  int rounds = 4;
  if (const char* e = std::getenv("ZZ_SHARE_ROUNDS")) rounds = std::max(1, std::atoi(e));
  std::mt19937 rng(20260101);
  int damaged = 0, kills = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    const std::string path = make_table(dir);
    std::vector<pid_t> standins;
    for (int i = 0; i < 2; ++i) {
      standins.push_back(spawn_standin(path, "H" + std::to_string(round % 10) + std::to_string(i),
                                       static_cast<uint32_t>(rng()), 200, 300,
                                       dir.file("H" + std::to_string(i) + ".LOG")));
      ASSERT_GT(standins.back(), 0);
    }
    Done done;
    for (int life = 0; life < 3; ++life) {
      std::vector<std::unique_ptr<SecondProcess>> ours;
      for (int i = 0; i < 2; ++i) {
        const std::string name = "W" + std::to_string(life) + std::to_string(i);
        const uint32_t seed = static_cast<uint32_t>(rng());
        ours.push_back(std::make_unique<SecondProcess>(
            [&, name, seed](Link& out) { return our_writer(path, name, seed, 0, synced, out); }));
        ASSERT_TRUE(ours.back()->started());
      }
      ::usleep(5000 + rng() % 40000);
      for (auto& w : ours) {
        const int end = w->kill();
        ++kills;
        read_log(w->read_all(), true, &done);
        EXPECT_LT(end, 0) << "our writer ended by itself with " << end;
      }
    }
    for (size_t i = 0; i < standins.size(); ++i) {
      EXPECT_EQ(wait_for(standins[i]), 0);
      read_log(testing::read_file(dir.file("H" + std::to_string(i) + ".LOG")), false, &done);
    }
    {
      // The next open recovers what the last kills left, and mends what it
      // had to leave.
      auto wa = WorkArea::open(path, testing::opened_synced(synced));
      ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    }
    const auto findings = account(path, done);
    if (!findings.empty()) ++damaged;
    for (const auto& f : findings) ADD_FAILURE() << f;
  }
  std::printf("harbour sharing, %s: %d rounds, %d kills of ours, %d damaged\n", synced ? "synced" : "undo",
              rounds, kills, damaged);
}

INSTANTIATE_TEST_SUITE_P(Commits, HarbourSharingKills, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Synced" : "Undo"); });

// Opens the table as the next program would: a dead commit recovered, and
// what it had to leave beside the other program's work mended from the
// records (never refused).
void open_next(const std::string& path, const OpenOptions& shared) {
  auto wa = WorkArea::open(path, shared);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
}

// One commit of ours stopped at each of its writes in turn (with synced
// commits past its point too: the batch durable in the log, its bytes
// part way into the files), and a stand-in then writing before any of ours comes back: the
// dead commit cannot be finished over the stand-in's work, and what it had
// put into the files is left as it stands. That must hold together: a
// record never points at a memo block its commit had not written yet
// (the stand-in would take the block for its own).
struct StoppedCommit {
  const char* name;
  bool synced;
  bool append;  // an append; else an update of a seeded record
  // The first recovery after the stand-in is stopped too, at each of its
  // writes in turn, before the one that runs to its end.
  bool stop_recovery = false;
};

// Its name in the test's listing, in place of its bytes.
void PrintTo(const StoppedCommit& c, std::ostream* os) { *os << c.name; }

class HarbourAfterAStoppedCommit : public ::testing::TestWithParam<StoppedCommit> {};

TEST_P(HarbourAfterAStoppedCommit, FindsRecordsWhoseMemosGoWithTheirValues) {
  const StoppedCommit c = GetParam();
  const OpenOptions shared = testing::opened_synced(c.synced);
  constexpr uint32_t kUpdated = 7;
  bool finished = false;
  for (int at = 1; !finished && at < 100; ++at) {
    SCOPED_TRACE("stopped at call " + std::to_string(at));
    ScratchDir dir;
    const std::string path = make_table(dir);
    SecondProcess ours([&](Link& out) -> int {
      auto wa = WorkArea::open(path, shared);
      if (!wa.is_ok()) return 4;
      WorkArea& t = *wa.value();
      KillEnv kill(at, KillEnv::Cut::kBefore);
      ScopedEnv use(kill);
      kill.arm();
      if (c.append) {
        const std::string key = key_of("W00", 1);
        say(out, "B A " + key);
        if (!t.append_blank().is_ok() || !t.set_char("K", key).is_ok() ||
            !t.set_decimal("V", Decimal::from_int(1)).is_ok() || !t.set("M", Value(memo_text(key, 1))).is_ok()) {
          return 5;
        }
      } else {
        if (!t.go_to(kUpdated).is_ok() || !t.rlock().is_ok()) return 5;
        const uint32_t value = value_of(t) + 1;
        say(out, "B U " + std::to_string(kUpdated));
        if (!t.set_decimal("V", Decimal::from_int(value)).is_ok() ||
            !t.set("M", Value(memo_text(t.get_char("K"), value))).is_ok()) {
          return 5;
        }
      }
      return t.unlock_all().is_ok() ? 0 : 6;
    });
    ASSERT_TRUE(ours.started());
    Done done;
    read_log(ours.read_all(), true, &done);
    const int code = ours.wait();
    ASSERT_TRUE(code == 0 || code == KillEnv::kKilled) << "our writer ended with " << code;
    finished = code == 0;
    // The stand-in appends and updates (its seed draws both) before the
    // next of ours opens the table.
    const pid_t standin = spawn_standin(path, "H00", 5, 8, 0, dir.file("H.LOG"));
    ASSERT_GT(standin, 0);
    ASSERT_EQ(wait_for(standin), 0);
    read_log(testing::read_file(dir.file("H.LOG")), false, &done);
    for (int rat = 1; c.stop_recovery && rat < 100; ++rat) {
      SecondProcess recovery([&](Link&) -> int {
        KillEnv kill(rat, KillEnv::Cut::kBefore);
        ScopedEnv use(kill);
        kill.arm();
        auto wa = WorkArea::open(path, shared);
        return wa.is_ok() ? 0 : 1;
      });
      ASSERT_TRUE(recovery.started());
      const int ended = recovery.wait();
      if (ended != KillEnv::kKilled) break;  // it ran to its end
    }
    ASSERT_NO_FATAL_FAILURE(open_next(path, shared));
    for (const auto& f : account(path, done)) ADD_FAILURE() << f;
  }
  EXPECT_TRUE(finished) << "the commit never ran to its end";
}

INSTANTIATE_TEST_SUITE_P(Commits, HarbourAfterAStoppedCommit,
                         ::testing::Values(StoppedCommit{"SyncedAppend", true, true}, StoppedCommit{"SyncedUpdate", true, false},
                                           StoppedCommit{"UndoAppend", false, true}, StoppedCommit{"UndoUpdate", false, false},
                                           StoppedCommit{"SyncedAppendRecoveryStopped", true, true, true},
                                           StoppedCommit{"UndoAppendRecoveryStopped", false, true, true}),
                         [](const ::testing::TestParamInfo<StoppedCommit>& i) { return std::string(i.param.name); });

// A file-system seam that stops a recovery at its first write to the
// table until the test lets it go on.
class PauseAtTableWrite : public testing_support::PassThroughEnv {
 public:
  explicit PauseAtTableWrite(Link& test) : test_(test) {}
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (!paused_ && is_table(fd)) {
      paused_ = true;
      if (!test_.signal('T') || !test_.await()) ::_exit(3);
    }
    return posix().pwrite(fd, buf, n, offset);
  }

 private:
  Link& test_;
  bool paused_ = false;
};

// An append of ours (key `key`) whose writer dies in its commit, after
// the record's bytes are in the table.
void die_in_an_append(const std::string& path, const OpenOptions& shared, const std::string& key) {
  int ended = 0;
  ASSERT_TRUE(testing_support::kill_in_commit(path, shared, /*at_table=*/false, /*recno=*/0,
                                              [&](WorkArea& t) {
                                                return t.set_char("K", key).is_ok() &&
                                                       t.set_decimal("V", Decimal::from_int(1)).is_ok() &&
                                                       t.set("M", Value(memo_text(key, 1))).is_ok();
                                              },
                                              &ended))
      << "the writer ended with " << ended;
  ASSERT_NE(testing::index_mark(std::filesystem::path(path).replace_extension(".CDX").string()), 0)
      << "the dead commit left nothing to recover";
}

// A dead append of ours, another station of ours in an append of its own
// (it holds the append lock until its commit, which waits for the index
// lock), and a third station that opens the table and finds the dead
// commit. The station holding the append lock then dies and the stand-in
// appends: the recovery must not take the stand-in's record away with the
// dead commit's, whatever moment of the recovery the death falls in.
class HarbourAndARecovery : public ::testing::TestWithParam<bool> {};

TEST_P(HarbourAndARecovery, KeepsWhatHarbourAppendsOnceTheStationHoldingTheAppendLockDied) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  const std::string path = make_table(dir);
  Done done;
  const std::string dead_key = key_of("W00", 1);
  done.open_appends.insert(dead_key);
  ASSERT_NO_FATAL_FAILURE(die_in_an_append(path, shared, dead_key));
  SecondProcess holder([&](Link& test) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !lock_range(fd, lock_offsets::kAppend, 1, LockMode::kExclusive).is_ok()) return 4;
    test.signal();
    for (;;) ::pause();
  });
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.await());
  SecondProcess recovering([&](Link& test) {
    PauseAtTableWrite pause(test);
    ScopedEnv use(pause);
    auto wa = WorkArea::open(path, shared);
    if (wa.is_ok()) wa.value()->record_count().ignore_error();  // the recovery is what is looked at
    return 0;
  });
  ASSERT_TRUE(recovering.started());
  // Either the recovery writes while the other station holds the append
  // lock (it is stopped there), or it waits for that station.
  char got = 0;
  const bool paused = recovering.pending(2000) && recovering.await(&got) && got == 'T';
  const uint32_t before = testing::disk_count(path);
  holder.kill();
  uint32_t seed = 1;
  for (std::mt19937 draw(seed); draw() % 100 >= 50; draw.seed(++seed)) {
  }  // a stand-in whose first step is an append
  const pid_t standin = spawn_standin(path, "H00", seed, 1, 0, dir.file("H.LOG"));
  ASSERT_GT(standin, 0);
  if (paused) {
    // The stand-in's count is in the header before the recovery goes on.
    for (int i = 0; i < 500 && testing::disk_count(path) == before; ++i) ::usleep(10000);
  }
  recovering.signal();  // it goes on, or does not stop when it comes to write
  EXPECT_EQ(wait_for(standin), 0);
  recovering.wait();
  read_log(testing::read_file(dir.file("H.LOG")), false, &done);
  ASSERT_EQ(done.appended.size(), 1u) << "the stand-in made no append";
  ASSERT_NO_FATAL_FAILURE(open_next(path, shared));
  for (const auto& f : account(path, done)) ADD_FAILURE() << f;
}

// The same dead append, another station of ours in an append of its own
// (opened while the dead writer held the index lock, so that the dead
// commit is still to recover), and a third station reading the table:
// its recovery lets that station's commit go first, which recovers the
// dead commit itself, and then reads what it left. Neither is refused.
TEST_P(HarbourAndARecovery, GivesTheStationHoldingTheAppendLockItsTurn) {
  const OpenOptions shared = testing::opened_synced(GetParam());
  ScratchDir dir;
  const std::string path = make_table(dir);
  Done done;
  const std::string dead_key = key_of("W00", 1), key = key_of("W01", 1);
  done.open_appends.insert(dead_key);
  SecondProcess appender([&](Link& test) {
    auto wa = WorkArea::open(path, shared);
    if (!wa.is_ok() || !test.signal() || !test.await()) return 4;
    WorkArea& t = *wa.value();
    if (!t.append_blank().is_ok() || !t.set_char("K", key).is_ok() ||
        !t.set_decimal("V", Decimal::from_int(1)).is_ok() || !t.set("M", Value(memo_text(key, 1))).is_ok()) {
      return 5;
    }
    if (!test.signal() || !test.await()) return 6;
    if (auto st = t.unlock_all(); !st.is_ok()) {
      std::fprintf(stderr, "appender: %s\n", st.to_string().c_str());
      return 7;
    }
    say(test, "E A " + std::to_string(t.recno()) + " " + key);
    return 0;
  });
  ASSERT_TRUE(appender.started());
  ASSERT_TRUE(appender.await());  // open
  ASSERT_NO_FATAL_FAILURE(die_in_an_append(path, shared, dead_key));
  appender.signal();
  ASSERT_TRUE(appender.await()) << "the appender ended with " << appender.wait();  // in its append
  SecondProcess reader([&](Link&) {
    auto wa = WorkArea::open(path, shared);
    core::Status st = wa.status();
    if (st) st = wa.value()->set_order("K");
    core::Result<bool> found = st ? wa.value()->seek(Value(key_of("S00", 7))) : core::Result<bool>(st);
    if (!found.is_ok()) {
      std::fprintf(stderr, "reader: %s\n", found.status().to_string().c_str());
      return 5;
    }
    return found.value() ? 0 : 6;
  });
  ASSERT_TRUE(reader.started());
  ::usleep(300000);  // the reader meets the dead commit meanwhile
  appender.signal();
  read_log(appender.read_all(), false, &done);
  EXPECT_EQ(appender.wait(), 0);
  EXPECT_EQ(reader.wait(), 0);
  EXPECT_EQ(done.appended.count(key), 1u);
  ASSERT_NO_FATAL_FAILURE(open_next(path, shared));
  for (const auto& f : account(path, done)) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Commits, HarbourAndARecovery, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Synced" : "Undo"); });

// Record `recno` as the table's file holds it.
std::string raw_record(const std::string& path, uint32_t recno) {
  const std::string file = testing::read_file(path);
  const uint32_t header = static_cast<uint8_t>(file[8]) | static_cast<uint8_t>(file[9]) << 8;
  const uint32_t length = static_cast<uint8_t>(file[10]) | static_cast<uint8_t>(file[11]) << 8;
  return file.substr(header + static_cast<size_t>(recno - 1) * length, length);
}

// Harbour takes a record's lock the moment our writer dies, writes the
// record and then waits for the index lock: a recovery that wrote the
// dead commit's record back meanwhile would undo Harbour's change under
// its hands (and Harbour's keys would then name values the record no
// longer has). The recovery leaves that record to Harbour, as bytes
// another program wrote, and the index owes it a repair: the record's
// entries end up the keys it gives.
TEST(HarbourHoldingARecord, KeepsTheRecoveryFromWritingTheRecordBackUnderItsLock) {
  const OpenOptions shared = testing::opened_synced(false);
  ScratchDir dir;
  const std::string path = make_table(dir);
  constexpr uint32_t kRec = 7;
  const std::string before = raw_record(path, kRec);
  int ended = 0;
  ASSERT_TRUE(testing_support::kill_in_commit(
      path, shared, /*at_table=*/false, kRec,
      [](WorkArea& t) { return t.set_decimal("V", Decimal::from_int(1000)).is_ok(); }, &ended))
      << "the writer ended with " << ended;
  const std::string dead = raw_record(path, kRec);
  ASSERT_NE(dead, before) << "the dead commit wrote nothing of its record";
  // Harbour's record lock: a classic POSIX lock of the record's byte.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(lock_offsets::record(kRec));
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
  SecondProcess next([&](Link&) -> int { return WorkArea::open(path, shared).is_ok() ? 0 : 4; });
  ASSERT_TRUE(next.started());
  EXPECT_EQ(next.wait(), 0) << "the next station could not open the table";
  EXPECT_EQ(raw_record(path, kRec), dead) << "the record was written back under another program's lock";
  EXPECT_EQ(testing::index_mark(std::filesystem::path(path).replace_extension(".CDX").string()), 0);
  fl.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
  ::close(fd);
  ASSERT_NO_FATAL_FAILURE(open_next(path, shared));
  int status = 0;
  const std::string out = testing::run_capture(bin("xbtool") + " check " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace xbase
