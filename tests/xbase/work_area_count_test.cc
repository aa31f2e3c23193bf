// Work areas: key counts agree with walks in every order (after a failed
// one too), an exclusive open keeps index changes until flush, and a tag
// of another program whose key type the file does not say gets it from
// its key expression.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "../support/second_process.h"
#include "core/byte_order.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

core::Decimal dec(int64_t v) { return core::Decimal::from_int(v); }

OpenOptions exclusive() {
  OpenOptions o;
  o.exclusive = true;
  return o;
}

uint32_t counter_on_disk(const std::string& cdx) {
  std::string b = testing::read_file(cdx);
  if (b.size() < 12) return 0;
  return core::get_le32(b.data() + 8);
}

// Sixty entries over three months, every fourth deleted, in three orders:
// ascending, descending with a FOR condition, and unique.
struct Table {
  ScratchDir dir;
  std::string path = dir.file("REJ.DBF");
  std::unique_ptr<WorkArea> area;

  void build() {
    // Records of 213 bytes: a key count reads the deleted flags of 60 of
    // them in several reads.
    ASSERT_TRUE(create_table(path, {{"MC", 'C', 6, 0},
                                    {"LP", 'N', 5, 0},
                                    {"ST", 'C', 1, 0},
                                    {"UWAGI", 'C', 200, 0}})
                    .is_ok());
    auto wa = WorkArea::open(path, exclusive());
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    ASSERT_TRUE(t.index_on("KLUCZ", "MC + STR(LP, 5)").is_ok());
    ASSERT_TRUE(t.index_on("MIES", "MC", "ST # 'x'", false, true).is_ok());
    ASSERT_TRUE(t.index_on("UNI", "MC", "", true).is_ok());
    const char* months[] = {"202403", "202401", "202402"};
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(t.append_blank().is_ok());
      ASSERT_TRUE(t.set_char("MC", months[i % 3]).is_ok());
      ASSERT_TRUE(t.set_decimal("LP", dec(60 - i)).is_ok());
      ASSERT_TRUE(t.set_char("ST", i % 7 == 0 ? "x" : " ").is_ok());
      if (i % 4 == 1) {
        ASSERT_TRUE(t.delete_record().is_ok());
      }
    }
    ASSERT_TRUE(t.close().is_ok());
    auto shared = WorkArea::open(path);
    ASSERT_TRUE(shared.is_ok());
    area = std::move(shared.value());
  }

  uint64_t walked() {
    uint64_t n = 0;
    EXPECT_TRUE(area->go_top().is_ok());
    while (!area->eof()) {
      ++n;
      EXPECT_TRUE(area->skip().is_ok());
    }
    return n;
  }
};

TEST(WorkAreaCount, KeyCountAgreesWithTheWalk) {
  Table r;
  r.build();
  WorkArea& t = *r.area;
  struct Case {
    const char* order;
    const char* top;
    const char* bottom;
    uint64_t hidden, shown;  // deleted records hidden / shown
  };
  const Case cases[] = {
      {"KLUCZ", nullptr, nullptr, 45, 60},
      {"KLUCZ", "202402", "202402", 15, 20},
      {"KLUCZ", "202401", "202402", 30, 40},
      {"KLUCZ", "202402    4", "202403", 29, 39},
      {"MIES", nullptr, nullptr, 38, 51},
      {"MIES", "202403", "202402", 25, 34},  // descending: top is the larger key
      {"MIES", "202401", "202401", 13, 17},
      {"UNI", nullptr, nullptr, 2, 3},
      {"UNI", "202402", "202403", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " " + (c.top ? c.top : "-") + ".." +
                 (c.bottom ? c.bottom : "-"));
    ASSERT_TRUE(t.set_order(c.order).is_ok());
    t.clear_scopes();
    if (c.top) {
      ASSERT_TRUE(t.set_scope_top(Value(c.top)).is_ok());
    }
    if (c.bottom) {
      ASSERT_TRUE(t.set_scope_bottom(Value(c.bottom)).is_ok());
    }
    for (bool shown : {false, true}) {
      t.set_deleted_visible(shown);
      auto n = t.key_count();
      ASSERT_TRUE(n.is_ok()) << n.status().to_string();
      EXPECT_EQ(n.value(), shown ? c.shown : c.hidden) << (shown ? "shown" : "hidden");
      EXPECT_EQ(n.value(), r.walked()) << (shown ? "shown" : "hidden");
    }
    t.set_deleted_visible(false);
  }
}

// Record `recno` deleted or recalled by another process of ours.
void flag_in_other_process(const std::string& path, uint32_t recno, bool deleted) {
  testing_support::SecondProcess child([&](testing_support::Link&) {
    auto wa = WorkArea::open(path);
    if (!wa.is_ok()) return 1;
    WorkArea& t = *wa.value();
    if (!t.go_to(recno).is_ok() || !t.rlock().is_ok()) return 2;
    if (!(deleted ? t.delete_record() : t.recall()).is_ok()) return 3;
    return t.close().is_ok() ? 0 : 4;
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 0);
}

// Record `recno` deleted or recalled the way another xBase program does
// it: the flag byte written, the index left alone.
void flag_in_place(const std::string& path, uint32_t recno, bool deleted) {
  std::string b = testing::read_file(path);
  ASSERT_GE(b.size(), 12u);
  const uint64_t at = core::get_le16(b.data() + 8) + uint64_t{recno - 1} * core::get_le16(b.data() + 10);
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const char flag = deleted ? '*' : ' ';
  EXPECT_EQ(::pwrite(fd, &flag, 1, static_cast<off_t>(at)), 1);
  ::close(fd);
}

void set_mtime(const std::string& path, const timespec& t) {
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Counts keep the deleted flags they read while the table stays as it
// was: a flag another process of ours changes moves the index's counter,
// one another program changes moves the file's time stamp, and flags of a
// table written just before are not kept (its stamp could stay the same).
// The table's time stamp is set back where a coarse clock could leave it.
TEST(WorkAreaCount, KeptDeletedFlagsFollowOtherProcesses) {
  Table r;
  r.build();
  WorkArea& t = *r.area;
  ASSERT_TRUE(t.set_order("KLUCZ").is_ok());
  ASSERT_TRUE(t.set_scope_top(Value("202402")).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value("202402")).is_ok());
  set_mtime(r.path, timespec{::time(nullptr) - 3600, 0});
  struct Step {
    const char* what;
    bool ours;
    uint32_t recno;
    bool deleted;
    bool same_stamp;
    uint64_t hidden;
  };
  // Records 3, 6, 9, ... are in the scope; 6 is deleted.
  const Step steps[] = {
      {"our other process deletes", true, 3, true, true, 14},
      {"our other process recalls", true, 6, false, true, 15},
      {"another program deletes", false, 9, true, false, 14},
      {"another program recalls in the same tick", false, 9, false, true, 15},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    auto before = t.key_count();
    ASSERT_TRUE(before.is_ok()) << before.status().to_string();
    struct stat st;
    ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
    if (s.ours) {
      ASSERT_NO_FATAL_FAILURE(flag_in_other_process(r.path, s.recno, s.deleted));
    } else {
      ASSERT_NO_FATAL_FAILURE(flag_in_place(r.path, s.recno, s.deleted));
    }
    if (s.same_stamp) set_mtime(r.path, st.st_mtim);
    auto after = t.key_count();
    ASSERT_TRUE(after.is_ok()) << after.status().to_string();
    EXPECT_EQ(after.value(), s.hidden);
    EXPECT_EQ(after.value(), r.walked());
  }
}

// An exclusive open's own deletes and recalls: its counter stays put, and
// the records it appends wait in its memory (the file's stamp too).
TEST(WorkAreaCount, KeptDeletedFlagsFollowOwnChanges) {
  Table r;
  r.build();
  r.area.reset();
  set_mtime(r.path, timespec{::time(nullptr) - 3600, 0});
  auto wa = WorkArea::open(r.path, exclusive());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  ASSERT_TRUE(t.set_order("KLUCZ").is_ok());
  ASSERT_TRUE(t.set_scope_top(Value("202402")).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value("202402")).is_ok());
  ASSERT_TRUE(t.append_blank().is_ok());
  ASSERT_TRUE(t.set_char("MC", "202402").is_ok());
  ASSERT_TRUE(t.set_decimal("LP", dec(99)).is_ok());
  EXPECT_EQ(t.key_count().value(), 16u);
  ASSERT_TRUE(t.delete_record().is_ok());
  EXPECT_EQ(t.key_count().value(), 15u);
  ASSERT_TRUE(t.recall().is_ok());
  EXPECT_EQ(t.key_count().value(), 16u);
}

// A count whose read of the deleted flags fails reports it and leaves
// nothing of itself behind: the next count, the fault gone, counts its
// own scope alone.
TEST(WorkAreaCount, ACountAfterAFailedReadCountsItsOwnScope) {
  Table r;
  r.build();
  WorkArea& t = *r.area;
  ASSERT_TRUE(t.set_order("KLUCZ").is_ok());
  testing_support::FaultEnv faults;
  ScopedEnv use(faults);
  faults.fail(testing_support::FaultEnv::Op::kRead, "rej.dbf", 1, EIO);
  auto failed = t.key_count();
  EXPECT_EQ(failed.status().code(), core::Status::Code::kIo);
  EXPECT_EQ(faults.injected(), 1);
  ASSERT_TRUE(t.set_scope_top(Value("202402")).is_ok());
  ASSERT_TRUE(t.set_scope_bottom(Value("202402")).is_ok());
  auto n = t.key_count();
  ASSERT_TRUE(n.is_ok()) << n.status().to_string();
  EXPECT_EQ(n.value(), 15u);
  EXPECT_EQ(n.value(), r.walked());
}

TEST(WorkAreaCount, ExclusiveOpenWritesIndexPagesAtFlush) {
  Table r;
  r.build();
  r.area.reset();
  std::string cdx = r.dir.file("REJ.CDX");
  auto wa = WorkArea::open(r.path, exclusive());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  uint32_t before = counter_on_disk(cdx);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(t.append_blank().is_ok());
    ASSERT_TRUE(t.set_char("MC", "202404").is_ok());
    ASSERT_TRUE(t.set_decimal("LP", dec(i + 1)).is_ok());
    ASSERT_TRUE(t.commit().is_ok());
  }
  // Nobody else can open the table: the changes wait in this process.
  EXPECT_EQ(counter_on_disk(cdx), before);
  ASSERT_TRUE(t.flush().is_ok());
  EXPECT_NE(counter_on_disk(cdx), before);
  ASSERT_TRUE(t.append_blank().is_ok());
  ASSERT_TRUE(t.set_char("MC", "202404").is_ok());
  ASSERT_TRUE(t.set_decimal("LP", dec(41)).is_ok());
  ASSERT_TRUE(t.close().is_ok());

  auto again = WorkArea::open(r.path);
  ASSERT_TRUE(again.is_ok());
  WorkArea& s = *again.value();
  ASSERT_TRUE(s.set_scope_top(Value("202404")).is_ok());
  ASSERT_TRUE(s.set_scope_bottom(Value("202404")).is_ok());
  EXPECT_EQ(s.key_count().value(), 41u);
  auto hit = s.seek(Value("202404   41"));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_TRUE(hit.value());
}

// A tag whose header does not say its key type (as other programs write
// them) and that is empty: the key expression decides it is numeric.
TEST(WorkAreaCount, UnmarkedEmptyNumericTagTakesTheExpressionType) {
  ScratchDir dir;
  std::string path = dir.file("NUM.DBF");
  ASSERT_TRUE(create_table(path, {{"LP", 'N', 5, 0}, {"OPIS", 'C', 8, 0}}).is_ok());
  {
    auto wa = WorkArea::open(path, exclusive());
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->index_on("LP", "LP").is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  std::string cdx = dir.file("NUM.CDX");
  std::string bytes = testing::read_file(cdx);
  int cleared = 0;
  for (size_t at = 512; at + 512 <= bytes.size(); at += 512) {
    if (static_cast<unsigned char>(bytes[at + 480]) == 0xA5 && bytes[at + 481] == 'N') {
      bytes[at + 480] = bytes[at + 481] = '\0';
      ++cleared;
    }
  }
  ASSERT_EQ(cleared, 1);
  testing::write_file(cdx, bytes);

  {
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa.is_ok());
    WorkArea& t = *wa.value();
    // 34, 36 and 2560 encode as C0 41.., C0 42.. and C0 A4..: taken for
    // text, A4 (a Polish capital in CP852) would sort between 41 and 42.
    for (int lp : {2560, 36, 34, 7}) {
      ASSERT_TRUE(t.append_blank().is_ok());
      ASSERT_TRUE(t.set_decimal("LP", dec(lp)).is_ok());
      ASSERT_TRUE(t.unlock_all().is_ok());
    }
    ASSERT_TRUE(t.close().is_ok());
  }
  auto wa = WorkArea::open(path);
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  std::vector<int64_t> seen;
  ASSERT_TRUE(t.go_top().is_ok());
  while (!t.eof()) {
    seen.push_back(t.get_decimal("LP").to_int64());
    ASSERT_TRUE(t.skip().is_ok());
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{7, 34, 36, 2560}));
  auto hit = t.seek(Value(dec(36)));
  ASSERT_TRUE(hit.is_ok());
  EXPECT_TRUE(hit.value());
  EXPECT_EQ(t.recno(), 2u);
}

}  // namespace
}  // namespace xbase
