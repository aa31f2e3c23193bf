// Work areas over compound indexes: orders, seeks, scopes, key counts,
// key maintenance, unique and FOR tags, zap, temporary indexes, and an
// index change seen by another process.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "core/codepage.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

core::Decimal dec(int64_t v) { return core::Decimal::from_int(v); }
std::string cp852(const char* utf8) { return core::from_utf8(utf8, core::CodePage::kCp852); }

OpenOptions exclusive() {
  OpenOptions o;
  o.exclusive = true;
  return o;
}

TEST(WorkAreaIndex, HarbourIndexReads) {
  OpenOptions opt;
  opt.read_only = true;
  auto wa = WorkArea::open(testing::fixture("harbour-dbfcdx/rej.dbf"), opt);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  ASSERT_EQ(t.order_count(), 7);
  EXPECT_EQ(t.order(), 1);
  ASSERT_TRUE(t.set_order("nazwa").is_ok());
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.get_char("NAZWA").substr(0, 4), "Adam");
  EXPECT_EQ(t.key_count().value(), 2999u);  // record 5 is deleted

  // Record 5 ("Ęta    5") is deleted: a seek of its key misses.
  auto hit = t.seek(Value(cp852("ĘTA    5")));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  EXPECT_TRUE(t.eof());
  hit = t.seek(Value(cp852("ĘTA   15")));
  ASSERT_TRUE(hit.is_ok() && hit.value());
  EXPECT_EQ(t.recno(), 15u);

  // Scopes: both bounds on one prefix; they do not move the pointer.
  auto old = t.set_scope_top(Value(cp852("ĘTA")));
  ASSERT_TRUE(old.is_ok());
  EXPECT_TRUE(old->is_nil());
  ASSERT_TRUE(t.set_scope_bottom(Value(cp852("ĘTA"))).is_ok());
  EXPECT_EQ(t.recno(), 15u);
  EXPECT_EQ(t.key_count().value(), 299u);
  EXPECT_EQ(t.recno(), 15u);
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(core::to_utf8(t.get_char("NAZWA").substr(0, 3), core::CodePage::kCp852), "Ęta");
  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(core::to_utf8(t.get_char("NAZWA").substr(0, 3), core::CodePage::kCp852), "Ęta");
  ASSERT_TRUE(t.skip(1).is_ok());
  EXPECT_TRUE(t.eof());
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_EQ(core::to_utf8(t.get_char("NAZWA").substr(0, 3), core::CodePage::kCp852), "Ęta");
  // Scopes belong to their order.
  ASSERT_TRUE(t.set_order("KWOTA").is_ok());
  EXPECT_EQ(t.key_count().value(), 2999u);
  ASSERT_TRUE(t.set_order("NAZWA").is_ok());
  EXPECT_EQ(t.key_count().value(), 299u);
  old = t.set_scope_top(Value());
  ASSERT_TRUE(old.is_ok());
  EXPECT_EQ(*old, Value(cp852("ĘTA")));
  t.clear_scopes();

  // Descending numeric order, and CMXSEEKLAST on a miss leaves EOF.
  ASSERT_TRUE(t.set_order("NRDESC").is_ok());
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.get_decimal("NR"), dec(3000));
  hit = t.seek(Value(dec(5)));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  hit = t.seek(Value(dec(6)));
  ASSERT_TRUE(hit.is_ok() && hit.value());
  EXPECT_EQ(t.recno(), 6u);
  ASSERT_TRUE(t.set_order("DATANR").is_ok());
  hit = t.seek_last(Value("1999"));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.get_decimal("NR"), dec(0));
  // FOR tag: only records with OK true.
  ASSERT_TRUE(t.set_order("PARZ").is_ok());
  uint64_t with_ok = t.key_count().value();
  ASSERT_TRUE(t.set_order(0).is_ok());
  uint64_t counted = 0;
  ASSERT_TRUE(t.go_top().is_ok());
  while (!t.eof()) {
    if (t.get_logical("OK")) ++counted;
    ASSERT_TRUE(t.skip().is_ok());
  }
  EXPECT_EQ(with_ok, counted);
}

// The register's shape: period key + LP.
struct Register {
  ScratchDir dir;
  std::string path = dir.file("ZAZIDOV.DBF");
  std::unique_ptr<WorkArea> area;

  void build() {
    ASSERT_TRUE(create_table(path, {{"PRZEDS", 'C', 4, 0},
                                    {"MC", 'C', 6, 0},
                                    {"LP", 'N', 5, 0},
                                    {"STATUS_POZ", 'C', 1, 0}})
                    .is_ok());
    auto wa = WorkArea::open(path, exclusive());
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    // Months 202401 and 202402 of firm "AB  ", LP 1..3 each, appended out of
    // order; one deleted entry in 202401.
    const char* months[] = {"202402", "202401"};
    for (const char* m : months) {
      for (int lp = 3; lp >= 1; --lp) {
        ASSERT_TRUE(t.append_blank().is_ok());
        ASSERT_TRUE(t.set_char("PRZEDS", "AB").is_ok());
        ASSERT_TRUE(t.set_char("MC", m).is_ok());
        ASSERT_TRUE(t.set_decimal("LP", dec(lp)).is_ok());
      }
    }
    ASSERT_TRUE(t.index_on("KLUCZ", "PRZEDS + MC + STR(LP, 5)").is_ok());
    ASSERT_TRUE(t.index_on("ROK", "LEFT(MC, 4)", "STATUS_POZ # 'x'", false, true).is_ok());
    ASSERT_TRUE(t.index_on("UNI", "MC", "", true).is_ok());
    ASSERT_TRUE(t.close().is_ok());
    reopen();
    // LP 2 of 202401 is record 5.
    ASSERT_TRUE(area->go_to(5).is_ok());
    ASSERT_TRUE(area->rlock().is_ok());
    ASSERT_TRUE(area->delete_record().is_ok());
    ASSERT_TRUE(area->unlock_all().is_ok());
  }
  void reopen() {
    area.reset();
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    area = std::move(wa.value());
  }
  std::vector<int64_t> walk() {
    std::vector<int64_t> lps;
    EXPECT_TRUE(area->go_top().is_ok());
    while (!area->eof()) {
      lps.push_back(area->get_decimal("LP").to_int64() +
                    100 * (area->get_char("MC") == "202402" ? 1 : 0));
      EXPECT_TRUE(area->skip().is_ok());
    }
    return lps;
  }
};

TEST(WorkAreaIndex, OrderScopeAndSkip) {
  Register r;
  r.build();
  WorkArea& t = *r.area;
  EXPECT_EQ(t.order_name(), "KLUCZ");
  EXPECT_TRUE(std::filesystem::exists(r.dir.file("ZAZIDOV.CDX")));
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{1, 3, 101, 102, 103}));
  ASSERT_TRUE(t.set_scope_top(Value("AB  202401")).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value("AB  202401")).is_ok());
  EXPECT_EQ(t.key_count().value(), 2u);
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{1, 3}));
  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(t.get_decimal("LP"), dec(3));
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_EQ(t.get_decimal("LP"), dec(1));
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.get_decimal("LP"), dec(1));
  // The deleted LP 2 is invisible to an exact seek inside the scope.
  auto hit = t.seek(Value("AB  202401    2"));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  hit = t.seek(Value("AB  202401    2"), SeekMode::kSoft);
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  EXPECT_EQ(t.get_decimal("LP"), dec(3));
  // Last of a prefix, and the scope of the next month.
  t.clear_scopes();
  hit = t.seek_last(Value("AB  202402"));
  ASSERT_TRUE(hit.is_ok() && hit.value());
  EXPECT_EQ(t.get_decimal("LP"), dec(3));
  hit = t.seek_last(Value("AB  202403"));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.get_decimal("LP"), dec(0));
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_EQ(t.get_decimal("LP"), dec(3));
  EXPECT_EQ(t.get_char("MC"), "202402");
  // Unique tag: one record per month, the first stored.
  ASSERT_TRUE(t.set_order("UNI").is_ok());
  EXPECT_EQ(t.key_count().value(), 2u);
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.recno(), 4u);
  // Descending tag with a FOR condition.
  ASSERT_TRUE(t.set_order("rok").is_ok());
  EXPECT_EQ(t.key_count().value(), 5u);
  EXPECT_EQ(t.order_info(2)->for_expr, "STATUS_POZ # 'x'");
  EXPECT_TRUE(t.order_info(2)->descending);
  EXPECT_EQ(t.set_order("NONE").code(), core::Status::Code::kNotFound);
}

TEST(WorkAreaIndex, CommitMaintainsEveryTag) {
  Register r;
  r.build();
  WorkArea& t = *r.area;
  // Move LP 1 of 202401 (record 6) to 202402 as LP 4 and out of ROK's FOR.
  ASSERT_TRUE(t.go_to(6).is_ok());
  ASSERT_TRUE(t.rlock().is_ok());
  ASSERT_TRUE(t.set_char("MC", "202402").is_ok());
  ASSERT_TRUE(t.set_decimal("LP", dec(4)).is_ok());
  ASSERT_TRUE(t.set_char("STATUS_POZ", "x").is_ok());
  ASSERT_TRUE(t.unlock_all().is_ok());
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{3, 101, 102, 103, 104}));
  ASSERT_TRUE(t.set_order("ROK").is_ok());
  EXPECT_EQ(t.key_count().value(), 4u);
  // An appended blank record is keyed by the next move; its key follows its
  // edits.
  ASSERT_TRUE(t.set_order("KLUCZ").is_ok());
  ASSERT_TRUE(t.append_blank().is_ok());
  EXPECT_EQ(t.recno(), 7u);
  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.recno(), 7u);  // blank key sorts first
  ASSERT_TRUE(t.go_to(7).is_ok());
  ASSERT_TRUE(t.set_char("PRZEDS", "AB").is_ok());
  ASSERT_TRUE(t.set_char("MC", "202401").is_ok());
  ASSERT_TRUE(t.set_decimal("LP", dec(9)).is_ok());
  ASSERT_TRUE(t.skip(1).is_ok());  // commits, then moves from the new place
  EXPECT_EQ(t.get_char("MC"), "202402");
  EXPECT_EQ(t.get_decimal("LP"), dec(1));
  ASSERT_TRUE(t.unlock_all().is_ok());
  r.reopen();
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{3, 9, 101, 102, 103, 104}));
}

TEST(WorkAreaIndex, ZapKeepsEmptyTags) {
  Register r;
  r.build();
  EXPECT_EQ(r.area->zap().code(), core::Status::Code::kInvalid);  // shared
  r.area.reset();
  auto wa = WorkArea::open(r.path, exclusive());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.zap().is_ok());
  EXPECT_EQ(t.record_count().value(), 0u);
  EXPECT_EQ(t.order_count(), 3);
  EXPECT_EQ(t.key_count().value(), 0u);
  ASSERT_TRUE(t.append_blank().is_ok());
  ASSERT_TRUE(t.set_char("MC", "202405").is_ok());
  ASSERT_TRUE(t.commit().is_ok());
  auto hit = t.seek(Value("    202405"));
  ASSERT_TRUE(hit.is_ok() && hit.value());
  EXPECT_EQ(t.recno(), 1u);
}

TEST(WorkAreaIndex, TemporaryIndexOverTheScope) {
  Register r;
  r.build();
  WorkArea& t = *r.area;
  ASSERT_TRUE(t.set_scope_top(Value("AB  202402")).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value("AB  202402")).is_ok());
  std::string file = r.dir.file("procp");
  std::vector<uint64_t> progress;
  // Key: LP descending as text, so the order is 3, 2, 1.
  auto key = [](WorkArea& a) -> core::Result<std::string> {
    return std::to_string(9 - a.get_decimal("LP").to_int64());
  };
  ASSERT_TRUE(t.create_temp_index(file, key, 3,
                                  [&](uint64_t done) {
                                    progress.push_back(done);
                                    return true;
                                  },
                                  2)
                  .is_ok());
  EXPECT_TRUE(std::filesystem::exists(file + ".cdx"));
  EXPECT_EQ(progress, (std::vector<uint64_t>{2}));
  EXPECT_TRUE(t.has_temp_index());
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{103, 102, 101}));
  // Rewriting a field outside the temporary key keeps the walk's order.
  ASSERT_TRUE(t.flock().is_ok());
  ASSERT_TRUE(t.go_top().is_ok());
  int64_t n = 50;
  while (!t.eof()) {
    ASSERT_TRUE(t.set_char("STATUS_POZ", "s").is_ok());
    ASSERT_TRUE(t.skip().is_ok());
    ++n;
  }
  EXPECT_EQ(n, 53);
  ASSERT_TRUE(t.close_temp_index().is_ok());
  ASSERT_TRUE(t.unlock_all().is_ok());
  EXPECT_FALSE(std::filesystem::exists(file + ".cdx"));
  EXPECT_EQ(t.order_name(), "KLUCZ");
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{101, 102, 103}));  // the caller's scope again
  // A stopped build leaves no file behind.
  auto stopped = t.create_temp_index(file, key, 3, [](uint64_t) { return false; }, 1);
  EXPECT_FALSE(stopped.is_ok());
  EXPECT_FALSE(std::filesystem::exists(file + ".cdx"));
  EXPECT_FALSE(t.has_temp_index());
  // The key as text, over the scope that is still set.
  ASSERT_TRUE(t.create_temp_index(file, "STR(9 - LP, 3) + STR(RECNO(), 10)").is_ok());
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{103, 102, 101}));
  EXPECT_FALSE(t.create_temp_index(file, "LP").is_ok());  // not text
  ASSERT_TRUE(t.close().is_ok());  // closing erases it
  EXPECT_FALSE(std::filesystem::exists(file + ".cdx"));
}

TEST(WorkAreaIndex, IndexChangeSeenByAnotherProcess) {
  Register r;
  r.build();
  WorkArea& t = *r.area;
  auto hit = t.seek(Value("AB  202403"));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());
  pid_t pid = ::fork();
  if (pid == 0) {
    auto other = WorkArea::open(r.path);
    if (!other.is_ok()) ::_exit(1);
    WorkArea& o = *other.value();
    if (!o.go_to(1).is_ok() || !o.rlock().is_ok()) ::_exit(2);
    if (!o.set_char("MC", "202403").is_ok()) ::_exit(3);
    if (!o.append_blank().is_ok()) ::_exit(4);
    if (!o.set_char("PRZEDS", "AB").is_ok() || !o.set_char("MC", "202403").is_ok()) ::_exit(5);
    if (!o.set_decimal("LP", dec(7)).is_ok()) ::_exit(6);
    ::_exit(o.close().is_ok() ? 0 : 7);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(t.set_scope_top(Value("AB  202403")).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value("AB  202403")).is_ok());
  EXPECT_EQ(t.key_count().value(), 2u);
  EXPECT_EQ(r.walk(), (std::vector<int64_t>{3, 7}));
  t.clear_scopes();
  hit = t.seek(Value("AB  202402    3"));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(hit.value());  // record 1 moved away from that key
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

TEST(WorkAreaIndex, SkipReachesARecordAppendedElsewhere) {
  Register r;
  r.build();
  WorkArea& t = *r.area;
  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(t.recno(), 1u);  // AB 202402 LP 3
  pid_t pid = ::fork();
  if (pid == 0) {
    auto other = WorkArea::open(r.path);
    if (!other.is_ok()) ::_exit(1);
    WorkArea& o = *other.value();
    if (!o.append_blank().is_ok()) ::_exit(2);
    if (!o.set_char("PRZEDS", "AB").is_ok() || !o.set_char("MC", "202402").is_ok()) ::_exit(3);
    if (!o.set_decimal("LP", core::Decimal::from_int(9)).is_ok()) ::_exit(4);
    ::_exit(o.close().is_ok() ? 0 : 5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(t.skip(1).is_ok());
  ASSERT_FALSE(t.eof());
  EXPECT_EQ(t.recno(), 7u);
  EXPECT_EQ(t.get_decimal("LP"), core::Decimal::from_int(9));
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

// The export table's shape: created, zapped, a record-number tag whose FOR
// condition drops deleted rows.
TEST(WorkAreaIndex, RecnoTagForNotDeleted) {
  ScratchDir dir;
  std::string path = dir.file("EPWIERSZ.dbf");
  ASSERT_TRUE(create_table(path, {{"K1", 'N', 5, 0}, {"K15", 'C', 256, 0}}).is_ok());
  auto wa = WorkArea::open(path, exclusive());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.zap().is_ok());
  ASSERT_TRUE(t.index_on("jeden", "str( RECNO (), 7 )", "! DELETED()").is_ok());
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(t.append_blank().is_ok());
    ASSERT_TRUE(t.set_decimal("K1", dec(10 * i)).is_ok());
  }
  ASSERT_TRUE(t.go_to(2).is_ok());
  ASSERT_TRUE(t.delete_record().is_ok());
  t.set_deleted_visible(true);  // the tag itself must have dropped it
  EXPECT_EQ(t.key_count().value(), 2u);
  auto hit = t.seek(Value("      3"));
  ASSERT_TRUE(hit.is_ok() && hit.value());
  EXPECT_EQ(t.get_decimal("K1"), dec(30));
  ASSERT_TRUE(t.go_to(2).is_ok());
  ASSERT_TRUE(t.recall().is_ok());
  EXPECT_EQ(t.key_count().value(), 3u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("EPWIERSZ.cdx")));
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

// A key that cannot be evaluated for the new values refuses the commit
// before the record or any tag is touched.
TEST(WorkAreaIndex, KeyFailureWritesNothing) {
  ScratchDir dir;
  std::string path = dir.file("T.DBF");
  ASSERT_TRUE(create_table(path, {{"LP", 'N', 5, 0}}).is_ok());
  auto wa = WorkArea::open(path, exclusive());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.append_blank().is_ok());
  ASSERT_TRUE(t.set_decimal("LP", dec(1)).is_ok());
  ASSERT_TRUE(t.index_on("A", "STR(LP, 5)").is_ok());
  ASSERT_TRUE(t.index_on("B", "STR(100 / (LP - 5), 5)", "LP > 0").is_ok());
  ASSERT_TRUE(t.go_top().is_ok());
  std::string before = testing::read_file(path);
  ASSERT_TRUE(t.set_decimal("LP", dec(5)).is_ok());
  auto st = t.commit();
  EXPECT_FALSE(st.is_ok());
  EXPECT_EQ(testing::read_file(path), before);
  ASSERT_TRUE(t.set_decimal("LP", dec(7)).is_ok());
  ASSERT_TRUE(t.commit().is_ok());
  ASSERT_TRUE(t.set_order("A").is_ok());
  auto hit = t.seek(Value("    7"));
  ASSERT_TRUE(hit.is_ok() && hit.value());
  EXPECT_EQ(t.key_count().value(), 1u);
}

}  // namespace
}  // namespace xbase

namespace xbase {
namespace {

// A unique tag names the first record (in record order) holding each key,
// as a rebuild would, however the keys move: when the record it names takes
// another key, or leaves the FOR condition, the next holder comes forward.
TEST(WorkAreaIndex, UniqueTagNamesTheFirstHolderAfterUpdates) {
  struct Step {
    uint32_t recno;
    const char* key;  // nullptr: delete or recall instead
    bool deleted;
  };
  const Step steps[] = {
      {1, "B", false},      // A comes to record 4, B goes to record 1
      {1, "D", false},      // B comes back to record 2
      {4, "C", false},      // A is gone, C stays with record 3
      {3, "E", false},      // C comes to record 4
      {4, nullptr, true},   // out of the FOR tag: C is gone there
      {4, nullptr, false},  // recalled: C is back
      {2, "A", false},
      {5, "A", false},      // a later holder is not named
      {2, "F", false},      // A comes to record 5
  };
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    ScratchDir dir;
    std::string path = dir.file("U.DBF");
    ASSERT_TRUE(create_table(path, {{"K", 'C', 2, 0}}).is_ok());
    {
      auto wa = WorkArea::open(path, exclusive());
      ASSERT_TRUE(wa.is_ok());
      for (const char* k : {"A", "B", "C", "A", "G"}) {
        ASSERT_TRUE(wa.value()->append_blank().is_ok());
        ASSERT_TRUE(wa.value()->set_char("K", k).is_ok());
      }
      ASSERT_TRUE(wa.value()->index_on("UNI", "K", "", true).is_ok());
      ASSERT_TRUE(wa.value()->index_on("LIVE", "K", "!DELETED()", true).is_ok());
      ASSERT_TRUE(wa.value()->close().is_ok());
    }
    auto wa = shared ? WorkArea::open(path) : WorkArea::open(path, exclusive());
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    t.set_deleted_visible(true);
    // What a rebuild holds: the first record of each key, in key order.
    auto rebuilt = [&](bool live) {
      std::map<std::string, uint32_t> first;
      EXPECT_TRUE(t.set_order(0).is_ok());
      EXPECT_TRUE(t.go_top().is_ok());
      while (!t.eof()) {
        if (!live || !t.deleted()) first.emplace(t.get_char("K"), t.recno());
        EXPECT_TRUE(t.skip().is_ok());
      }
      return std::vector<std::pair<std::string, uint32_t>>(first.begin(), first.end());
    };
    auto held = [&](const char* tag) {
      std::vector<std::pair<std::string, uint32_t>> entries;
      EXPECT_TRUE(t.set_order(tag).is_ok());
      EXPECT_TRUE(t.go_top().is_ok());
      while (!t.eof()) {
        entries.emplace_back(t.get_char("K"), t.recno());
        EXPECT_TRUE(t.skip().is_ok());
      }
      return entries;
    };
    for (const Step& s : steps) {
      SCOPED_TRACE("record " + std::to_string(s.recno) + " " + (s.key ? s.key : "(un)delete"));
      ASSERT_TRUE(t.go_to(s.recno).is_ok());
      ASSERT_TRUE(t.rlock().is_ok());
      if (s.key) {
        ASSERT_TRUE(t.set_char("K", s.key).is_ok());
      } else {
        ASSERT_TRUE((s.deleted ? t.delete_record() : t.recall()).is_ok());
      }
      ASSERT_TRUE(t.unlock_all().is_ok());
      EXPECT_EQ(held("UNI"), rebuilt(false));
      EXPECT_EQ(held("LIVE"), rebuilt(true));
    }
  }
}

}  // namespace
}  // namespace xbase
