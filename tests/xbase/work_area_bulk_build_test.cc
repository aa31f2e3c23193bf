// Tags built in bulk hold exactly the entries that commits maintain one
// record at a time: keys from record bytes and from the evaluator (FOR
// conditions, RECNO(), a unique and a descending tag), deleted records,
// records still in the exclusive area's write-behind buffer, keys that
// differ only past their sixteenth byte and by Polish letters; the same
// after a reindex, and after a rebuild into a fresh file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

using testing::ScratchDir;
using Entries = std::vector<std::pair<std::string, uint32_t>>;

std::map<std::string, Entries> dump(WorkArea& t) {
  std::map<std::string, Entries> out;
  for (int i = 1; i <= t.order_count(); ++i) {
    Entries e;
    auto c = t.order_tag(i)->cursor();
    for (core::Status s = c->first(); s.is_ok() && c->valid(); s = c->next()) {
      e.emplace_back(c->entry().key, c->entry().recno);
    }
    out[t.order_tag(i)->info().name] = std::move(e);
  }
  return out;
}

TEST(WorkAreaBulkBuild, BuiltTagsHoldTheMaintainedEntries) {
  ScratchDir dir;
  const std::string path = dir.file("B.DBF");
  ASSERT_TRUE(create_table(path, {{"NAME", 'C', 14, 0}, {"NR", 'N', 5, 0}, {"D", 'D', 8, 0}}).is_ok());
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  struct Tag {
    const char* name;
    const char* key;
    const char* cond;
    bool unique, descending;
  };
  const Tag tags[] = {
      {"PLAN", "UPPER(NAME)+STR(NR,5)", "", false, false},
      {"DATE", "DTOS(D)+STRZERO(MONTH(D),2)", "", false, false},
      {"FORD", "DTOS(D)", "NR > 10 .AND. !DELETED()", false, false},
      {"REC", "LEFT(NAME,3)+STR(RECNO(),6)", "", false, false},
      {"UNI", "NAME", "", true, false},
      {"DESC", "NR", "", false, true},
      {"DAY", "D", "", false, false},
  };
  for (const Tag& g : tags) {
    ASSERT_TRUE(t.index_on(g.name, g.key, g.cond, g.unique, g.descending).is_ok()) << g.name;
  }
  const std::string polish[] = {core::from_utf8("Żółw", core::CodePage::kCp852),
                                core::from_utf8("zółw", core::CodePage::kCp852),
                                core::from_utf8("Ąbc", core::CodePage::kCp852), "Abc", "abc"};
  constexpr int kRecords = 3000;
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(t.append_blank().is_ok());
    // Names alike over their first 14 bytes (with NR, keys alike over 16).
    std::string name = "Kowalski" + polish[i % 5];
    ASSERT_TRUE(t.set_char("NAME", name).is_ok());
    ASSERT_TRUE(t.set_decimal("NR", core::Decimal::from_int((i * 7919) % 400 - 50)).is_ok());
    if (i % 11 != 0) {
      ASSERT_TRUE(t.set_date("D", core::Date::from_ymd(2016 + i % 10, 1 + i % 12, 1 + i % 28)).is_ok());
    }
    ASSERT_TRUE(t.commit().is_ok());
    if (i % 13 == 0) {
      ASSERT_TRUE(t.delete_record().is_ok());
    }
  }
  ASSERT_TRUE(t.commit().is_ok());
  const std::map<std::string, Entries> kept = dump(t);
  ASSERT_EQ(kept.size(), std::size(tags));
  EXPECT_EQ(kept.at("PLAN").size(), static_cast<size_t>(kRecords));
  EXPECT_GT(kept.at("FORD").size(), 0u);
  EXPECT_LT(kept.at("FORD").size(), static_cast<size_t>(kRecords));
  EXPECT_EQ(kept.at("UNI").size(), 5u);

  ASSERT_TRUE(t.reindex().is_ok());
  EXPECT_EQ(dump(t), kept);
  // Built anew, one tag at a time.
  for (const Tag& g : tags) {
    ASSERT_TRUE(t.index_on(g.name, g.key, g.cond, g.unique, g.descending).is_ok()) << g.name;
  }
  EXPECT_EQ(dump(t), kept);
  ASSERT_TRUE(t.close().is_ok());

  auto rebuilt = WorkArea::rebuild_index(path);
  ASSERT_TRUE(rebuilt.is_ok()) << rebuilt.status().to_string();
  EXPECT_EQ(rebuilt.value(), std::size(tags));
  auto again = WorkArea::open(path, ex);
  ASSERT_TRUE(again.is_ok());
  EXPECT_EQ(dump(*again.value()), kept);
  ASSERT_TRUE(again.value()->close().is_ok());

  auto cdx = CdxFile::open(dir.file("B.CDX"), core::CodePage::kCp852, true);
  ASSERT_TRUE(cdx.is_ok()) << cdx.status().to_string();
  std::vector<std::string> findings;
  std::vector<std::pair<std::string, uint64_t>> entries;
  ASSERT_TRUE(cdx.value()->check(&findings, &entries).is_ok());
  EXPECT_TRUE(findings.empty()) << findings.front();
}

}  // namespace
}  // namespace xbase
