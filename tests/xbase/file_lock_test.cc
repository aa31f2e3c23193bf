// The lock bytes are the ones Harbour's DBFCDX takes: the table of its
// locks beside the shared fixture is read and every row compared with ours,
// and our writers wait for a byte held the way another program holds it
// (a classic POSIX fcntl lock of a third process).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../support/second_process.h"
#include "core/stop_signals.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/io/fault.h"
#include "xbase/io/file_lock.h"
#include "xbase/io/lock_watch.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::Link;
using testing_support::SecondProcess;

struct ReadmeRow {
  std::string file, offset, kind, when;
};

std::vector<ReadmeRow> harbour_lock_rows() {
  std::string text = testing::read_file(testing::fixture("harbour-dbfcdx-shared/README.md"));
  std::vector<ReadmeRow> rows;
  std::istringstream in(text);
  std::string line;
  // A table row "| .ext | offset | kind | when |" (the header's first cell
  // is "file").
  const auto trimmed = [](std::string cell) {
    const size_t a = cell.find_first_not_of(" \t");
    const size_t b = cell.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : cell.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') continue;
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1, line.size() - 2));
    for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() != 4 || cells[0].size() < 2 || cells[0][0] != '.') continue;
    rows.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  return rows;
}

TEST(FileLock, OffsetsAreTheOnesHarbourTakes) {
  auto rows = harbour_lock_rows();
  ASSERT_EQ(rows.size(), 4u);
  std::set<std::string> seen;
  for (const auto& r : rows) {
    EXPECT_EQ(r.kind, "write") << r.file << " " << r.offset;
    // "2147483646 (0x7FFFFFFE)", "2147483646 − record number" or "0".
    uint64_t base = std::stoull(r.offset);
    bool per_record = r.offset.find("record number") != std::string::npos;
    if (r.file == ".dbf" && per_record) {
      for (uint32_t recno : {1u, 2u, 1000u, 1000000u}) EXPECT_EQ(lock_offsets::record(recno), base - recno);
      EXPECT_LT(lock_offsets::kFileStart + lock_offsets::kFileLength - 1, lock_offsets::kAppend);
      seen.insert("record");
    } else if (r.file == ".dbf" && r.when.find("append") != std::string::npos) {
      EXPECT_EQ(lock_offsets::kAppend, base);
      seen.insert("append");
    } else if (r.file == ".cdx") {
      EXPECT_EQ(lock_offsets::kIndex, base);
      EXPECT_NE(r.when.find("read lock of the same byte"), std::string::npos);
      seen.insert("index");
    } else if (r.file == ".fpt") {
      EXPECT_EQ(lock_offsets::kMemo, base);
      seen.insert("memo");
    } else {
      ADD_FAILURE() << "unknown lock row " << r.file << " " << r.offset;
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"append", "record", "index", "memo"}));
  // The system's own bytes lie above every one of them.
  EXPECT_GT(lock_offsets::kOwn, lock_offsets::kAppend);
}

// A third process holding `offset` of `path` with a process-owned lock,
// as another xBase program does, until release() (or its end).
class ForeignLock {
 public:
  ForeignLock(const std::string& path, uint64_t offset)
      : holder_([&](Link& test) {
          int fd = ::open(path.c_str(), O_RDWR);
          struct flock fl = {};
          fl.l_type = F_WRLCK;
          fl.l_whence = SEEK_SET;
          fl.l_start = static_cast<off_t>(offset);
          fl.l_len = 1;
          if (!test.signal(fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n')) return 1;
          return test.await() ? 0 : 1;
        }) {
    char b = 'n';
    held_ = holder_.await(&b) && b == 'y';
  }
  ~ForeignLock() { release(); }
  bool held() const { return held_; }
  void release() {
    if (!holder_.signal()) (void)holder_.kill();
    (void)holder_.wait();
  }

 private:
  SecondProcess holder_;
  bool held_ = false;
};

enum class Op { kAppend, kMemo, kIndex };

// One of our writers in its own process: appends a record (key `who`,
// memo text of `who`) or, for kMemo / kIndex, changes record `who` (its
// memo, or its key). Tells the test when finished.
std::unique_ptr<SecondProcess> writer(const std::string& path, Op op, int who) {
  return std::make_unique<SecondProcess>([=](Link& test) {
    auto wa = WorkArea::open(path);
    if (!wa.is_ok()) ::_exit(10);
    WorkArea& t = *wa.value();
    std::string tag = "W" + std::to_string(who);
    if (op == Op::kAppend) {
      if (!t.append_blank().is_ok()) ::_exit(11);
    } else {
      if (!t.go_to(static_cast<uint32_t>(who)).is_ok() || !t.rlock().is_ok()) ::_exit(12);
    }
    if (op != Op::kMemo && !t.set_char("K", tag).is_ok()) ::_exit(13);
    if (op != Op::kIndex && !t.set_char("M", "text of " + tag).is_ok()) ::_exit(14);
    if (!t.commit().is_ok() || !t.unlock_all().is_ok() || !t.close().is_ok()) ::_exit(15);
    ::_exit(test.signal('d') ? 0 : 16);
    return 0;
  });
}

TEST(FileLock, WritersWaitForHarbourHeldBytes) {
  struct Case {
    Op op;
    const char* ext;
    uint64_t offset;
  } cases[] = {
      {Op::kAppend, ".DBF", lock_offsets::kAppend},
      {Op::kMemo, ".FPT", lock_offsets::kMemo},
      {Op::kIndex, ".CDX", lock_offsets::kIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    ScratchDir dir;
    std::string path = dir.file("LCK.DBF");
    ASSERT_TRUE(testing::make_keyed_table(path, 2).is_ok());
    ForeignLock foreign(dir.file(std::string("LCK") + c.ext), c.offset);
    ASSERT_TRUE(foreign.held());
    auto a = writer(path, c.op, 1);
    auto b = writer(path, c.op, 2);
    ASSERT_TRUE(a->started());
    ASSERT_TRUE(b->started());
    // Neither finishes while the byte is held.
    EXPECT_FALSE(a->pending(300) || b->pending(0));
    foreign.release();
    for (SecondProcess* w : {a.get(), b.get()}) EXPECT_EQ(w->wait(), 0);
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    std::set<std::string> keys;
    ASSERT_TRUE(t.set_order("K").is_ok());
    ASSERT_TRUE(t.go_top().is_ok());
    while (!t.eof()) {
      std::string k = t.get_char("K");
      k.erase(k.find_last_not_of(' ') + 1);
      keys.insert(k);
      if (k[0] == 'W' && c.op == Op::kAppend) {
        EXPECT_EQ(t.get("M").value().as_char(), "text of " + k);
      }
      ASSERT_TRUE(t.skip().is_ok());
    }
    std::set<std::string> want =
        c.op == Op::kAppend ? std::set<std::string>{"R1", "R2", "W1", "W2"}
        : c.op == Op::kIndex ? std::set<std::string>{"W1", "W2"}
                             : std::set<std::string>{"R1", "R2"};
    EXPECT_EQ(keys, want);
    if (c.op == Op::kMemo) {
      for (uint32_t r : {1u, 2u}) {
        ASSERT_TRUE(t.go_to(r).is_ok());
        EXPECT_EQ(t.get("M").value().as_char(), "text of W" + std::to_string(r));
      }
    }
  }
}

TEST(FileLock, RecordLockRefusedWhileAnotherProgramHoldsItsByte) {
  ScratchDir dir;
  std::string path = dir.file("REC.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}}).is_ok());
  {
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  ForeignLock foreign(path, lock_offsets::kBase - 2);
  ASSERT_TRUE(foreign.held());
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  EXPECT_TRUE(wa.value()->rlock(1).is_ok());
  EXPECT_EQ(wa.value()->rlock(2).code(), core::Status::Code::kLocked);
  EXPECT_EQ(wa.value()->flock().code(), core::Status::Code::kLocked);
  foreign.release();
  EXPECT_TRUE(wa.value()->rlock(2).is_ok());
}

// A recovery holds out the other program's writers, leaves a byte one of our
// own open files holds to it, and waits while the other program holds it.
TEST(FileLock, HoldOutOthersTakesAFreeByteLeavesOursAndWaitsForTheOtherPrograms) {
  enum class Holder { kNone, kOurs, kForeignThroughout, kForeignLetsGo };
  struct Case {
    Holder holder;
    core::Status::Code want;
    bool held;
  } cases[] = {
      {Holder::kNone, core::Status::Code::kOk, true},
      {Holder::kOurs, core::Status::Code::kOk, false},
      {Holder::kForeignThroughout, core::Status::Code::kLocked, false},
      {Holder::kForeignLetsGo, core::Status::Code::kOk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.holder));
    ScratchDir dir;
    std::string path = dir.file("HOLD.DBF");
    ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}}).is_ok());
    int fd = ::open(path.c_str(), O_RDWR);
    int ours = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_GE(ours, 0);
    if (c.holder == Holder::kOurs) {
      ASSERT_TRUE(lock_range(ours, lock_offsets::kAppend, 1, LockMode::kExclusive).is_ok());
    }
    std::unique_ptr<ForeignLock> foreign;
    if (c.holder == Holder::kForeignThroughout || c.holder == Holder::kForeignLetsGo) {
      foreign = std::make_unique<ForeignLock>(path, lock_offsets::kAppend);
      ASSERT_TRUE(foreign->held());
    }
    std::thread letting_go;
    if (c.holder == Holder::kForeignLetsGo) {
      letting_go = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        foreign->release();
      });
    }
    const auto wait = c.holder == Holder::kForeignLetsGo ? std::chrono::milliseconds{30000}
                                                          : std::chrono::milliseconds{50};
    bool held = !c.held;
    core::Status st = hold_out_others(fd, lock_offsets::kAppend, wait, &held);
    if (letting_go.joinable()) letting_go.join();
    EXPECT_EQ(st.code(), c.want) << st.message();
    EXPECT_EQ(held, c.held);
    // Whoever has the byte now keeps our other open file out, unless that
    // file is the one that had it.
    EXPECT_EQ(lock_range(ours, lock_offsets::kAppend, 1, LockMode::kExclusive).code(),
              c.holder == Holder::kOurs ? core::Status::Code::kOk : core::Status::Code::kLocked);
    ::close(ours);
    ::close(fd);
  }
}

// A watch that records what it is told and gives up, or lets the other
// holder go, at its `turns`-th look.
class TestWatch : public LockWatch {
 public:
  enum class Then { kGiveUp, kHolderLetsGo };
  TestWatch(Then then, int turns, ForeignLock* holder) : then_(then), turns_(turns), holder_(holder) {}
  void waiting(std::string_view path) override { told.emplace_back(path); }
  bool keep_waiting() override {
    if (++looks < turns_) return true;
    if (then_ == Then::kGiveUp) return false;
    if (looks == turns_) holder_->release();
    return true;
  }
  void wait_over() override { ++over; }
  std::vector<std::string> told;
  int looks = 0, over = 0;

 private:
  Then then_;
  int turns_;
  ForeignLock* holder_;
};

// A commit that waits for an index another station keeps locked (a station
// stopped in its commit) tells the watch which file it waits for; given up,
// it fails as cancelled and appends nothing; waited out, it goes through. A
// lock nobody holds never reaches the watch.
TEST(FileLock, ALongWaitIsToldToTheWatchWhichMayGiveItUp) {
  enum class Holder { kNone, kThroughout, kLetsGo };
  struct Case {
    Holder holder;
    core::Status::Code want;
    uint32_t records;
    size_t told;
  } cases[] = {
      {Holder::kNone, core::Status::Code::kOk, 3, 0},
      {Holder::kThroughout, core::Status::Code::kCancelled, 2, 1},
      {Holder::kLetsGo, core::Status::Code::kOk, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.holder));
    ScratchDir dir;
    std::string path = dir.file("LCK.DBF");
    ASSERT_TRUE(testing::make_keyed_table(path, 2).is_ok());
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    std::unique_ptr<ForeignLock> foreign;
    if (c.holder != Holder::kNone) {
      foreign = std::make_unique<ForeignLock>(dir.file("LCK.CDX"), lock_offsets::kIndex);
      ASSERT_TRUE(foreign->held());
    }
    TestWatch watch(c.holder == Holder::kLetsGo ? TestWatch::Then::kHolderLetsGo : TestWatch::Then::kGiveUp, 3,
                    foreign.get());
    core::Status st;
    {
      ScopedLockWatch watching(watch);
      st = t.append_blank();
      if (st) st = t.set_char("K", "NEW");
      if (st) st = t.commit();
    }
    EXPECT_EQ(st.code(), c.want) << st.to_string();
    ASSERT_EQ(watch.told.size(), c.told);
    if (c.told > 0) {
      EXPECT_EQ(watch.told[0], dir.file("LCK.CDX"));
    }
    EXPECT_EQ(watch.over, static_cast<int>(c.told));
    if (foreign) foreign->release();
    ASSERT_TRUE(t.unlock_all().is_ok());
    ASSERT_TRUE(t.close().is_ok());
    auto again = WorkArea::open(path);
    ASSERT_TRUE(again.is_ok());
    const core::Result<uint32_t> count = again.value()->record_count();
    ASSERT_TRUE(count.is_ok());
    EXPECT_EQ(count.value(), c.records);
  }
}

// A wait for a lock another program keeps ends on a stop signal the
// program caught, watch or none, as a refusal (cancelled, its cause the
// signal), also when the signal came before the wait; a lock that is free
// is taken all the same. In a process of its own, which catches the
// signals.
TEST(FileLock, AStopSignalEndsAWaitWithOrWithoutAWatch) {
  struct Case {
    bool watch;
    int sig;
    bool held;         // the byte held elsewhere
    bool sent_before;  // the signal comes before the wait
    core::Status::Code want;
  } cases[] = {
      {false, SIGTERM, true, false, core::Status::Code::kCancelled},
      {false, SIGINT, true, false, core::Status::Code::kCancelled},
      {true, SIGTERM, true, false, core::Status::Code::kCancelled},
      {false, SIGHUP, true, true, core::Status::Code::kCancelled},
      {false, SIGTERM, false, true, core::Status::Code::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.watch ? " watched" : "") + (c.held ? " held" : " free") +
                 (c.sent_before ? " before" : ""));
    ScratchDir dir;
    const std::string path = dir.file("STOP.DBF");
    ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}}).is_ok());
    std::unique_ptr<ForeignLock> foreign;
    if (c.held) {
      foreign = std::make_unique<ForeignLock>(path, lock_offsets::kAppend);
      ASSERT_TRUE(foreign->held());
    }
    SecondProcess waiter([&](Link& test) {
      core::catch_stop_signals();
      if (c.sent_before) ::raise(c.sig);
      TestWatch watch(TestWatch::Then::kHolderLetsGo, 1000000, nullptr);
      std::optional<ScopedLockWatch> watching;
      if (c.watch) watching.emplace(watch);
      const int fd = ::open(path.c_str(), O_RDWR);
      if (!test.signal()) return 100;
      const core::Status st = lock_range_wait(fd, lock_offsets::kAppend, 1, LockMode::kExclusive, path);
      const bool stopped = fault_of(st) == Fault::kLockWaitStopped && st.cause().at == static_cast<uint64_t>(c.sig);
      return static_cast<int>(st.code()) * 2 + (stopped ? 1 : 0);
    });
    ASSERT_TRUE(waiter.started());
    ASSERT_TRUE(waiter.await());  // about to wait
    if (!c.sent_before) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.watch ? 700 : 100));  // into the wait (any time will do)
      ::kill(waiter.pid(), c.sig);
    }
    // A wait the signal did not end ends when the lock comes free.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!waiter.ended() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (foreign) foreign->release();
    const int code = waiter.wait();
    EXPECT_EQ(code / 2, static_cast<int>(c.want));
    EXPECT_EQ(code % 2, c.want == core::Status::Code::kCancelled ? 1 : 0);
  }
}

// A wait puts the thread's signal mask back as it found it, whether the
// signal that ends its slices in the kernel was blocked there or not.
TEST(FileLock, AWaitLeavesTheThreadsSignalMaskAsItFoundIt) {
  ScratchDir dir;
  const std::string path = dir.file("MASK.DBF");
  ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}}).is_ok());
  ForeignLock foreign(path, lock_offsets::kAppend);
  ASSERT_TRUE(foreign.held());
  const int fd = ::open(path.c_str(), O_RDWR);
  for (const bool blocked : {true, false}) {
    SCOPED_TRACE(blocked);
    std::thread waiter([&] {
      // Every real-time signal, the wait's own among them.
      sigset_t set;
      sigemptyset(&set);
      for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
      ASSERT_EQ(::pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr), 0);
      TestWatch watch(TestWatch::Then::kGiveUp, 2, nullptr);
      ScopedLockWatch watching(watch);
      EXPECT_EQ(lock_range_wait(fd, lock_offsets::kAppend, 1, LockMode::kExclusive, path).code(),
                core::Status::Code::kCancelled);
      sigset_t now;
      ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
      for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) EXPECT_EQ(sigismember(&now, s) == 1, blocked) << s;
    });
    waiter.join();
  }
  ::close(fd);
}

// Two threads waiting at once are each told to the watch: that one is in
// the watch's hands does not hide the other's wait.
TEST(FileLock, WaitsOfTwoThreadsAreEachToldToTheWatch) {
  ScratchDir dir;
  const std::string first = dir.file("ONE.DBF"), second = dir.file("TWO.DBF");
  ASSERT_TRUE(create_table(first, {{"K", 'C', 6, 0}}).is_ok());
  ASSERT_TRUE(create_table(second, {{"K", 'C', 6, 0}}).is_ok());
  ForeignLock one(first, lock_offsets::kAppend), two(second, lock_offsets::kAppend);
  ASSERT_TRUE(one.held() && two.held());
  // Asked about the first wait, the watch holds on until the second is
  // told (for a while at most), then gives both up.
  class Meeting : public LockWatch {
   public:
    void waiting(std::string_view path) override {
      std::lock_guard<std::mutex> hold(mu_);
      told_.emplace_back(path);
      changed_.notify_all();
    }
    bool keep_waiting() override {
      std::unique_lock<std::mutex> hold(mu_);
      changed_.wait_for(hold, std::chrono::seconds(5), [&] { return told_.size() >= 2; });
      return false;
    }
    void wait_over() override {}
    std::vector<std::string> told() {
      std::lock_guard<std::mutex> hold(mu_);
      return told_;
    }

   private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> told_;
  } watch;
  ScopedLockWatch watching(watch);
  auto wait_for = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(lock_range_wait(fd, lock_offsets::kAppend, 1, LockMode::kExclusive, path).code(),
              core::Status::Code::kCancelled);
    ::close(fd);
  };
  std::thread a(wait_for, first);
  // The second wait begins while the watch is asked about the first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (watch.told().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::thread b(wait_for, second);
  a.join();
  one.release();
  two.release();  // a wait the watch did not hear of ends here
  b.join();
  std::vector<std::string> told = watch.told();
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{first, second}));
}

}  // namespace
}  // namespace xbase
