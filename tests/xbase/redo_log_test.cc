// Synced commits through the redo log: a commit that returned survives a
// power cut (the files lose what they had not synced, the machine boots
// again), a commit whose log write or sync fails leaves the files as they
// were, and a writer that dies while writing its batch into the files
// leaves it to the next opener, never to a process that runs beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/fault_env.h"
#include "../support/require_tool.h"
#include "../support/second_process.h"
#include "dbf_test_util.h"
#include "old_journal.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/journal.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/commit/redo_log.h"
#include "xbase/format/cdx_format.h"
#include "xbase/io/env.h"
#include "xbase/io/file_lock.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using testing_support::FaultEnv;
using testing_support::Link;
using testing_support::SecondProcess;

std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

// The opens of the stations at work: their commits go through the redo log.
const OpenOptions kSynced = testing::opened_synced(true);

std::string note_for(const std::string& name) { return name + ":" + std::string(name.size() * 9, '*'); }

// Each file's bytes as they are now.
std::map<std::string, std::string> read_files(const std::vector<std::string>& files) {
  std::map<std::string, std::string> out;
  for (const auto& f : files) out[f] = testing::read_file(f);
  return out;
}

// NAME (tagged) and NOTE (memo) in `records` records named R1, R2, ...
void make_table(const std::string& path, int records) {
  ASSERT_TRUE(create_table(path, {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok());
  for (int i = 1; i <= records; ++i) {
    std::string name = "R" + std::to_string(i);
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("NAME", name).is_ok());
    ASSERT_TRUE(wa.value()->set("NOTE", Value(note_for(name))).is_ok());
  }
  ASSERT_TRUE(wa.value()->index_on("NAME", "NAME").is_ok());
  ASSERT_TRUE(wa.value()->close().is_ok());
}

// Every record's name and note (`notes`, where given, else the name's),
// and its key checked against it.
void expect_table(const std::string& path, const std::map<uint32_t, std::string>& names,
                  const std::map<uint32_t, std::string>& notes = {}, const OpenOptions& options = kSynced) {
  auto wa = WorkArea::open(path, options);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  auto count = t.record_count();
  ASSERT_TRUE(count.is_ok());
  EXPECT_EQ(count.value(), names.size());
  for (const auto& [r, name] : names) {
    ASSERT_TRUE(t.go_to(r).is_ok());
    std::string got = t.get_char("NAME");
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, name) << "record " << r;
    auto note = t.get("NOTE");
    ASSERT_TRUE(note.is_ok());
    auto n = notes.find(r);
    EXPECT_EQ(note.value().as_char(), n != notes.end() ? n->second : note_for(name)) << "record " << r;
  }
  ASSERT_TRUE(t.close().is_ok());
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  int code = 0;
  std::string out = testing::run_capture(xbtool() + " check " + path + " 2>&1", &code);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << out;
}

// A record appended, named `name` (its note with it), one commit.
bool append_record(WorkArea& t, const std::string& name) {
  return t.append_blank().is_ok() && t.set_char("NAME", name).is_ok() && t.set("NOTE", Value(note_for(name))).is_ok() &&
         t.unlock_all().is_ok();
}

// Record `r` named `name` (its note with it), one commit.
bool rename_record(WorkArea& t, uint32_t r, const std::string& name) {
  return t.go_to(r).is_ok() && t.rlock().is_ok() && t.set_char("NAME", name).is_ok() &&
         t.set("NOTE", Value(note_for(name))).is_ok() && t.unlock_all().is_ok();
}

class BootOverride {
 public:
  explicit BootOverride(const std::string& id) : real_(redo::boot_id()) { redo::set_boot_id_for_test(id); }
  ~BootOverride() { redo::set_boot_id_for_test(real_); }

 private:
  std::string real_;
};

// Each 512-byte block of `now` or of `synced` (the file at the last
// checkpoint), and either length: what a disk may hold after a power cut.
std::string lose_unsynced(const std::string& synced, const std::string& now, std::mt19937& rng) {
  std::string out = rng() % 2 ? synced : now;
  for (size_t b = 0; b < out.size(); b += 512) {
    const std::string& from = rng() % 2 ? synced : now;
    for (size_t i = b; i < std::min(out.size(), b + 512); ++i) out[i] = i < from.size() ? from[i] : '\0';
  }
  return out;
}

TEST(RedoLog, APowerCutLosesNoReturnedCommitAndKeepsNothingOfAFailedOne) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    std::string path = dir.file("T.DBF");
    ASSERT_NO_FATAL_FAILURE(make_table(path, 30));
    const std::vector<std::string> files = {path, dir.file("T.FPT"), dir.file("T.CDX")};
    std::map<std::string, std::string> at_checkpoint = read_files(files);
    std::map<uint32_t, std::string> names;
    for (uint32_t r = 1; r <= 30; ++r) names[r] = "R" + std::to_string(r);

    SecondProcess writer([&](Link& parent) {
      // Commits that return, then one whose log sync fails; the process
      // ends without a close (no checkpoint).
      std::mt19937 rng(seed);
      auto wa = WorkArea::open(path, kSynced);
      if (!wa.is_ok()) ::_exit(2);
      WorkArea& t = *wa.value();
      for (int i = 0; i < 25; ++i) {
        std::string name = "N" + std::to_string(seed) + "_" + std::to_string(i);
        if (rng() % 2) {
          if (!t.append_blank().is_ok()) ::_exit(3);
        } else {
          if (!t.go_to(static_cast<uint32_t>(1 + rng() % 30)).is_ok() || !t.rlock().is_ok()) ::_exit(4);
        }
        if (!t.set_char("NAME", name).is_ok() || !t.set("NOTE", Value(note_for(name))).is_ok()) ::_exit(5);
        if (!t.unlock_all().is_ok()) ::_exit(6);
        if (!parent.send(std::to_string(t.recno()) + " " + name + "\n")) ::_exit(7);
      }
      FaultEnv faults;
      ScopedEnv use(faults);
      faults.fail(FaultEnv::Op::kSync, ".JNL", 1, EIO);
      if (!t.go_to(1).is_ok() || !t.rlock().is_ok()) ::_exit(8);
      if (!t.set_char("NAME", "LOST").is_ok() || !t.set("NOTE", Value(note_for("LOST"))).is_ok()) ::_exit(9);
      // Ends here, the table left open.
      ::_exit(t.unlock_all().is_ok() ? 10 : 0);
      return 0;
    });
    ASSERT_TRUE(writer.started());
    std::string log = writer.read_all();
    ASSERT_EQ(writer.wait(), 0);
    std::istringstream lines(log);
    uint32_t r;
    std::string name;
    while (lines >> r >> name) names[r] = name;

    // The index was synced with the mark of a live log before the log's
    // first batch was.
    at_checkpoint[dir.file("T.CDX")][24] = '\x52';
    std::mt19937 rng(seed * 7919);
    for (const auto& f : files) {
      testing::write_file(f, lose_unsynced(at_checkpoint[f], testing::read_file(f), rng));
    }
    BootOverride boot("a boot after the power cut");
    ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
    EXPECT_FALSE(
        journal_present(journal_path_for(dir.file("T.CDX")), testing::index_mark(dir.file("T.CDX")), kSynced.commits));
  }
}

// Equal but for the index's change counter (bytes 8..11), which a writer
// moves on at once for other processes' caches, whether its commit ends
// well or not, and its mark of a live log (byte 24), which a checkpoint
// clears.
bool same_but_counter(std::string a, std::string b) {
  if (a.size() >= 25 && b.size() >= 25) {
    a.replace(8, 4, "....");
    b.replace(8, 4, "....");
    a[24] = b[24] = '.';
  }
  return a == b;
}

class RedoLogFailure : public ::testing::TestWithParam<FaultEnv::Op> {};

TEST_P(RedoLogFailure, AFailedLogWriteOrSyncFailsTheCommitAndLeavesTheFiles) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, 20));
  const std::vector<std::string> files = {path, dir.file("T.FPT"), dir.file("T.CDX")};
  std::map<uint32_t, std::string> names;
  for (uint32_t r = 1; r <= 20; ++r) names[r] = "R" + std::to_string(r);
  std::map<std::string, std::string> initial = read_files(files);
  initial[dir.file("T.CDX")][24] = '\x52';  // synced before the log's first batch
  {
    auto wa = WorkArea::open(path, kSynced);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    // One commit first: the log has a batch, the failed one goes after it.
    ASSERT_TRUE(t.go_to(2).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.set_char("NAME", "SECOND").is_ok());
    ASSERT_TRUE(t.set("NOTE", Value(note_for("SECOND"))).is_ok());
    ASSERT_TRUE(t.unlock_all().is_ok());
    names[2] = "SECOND";
    std::map<std::string, std::string> before = read_files(files);
    ASSERT_TRUE(t.go_to(5).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.set_char("NAME", "CHANGED").is_ok());
    ASSERT_TRUE(t.set("NOTE", Value(note_for("CHANGED"))).is_ok());
    core::Status st;
    {
      FaultEnv faults;
      ScopedEnv use(faults);
      faults.fail(GetParam(), ".JNL", 1, EIO);
      st = t.commit();
      EXPECT_EQ(faults.injected(), 1);
    }
    EXPECT_FALSE(st.is_ok());
    for (const auto& f : files) EXPECT_TRUE(same_but_counter(testing::read_file(f), before[f])) << f;
    // The change is still the work area's: the next commits go where the
    // failed batch was (neither a replay after a power cut nor another
    // opener finds it), and a power cut after them keeps them.
    ASSERT_TRUE(t.unlock_all().is_ok());
    names[5] = "CHANGED";
    ASSERT_TRUE(t.go_to(6).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.set_char("NAME", "SIXTH").is_ok());
    ASSERT_TRUE(t.set("NOTE", Value(note_for("SIXTH"))).is_ok());
    ASSERT_TRUE(t.unlock_all().is_ok());
    names[6] = "SIXTH";
    std::mt19937 rng(5);
    for (const auto& f : files) testing::write_file(f, lose_unsynced(initial[f], testing::read_file(f), rng));
    BootOverride boot("a boot after the power cut");
    ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
  }
}

INSTANTIATE_TEST_SUITE_P(Ops, RedoLogFailure,
                         ::testing::Values(FaultEnv::Op::kWrite, FaultEnv::Op::kSync),
                         [](const ::testing::TestParamInfo<FaultEnv::Op>& i) {
                           return std::string(i.param == FaultEnv::Op::kWrite ? "Write" : "Sync");
                         });

// What the files held under each write of the log's last batch before its
// commit, by the batch's 'O' records: file name -> offset -> bytes, with
// the new bytes of each write ('P') beside them.
struct BatchBytes {
  struct Write {
    std::string file;
    uint64_t offset = 0;
    std::string bytes;
    bool old_given = false;
    std::string old;
  };
  std::vector<Write> writes;
};

BatchBytes last_batch(const std::string& dir, const std::string& log) {
  BatchBytes out;
  const std::string data = testing::read_file(log);
  const redo::Head h = redo::parse_head(data);
  if (!h.current()) return out;
  int lfd = ::open(log.c_str(), O_RDONLY);
  redo::Walk w;
  const bool walked = redo::walk(lfd, h.salt, redo::kFirstBatch, &w).is_ok();
  ::close(lfd);
  if (!walked || w.last == 0) return out;
  std::map<size_t, std::string> names;
  std::map<std::pair<std::string, uint64_t>, std::string> old;
  jcodec::Record r;
  for (size_t at = w.last; jcodec::read_record(jcodec::kSum, data, at, h.salt, &r) && r.kind != 'C'; at = r.next) {
    const std::string payload = data.substr(r.payload_at, r.payload_length);
    if (r.kind == 'F') names[r.number] = dir + "/" + payload.substr(8);
    if (r.kind == 'P') out.writes.push_back(BatchBytes::Write{names[r.number], r.offset, payload, false, ""});
    if (r.kind == 'O') old[{names[r.number], r.offset}] = payload;
  }
  for (auto& wr : out.writes) {
    auto it = old.find({wr.file, wr.offset});
    wr.old_given = it != old.end();
    if (wr.old_given) wr.old = it->second;
  }
  return out;
}

// A synced commit's batch holds, under each of its writes, the bytes the
// files held there when it ended (none past a file's end): a recovery in
// the same boot tells by them what another program wrote since the
// commit's writer died. The commit takes them from what it read under its
// locks where it can (the index's pages as its cache holds them, the
// table's count and end as its append read them), and they are the files'
// own all the same: after commits of its own, after another station's
// append moved the count and the index, after an edit.
TEST(RedoLog, ABatchHoldsTheBytesTheFilesHeldUnderItsWrites) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, 40));
  std::string cdx = dir.file("T.CDX");
  const std::vector<std::string> files = {path, dir.file("T.FPT"), cdx};
  auto wa = WorkArea::open(path, kSynced);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  auto append = [](WorkArea& area, const std::string& name) {
    return area.append_blank().is_ok() && area.set_char("NAME", name).is_ok() &&
           area.set("NOTE", Value(note_for(name))).is_ok() && area.unlock_all().is_ok();
  };
  struct Step {
    const char* what;
    std::function<bool()> run;
  };
  const std::vector<Step> steps = {
      {"the first append", [&] { return append(t, "NEW41"); }},
      {"an append after its own", [&] { return append(t, "NEW42"); }},
      {"an edit", [&] { return rename_record(t, 7, "NEW7"); }},
      {"an append after its own edit", [&] { return append(t, "NEW43"); }},
      {"an append after another station's", [&] {
         auto other = WorkArea::open(path, kSynced);
         if (!other.is_ok() || !append(*other.value(), "OTHER44") || !other.value()->close().is_ok()) return false;
         for (const auto& f : files) testing::write_file(f + ".before", testing::read_file(f));
         return append(t, "NEW45");
       }},
      {"an edit after its own append", [&] { return rename_record(t, 3, "NEW3"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& f : files) testing::write_file(f + ".before", testing::read_file(f));
    ASSERT_TRUE(step.run());
    BatchBytes b = last_batch(dir.path(), journal_path_for(cdx));
    ASSERT_FALSE(b.writes.empty());
    for (const auto& wr : b.writes) {
      const std::string before = testing::read_file(wr.file + ".before");
      const std::string held =
          wr.offset < before.size() ? before.substr(static_cast<size_t>(wr.offset), wr.bytes.size()) : std::string();
      EXPECT_EQ(wr.old_given, !held.empty()) << wr.file << " at " << wr.offset;
      EXPECT_EQ(wr.old, held) << wr.file << " at " << wr.offset;
    }
  }
  ASSERT_TRUE(t.close().is_ok());
}

// A writer dies while it writes its batch into the files (the batch is
// synced and not marked applied, the files as before the commit): a process beside
// it leaves the log while it holds the index lock; once it is gone, the
// next opener writes the batch again.
TEST(RedoLog, ALiveWritersBatchIsLeftAndADeadOnesIsWrittenAgain) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, 40));
  std::string cdx = dir.file("T.CDX");
  std::string jpath = journal_path_for(cdx);
  const std::vector<std::string> files = {path, dir.file("T.FPT"), cdx};
  std::map<std::string, std::string> before = read_files(files);
  SecondProcess writer([&](Link& parent) {
    auto wa = WorkArea::open(path, kSynced);
    if (!wa.is_ok()) ::_exit(2);
    WorkArea& t = *wa.value();
    if (!append_record(t, "NEW41")) ::_exit(3);
    if (!t.go_to(7).is_ok() || !t.rlock().is_ok() || !t.set_char("NAME", "NEW7").is_ok() ||
        !t.set("NOTE", Value(note_for("NEW7"))).is_ok() || !t.unlock_all().is_ok()) {
      ::_exit(4);
    }
    for (const auto& f : files) testing::write_file(f + ".after", testing::read_file(f));
    // Back to the state before the last commit's batch reached the files.
    int fd = ::open(cdx.c_str(), O_RDWR);
    if (!lock_range_wait(fd, lock_offsets::kIndex, 1, LockMode::kExclusive).is_ok()) ::_exit(5);
    // The last batch not marked applied.
    auto h = redo::parse_head(testing::read_file(jpath));
    int lfd = ::open(jpath.c_str(), O_RDWR);
    redo::Walk w;
    if (!redo::walk(lfd, h.salt, redo::kFirstBatch, &w).is_ok() || w.last == 0 || !w.settled) ::_exit(6);
    const std::string unfilled(redo::kSlot, '\0');
    if (::pwrite(lfd, unfilled.data(), unfilled.size(), static_cast<off_t>(w.end - redo::kSlot)) !=
        static_cast<ssize_t>(unfilled.size())) {
      ::_exit(6);
    }
    // Record 7 as it was: part of the batch's writes never made it.
    std::string half = testing::read_file(path + ".after");
    const std::string& old = before[path];
    auto le16 = [&](size_t at) {
      return static_cast<size_t>(static_cast<unsigned char>(old[at])) |
             (static_cast<size_t>(static_cast<unsigned char>(old[at + 1])) << 8);
    };
    size_t record7 = le16(8) + 6 * le16(10);
    half.replace(record7, le16(10), old.substr(record7, le16(10)));
    testing::write_file(path, half);
    if (!parent.signal()) ::_exit(7);
    // Stays alive, holding the index lock, until it is killed.
    ::pause();
    return 0;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(writer.await());
  std::string half = testing::read_file(path);
  ASSERT_NE(half, testing::read_file(path + ".after"));
  ASSERT_TRUE(recover_index_journal(cdx, kSynced.commits).is_ok());
  EXPECT_TRUE(journal_present(jpath, testing::index_mark(cdx), kSynced.commits));
  EXPECT_EQ(testing::read_file(path), half);
  (void)writer.kill();
  std::map<uint32_t, std::string> names;
  for (uint32_t r = 1; r <= 40; ++r) names[r] = "R" + std::to_string(r);
  names[41] = "NEW41";
  names[7] = "NEW7";
  ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
  for (const auto& f : files) {
    EXPECT_TRUE(same_but_counter(testing::read_file(f), testing::read_file(f + ".after"))) << f;
  }
  // The replay moved the counter past the one its writer left: nothing
  // read before it is trusted.
  auto counter = [](const std::string& f) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[8 + static_cast<size_t>(i)]);
    return v;
  };
  EXPECT_EQ(counter(testing::read_file(cdx)), counter(testing::read_file(cdx + ".after")) + 1);
}

// Writers in two processes take turns. The first one's next commit finds
// the other's batches after the place where its own ended (the second
// left the last one unsettled: killed before it marked it applied, its
// change not in the table), settles it, and goes after them. The files as
// they stand hold every commit; so does a replay after a power cut.
TEST(RedoLog, AWriterFindsTheBatchesOfAnotherProcessAfterItsOwn) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_NO_FATAL_FAILURE(make_table(path, 20));
  std::string cdx = dir.file("T.CDX");
  std::string jpath = journal_path_for(cdx);
  const std::vector<std::string> files = {path, dir.file("T.FPT"), cdx};
  std::map<std::string, std::string> at_checkpoint = read_files(files);
  SecondProcess first([&](Link& parent) {
    auto wa = WorkArea::open(path, kSynced);
    if (!wa.is_ok() || !rename_record(*wa.value(), 1, "FIRST1")) ::_exit(2);
    if (!parent.signal() || !parent.await()) ::_exit(3);
    if (!rename_record(*wa.value(), 2, "FIRST2")) ::_exit(4);
    ::_exit(0);  // no close: the log stays
    return 0;
  });
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.await());
  SecondProcess second([&](Link&) {
    auto wa = WorkArea::open(path, kSynced);
    if (!wa.is_ok() || !rename_record(*wa.value(), 3, "SECOND3")) ::_exit(2);
    std::string table = testing::read_file(path);
    if (!rename_record(*wa.value(), 4, "SECOND4")) ::_exit(3);
    // Its last batch as a writer killed before the slot was filled and
    // before the record reached the table leaves it.
    int lfd = ::open(jpath.c_str(), O_RDWR);
    redo::Walk w;
    auto h = redo::parse_head(testing::read_file(jpath));
    if (!redo::walk(lfd, h.salt, redo::kFirstBatch, &w).is_ok() || !w.settled) ::_exit(4);
    const std::string unfilled(redo::kSlot, '\0');
    if (::pwrite(lfd, unfilled.data(), unfilled.size(), static_cast<off_t>(w.end - redo::kSlot)) !=
        static_cast<ssize_t>(unfilled.size())) {
      ::_exit(5);
    }
    testing::write_file(path, table);
    ::_exit(0);
    return 0;
  });
  ASSERT_EQ(second.wait(), 0);
  ASSERT_TRUE(first.signal());
  ASSERT_EQ(first.wait(), 0);

  std::map<uint32_t, std::string> names;
  for (uint32_t r = 1; r <= 20; ++r) names[r] = "R" + std::to_string(r);
  names[1] = "FIRST1";
  names[2] = "FIRST2";
  names[3] = "SECOND3";
  names[4] = "SECOND4";
  {
    // The files as they stand (a copy, the log left out).
    ScratchDir now;
    for (const auto& f : files) {
      testing::write_file(now.file(std::filesystem::path(f).filename().string()), testing::read_file(f));
    }
    ASSERT_NO_FATAL_FAILURE(expect_table(now.file("T.DBF"), names));
  }
  at_checkpoint[cdx][24] = '\x52';
  std::mt19937 rng(17);
  for (const auto& f : files) testing::write_file(f, lose_unsynced(at_checkpoint[f], testing::read_file(f), rng));
  BootOverride boot("a boot after the power cut");
  ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
  EXPECT_FALSE(journal_present(jpath, testing::index_mark(cdx), kSynced.commits));
}

// What each file held at its last sync: all a disk keeps of it after a
// power cut, at worst.
class SyncTap : public FaultEnv {
 public:
  explicit SyncTap(const std::vector<std::string>& files) : synced_(read_files(files)) {}
  int sync(int fd, bool data_only) override {
    int r = FaultEnv::sync(fd, data_only);
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (r == 0 && n > 0) synced_[std::string(buf, static_cast<size_t>(n))] = testing::read_file(std::string(buf, n));
    return r;
  }
  // Every file as it was at its last sync.
  void cut_power() const {
    for (const auto& [f, bytes] : synced_) testing::write_file(f, bytes);
  }

 private:
  std::map<std::string, std::string> synced_;
};

bool set_name(WorkArea& t, uint32_t r, const std::string& name) {
  return t.go_to(r).is_ok() && t.rlock().is_ok() && t.set_char("NAME", name).is_ok() && t.unlock_all().is_ok();
}

// A checkpoint empties the log only once every file a batch of it names
// is synced: those of the checkpointing station's own batches, and one
// that only another station's batch changed (here the memo). A power cut
// right after it then loses none of the commits. A checkpoint that fails
// (the table's sync) fails no commit, already durable and in the files: the
// log stays whole and a later commit checkpoints it.
TEST(RedoLog, ACheckpointSyncsEveryFileABatchOfItsRoundNamed) {
  struct Case {
    const char* what;
    bool other_station;
    bool failed_sync;
  };
  for (const Case& c : {Case{"its own batches only", false, false},
                        Case{"with another station's batch", true, false},
                        Case{"its first sync of the table failing", false, true}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir.file("T.DBF");
    ASSERT_NO_FATAL_FAILURE(make_table(path, 20));
    std::string cdx = dir.file("T.CDX");
    std::string jpath = journal_path_for(cdx);
    // A checkpoint within a few commits.
    OpenOptions small = kSynced;
    small.commits.checkpoint_bytes = 8 * 1024;
    std::map<uint32_t, std::string> names;
    for (uint32_t r = 1; r <= 20; ++r) names[r] = "R" + std::to_string(r);
    // The station that checkpoints: name-only commits (the memo untouched)
    // until one of them empties the log, then its power is cut.
    SecondProcess a([&](Link& parent) {
      SyncTap tap({path, dir.file("T.FPT"), cdx});
      ScopedEnv use(tap);
      if (c.failed_sync) tap.fail(FaultEnv::Op::kSync, "T.DBF", 1, EIO);
      auto wa = WorkArea::open(path, small);
      if (!wa.is_ok() || !set_name(*wa.value(), 1, "A1")) ::_exit(2);
      if (!parent.signal() || !parent.await()) ::_exit(3);
      bool checkpointed = false;
      uint32_t commits = 0;
      for (; commits < 200 && !checkpointed; ++commits) {
        if (!set_name(*wa.value(), 3 + commits % 18, "A" + std::to_string(commits))) ::_exit(4);
        checkpointed = testing::read_file(jpath).substr(0, 8) == std::string(8, '\0');
      }
      if (!checkpointed || testing::index_mark(cdx) != 0 || tap.injected() != (c.failed_sync ? 1 : 0)) ::_exit(5);
      testing::write_file(dir.file("commits"), std::to_string(commits));
      tap.cut_power();
      ::_exit(0);
      return 0;
    });
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(a.await());
    if (c.other_station) {
      // Its batch goes into the round A started, and changes the memo.
      SecondProcess b([&](Link&) {
        auto wa = WorkArea::open(path, small);
        if (!wa.is_ok()) ::_exit(2);
        WorkArea& t = *wa.value();
        if (!t.go_to(2).is_ok() || !t.rlock().is_ok() || !t.set_char("NAME", "B2").is_ok() ||
            !t.set("NOTE", Value(note_for("B2"))).is_ok() || !t.unlock_all().is_ok()) {
          ::_exit(3);
        }
        ::_exit(0);  // no close: its close would checkpoint the log itself
        return 0;
      });
      ASSERT_EQ(b.wait(), 0);
    }
    ASSERT_TRUE(a.signal());
    ASSERT_EQ(a.wait(), 0);
    // A's names leave the notes as they were.
    std::map<uint32_t, std::string> notes;
    for (uint32_t r = 1; r <= 20; ++r) notes[r] = note_for("R" + std::to_string(r));
    names[1] = "A1";
    if (c.other_station) {
      names[2] = "B2";
      notes[2] = note_for("B2");
    }
    const uint32_t commits = static_cast<uint32_t>(std::stoul(testing::read_file(dir.file("commits"))));
    for (uint32_t i = 0; i < commits; ++i) names[3 + i % 18] = "A" + std::to_string(i);
    BootOverride boot("a boot after the power cut");
    ASSERT_NO_FATAL_FAILURE(expect_table(path, names, notes, small));
  }
}

// A log the build before left (its earlier version, checked with FNV-1a)
// is recovered as one of this build's: its unsettled last batch in the
// same boot, every batch after a power cut. It is then checkpointed, so
// the next commit starts a log of this version. A log whose batches were
// sealed with the other version's checksum has none that count.
TEST(RedoLog, ALogOfTheVersionBeforeIsRecoveredThenStartedAfresh) {
  const struct {
    const char* what;
    bool power_cut;
    bool old_batches;
  } cases[] = {
      {"same boot", false, true},
      {"after a power cut", true, true},
      {"the earlier header over batches of this version", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir.file("T.DBF");
    ASSERT_NO_FATAL_FAILURE(make_table(path, 20));
    std::string cdx = dir.file("T.CDX");
    std::string jpath = journal_path_for(cdx);
    const std::vector<std::string> files = {path, dir.file("T.FPT"), cdx};
    std::map<std::string, std::string> at_checkpoint = read_files(files);
    std::string table_before_last;
    SecondProcess writer([&](Link& parent) {
      auto wa = WorkArea::open(path, kSynced);
      if (!wa.is_ok() || !rename_record(*wa.value(), 1, "OLD1") || !rename_record(*wa.value(), 2, "OLD2")) ::_exit(2);
      if (!parent.send(testing::read_file(path))) ::_exit(3);
      if (!rename_record(*wa.value(), 3, "OLD3")) ::_exit(4);
      ::_exit(0);  // no close: the log stays
      return 0;
    });
    ASSERT_TRUE(writer.started());
    table_before_last = writer.read_all();
    ASSERT_EQ(writer.wait(), 0);
    std::string log = testing::read_file(jpath);
    ASSERT_EQ(log.substr(0, 8), "KVREDO04");
    // Its last batch as a writer killed before it reached the table and
    // before its slot was filled.
    redo::Walk w;
    {
      int lfd = ::open(jpath.c_str(), O_RDONLY);
      ASSERT_TRUE(redo::walk(lfd, redo::parse_head(log).salt, redo::kFirstBatch, &w).is_ok());
      ::close(lfd);
    }
    ASSERT_TRUE(w.settled && w.last != 0);
    log.replace(w.end - redo::kSlot, redo::kSlot, std::string(redo::kSlot, '\0'));
    testing::write_file(path, table_before_last);
    testing::write_file(jpath, testing::as_old_log(log, c.old_batches));
    ASSERT_TRUE(redo::parse_head(testing::read_file(jpath)).valid);

    std::map<uint32_t, std::string> names;
    for (uint32_t r = 1; r <= 20; ++r) names[r] = "R" + std::to_string(r);
    names[1] = "OLD1";
    names[2] = "OLD2";
    names[3] = "OLD3";
    if (!c.old_batches) {
      bool replayed = true;
      ASSERT_TRUE(redo::recover(jpath, false, kSynced.commits.checkpoint_bytes, &replayed).is_ok());
      EXPECT_FALSE(replayed);
      EXPECT_FALSE(journal_present(jpath, ::xbase::cdx::kCommitMark, kSynced.commits));
      EXPECT_EQ(testing::read_file(path), table_before_last);
      continue;
    }
    std::unique_ptr<BootOverride> boot;
    if (c.power_cut) {
      at_checkpoint[cdx][24] = '\x52';
      std::mt19937 rng(23);
      for (const auto& f : files) testing::write_file(f, lose_unsynced(at_checkpoint[f], testing::read_file(f), rng));
      boot = std::make_unique<BootOverride>("a boot after the power cut");
    }
    ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
    EXPECT_FALSE(journal_present(jpath, ::xbase::cdx::kCommitMark, kSynced.commits));

    auto wa = WorkArea::open(path, kSynced);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    ASSERT_TRUE(rename_record(*wa.value(), 4, "NEW4"));
    redo::Head head = redo::parse_head(testing::read_file(jpath));
    EXPECT_TRUE(head.valid && head.sum == jcodec::kSum);
    EXPECT_EQ(testing::read_file(jpath).substr(0, 8), "KVREDO04");
    ASSERT_TRUE(wa.value()->close().is_ok());
    names[4] = "NEW4";
    ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
  }
}

// A dead writer had written part of its last batch into the files (record
// 7 renamed, half of what it changed of the index) when a byte of the
// synced log is damaged (a bad disk, a copy of a live office): the batch
// can be neither finished nor undone, and the recovery says so, marks the
// index damaged and leaves it for a rebuild, after which xbtool check finds
// the table whole. A damaged batch before it, marked applied, is stepped
// over and the last one finished; a batch whose writer died writing it,
// nothing of it in the files, is dropped without a word, damaged or not;
// an undamaged one is finished.
TEST(RedoLog, ABatchTheFilesHoldInPartWhoseLogIsDamagedIsToldAndTheIndexLeftForARebuild) {
  struct Case {
    const char* name;
    bool half_in;  // the writer died while it wrote the batch into the files
    bool torn;     // the writer died while it wrote the batch into the log
    int damage;    // where a byte is spoilt, from the batch's start (<0: from its end); 0: none
    bool earlier;  // the byte is the batch's before it (marked applied)
  };
  const Case cases[] = {
      {"a byte of its new bytes", true, false, 600, false},
      {"its first record", true, false, 1, false},
      {"its end", true, false, -5, false},
      {"nothing damaged", true, false, 0, false},
      {"the batch before it, applied", true, false, 600, true},
      {"nothing of it in the files, damaged", false, false, 600, false},
      {"its writer died writing it", false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX"), jpath = journal_path_for(cdx);
    ASSERT_NO_FATAL_FAILURE(make_table(path, 40));
    const std::vector<std::string> files = {path, dir.file("T.FPT"), cdx};
    // A station appends record 41, renames record 7 and is gone without
    // closing the table: its two batches stay in the log.
    SecondProcess writer([&](Link&) {
      auto wa = WorkArea::open(path, kSynced);
      if (!wa.is_ok()) ::_exit(2);
      WorkArea& t = *wa.value();
      if (!append_record(t, "A41")) ::_exit(3);
      for (const auto& f : files) testing::write_file(f + ".mid", testing::read_file(f));
      if (!rename_record(t, 7, "NEW7")) ::_exit(4);
      ::_exit(0);  // the table left open
      return 0;
    });
    ASSERT_EQ(writer.wait(), 0);
    std::map<std::string, std::string> mid, after = read_files(files);
    for (const auto& f : files) mid[f] = testing::read_file(f + ".mid");
    ASSERT_NE(after.at(cdx), mid.at(cdx));
    std::string log = testing::read_file(jpath);
    const auto head = redo::parse_head(log);
    ASSERT_TRUE(head.valid);
    redo::Walk w;
    {
      int lfd = ::open(jpath.c_str(), O_RDONLY);
      ASSERT_TRUE(redo::walk(lfd, head.salt, redo::kFirstBatch, &w).is_ok());
      ::close(lfd);
    }
    ASSERT_GT(w.last, redo::kFirstBatch);
    const size_t start = w.last, end = w.end - redo::kSlot;  // the last batch, without its slot
    // Not marked applied: its writer died before.
    log.replace(end, redo::kSlot, std::string(redo::kSlot, '\0'));
    if (c.torn) log.resize(start + (end - start) / 2);
    if (c.damage != 0) {
      const size_t from = c.earlier ? size_t(redo::kFirstBatch) : start;
      log[c.damage > 0 ? from + size_t(c.damage) : end - size_t(-c.damage)] ^= 0x5A;
    }
    testing::write_file(jpath, log);
    // The files as the death left them: the table's part in, the first
    // half of what the batch changed of the index.
    for (const auto& f : files) testing::write_file(f, c.half_in ? after.at(f) : mid.at(f));
    if (c.half_in) {
      std::string index = after.at(cdx);
      const std::string& old = mid.at(cdx);
      std::vector<size_t> changed;
      for (size_t i = 12; i < std::min(index.size(), old.size()); ++i) {
        if (index[i] != old[i]) changed.push_back(i);
      }
      ASSERT_GE(changed.size(), 2u);
      for (size_t k = changed.size() / 2; k < changed.size(); ++k) index[changed[k]] = old[changed[k]];
      testing::write_file(cdx, index);
    }
    const core::Status recovered = recover_index_journal(cdx, kSynced.commits);
    const bool told = c.half_in && c.damage != 0 && !c.earlier;
    if (told) {
      EXPECT_EQ(recovered.code(), core::Status::Code::kCorruption) << recovered.to_string();
      EXPECT_NE(recovered.message().find("built anew"), std::string::npos) << recovered.to_string();
      EXPECT_EQ(testing::index_mark(cdx), cdx::kDamagedMark);
      auto refused = WorkArea::open(path, kSynced);
      EXPECT_EQ(refused.status().code(), core::Status::Code::kCorruption);
      // Made anew, the index checks whole with the table as it stands.
      EXPECT_TRUE(WorkArea::rebuild_index(path, kSynced).is_ok());
      int code = 0;
      const std::string out = testing::run_capture(xbtool() + " check " + path + " 2>&1", &code);
      EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << out;
      continue;
    }
    ASSERT_TRUE(recovered) << recovered.to_string();
    std::map<uint32_t, std::string> names;
    for (uint32_t r = 1; r <= 40; ++r) names[r] = "R" + std::to_string(r);
    names[41] = "A41";
    if (c.half_in) names[7] = "NEW7";
    ASSERT_NO_FATAL_FAILURE(expect_table(path, names));
  }
}

}  // namespace
}  // namespace xbase
