// Mending a table whose files were damaged outside the programs (a file
// removed, overwritten or cut short by a copy or a disk): the index made
// anew from tags its caller knows, and a header that counts records past
// the end of the file given the count of the records it holds whole.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/pass_through_env.h"
#include "dbf_test_util.h"
#include "xbase/count_mend.h"
#include "xbase/dbf_file.h"
#include "xbase/work_area.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// A table of `n` records (NR 1..n, NAME "n<NR>") with two tags.
void make_table(const std::string& path, int n) {
  ASSERT_TRUE(create_table(path, {{"NR", 'N', 5, 0}, {"NAME", 'C', 20, 0}}));
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  ASSERT_TRUE(wa) << wa.status().to_string();
  for (int i = 1; i <= n; ++i) {
    ASSERT_TRUE((*wa)->append_blank());
    ASSERT_TRUE((*wa)->set_decimal("NR", core::Decimal::from_int(i)));
    ASSERT_TRUE((*wa)->set_char("NAME", "n" + std::to_string(i)));
  }
  ASSERT_TRUE((*wa)->index_on("NAZWA", "UPPER(NAME)"));
  ASSERT_TRUE((*wa)->index_on("NR", "STR(NR,5)", "NR > 2"));
  ASSERT_TRUE((*wa)->close());
}

std::vector<TagInfo> table_tags() {
  TagInfo name, nr;
  name.name = "NAZWA";
  name.key_expr = "UPPER(NAME)";
  nr.name = "NR";
  nr.key_expr = "STR(NR,5)";
  nr.for_expr = "NR > 2";
  return {name, nr};
}

// The records in each order, as record numbers.
std::string orders(const std::string& path) {
  auto wa = WorkArea::open(path);
  if (!wa) return wa.status().to_string();
  std::string out;
  for (int o = 1; o <= (*wa)->order_count(); ++o) {
    if (!(*wa)->set_order(o) || !(*wa)->go_top()) return "?";
    out += (*wa)->order_info(o)->name + ":";
    while (!(*wa)->eof()) {
      out += " " + std::to_string((*wa)->recno());
      if (!(*wa)->skip()) return "?";
    }
    out += "\n";
  }
  if (!(*wa)->close()) return "?";
  return out;
}

TEST(TableMend, AnIndexMissingOrPastReadingIsMadeFromTheTagsGiven) {
  struct Case {
    const char* name;
    std::function<void(const std::string& cdx)> damage;
  };
  const Case cases[] = {
      {"removed", [](const std::string& cdx) { fs::remove(cdx); }},
      {"removed, its journal left",
       [](const std::string& cdx) {
         fs::remove(cdx);
         std::ofstream(journal_path_for(cdx), std::ios::binary) << std::string(600, 'j');
       }},
      {"overwritten by zeros",
       [](const std::string& cdx) {
         const auto size = fs::file_size(cdx);
         std::ofstream(cdx, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
       }},
      {"cut to nothing", [](const std::string& cdx) { fs::resize_file(cdx, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path, 12);
    const std::string kept = orders(path);
    ASSERT_EQ(kept.find("NAZWA: 1 10 11 12 2"), 0u) << kept;
    c.damage(cdx);
    EXPECT_FALSE(WorkArea::open(path)) << "the damage shows";
    auto rebuilt = WorkArea::rebuild_index(path, table_tags());
    ASSERT_TRUE(rebuilt) << rebuilt.status().to_string();
    EXPECT_EQ(*rebuilt, 2u);
    EXPECT_EQ(orders(path), kept);
    EXPECT_FALSE(fs::exists(journal_path_for(cdx) + ".NEW"));
    EXPECT_TRUE(!fs::exists(journal_path_for(cdx)) || fs::file_size(journal_path_for(cdx)) < 600);
  }
  // Without tags of its own the rebuild still needs the old file's list.
  ScratchDir dir;
  make_table(dir.file("T.DBF"), 3);
  fs::remove(dir.file("T.CDX"));
  auto refused = WorkArea::rebuild_index(dir.file("T.DBF"));
  EXPECT_EQ(refused.status().code(), core::Status::Code::kNotFound);
}

TEST(TableMend, ARecordCountPastTheEndOfTheFileBecomesTheWholeRecords) {
  struct Case {
    const char* name;
    int cut;  // bytes taken off the end of a table of 10 records
    uint32_t whole;
    uint32_t partial;
  };
  ScratchDir probe;
  make_table(probe.file("P.DBF"), 10);
  auto h = DbfFile::open(probe.file("P.DBF"), false, true);
  ASSERT_TRUE(h);
  const int record = (*h)->header().record_length;
  const uint64_t full = fs::file_size(probe.file("P.DBF"));
  const uint64_t ends = (*h)->header().header_length + uint64_t(10) * record;  // past it: end-of-file byte
  h.value().reset();
  const Case cases[] = {
      {"the end-of-file byte only", int(full - ends), 10, 0},
      {"mid-record", int(full - ends) + record - 7, 9, 7},
      {"on a record's end", int(full - ends) + 2 * record, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF");
    make_table(path, 10);
    fs::resize_file(path, full - c.cut);
    const bool cut_short = c.whole < 10;
    EXPECT_EQ(WorkArea::open(path, OpenOptions{}).is_ok(), !cut_short);
    const std::string before = [&] {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    auto mend = mend_record_count(path);
    ASSERT_TRUE(mend) << mend.status().to_string();
    EXPECT_EQ(mend->counted, 10u);
    EXPECT_EQ(mend->whole, c.whole);
    EXPECT_EQ(mend->partial_bytes, c.partial);
    EXPECT_EQ(mend->mended(), cut_short);
    // The count, and nothing else, changed.
    std::ifstream in(path, std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(8), before.substr(8));
    EXPECT_EQ(core::get_le32(after.data() + 4), c.whole);
    // Its records read as before, once the index is made anew for them.
    ASSERT_TRUE(WorkArea::rebuild_index(path, table_tags()));
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa) << wa.status().to_string();
    EXPECT_EQ(*(*wa)->record_count(), c.whole);
    ASSERT_TRUE((*wa)->go_to(c.whole));
    EXPECT_EQ((*wa)->get("NAME")->as_char().rfind("n" + std::to_string(c.whole) + " ", 0), 0u);
    ASSERT_TRUE((*wa)->close());
  }
}

TEST(TableMend, ARecordCountIsMendedOnlyWithTheTableToItself) {
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  make_table(path, 4);
  OpenOptions o;
  o.open_structural_index = false;
  auto other = WorkArea::open(path, o);
  ASSERT_TRUE(other);
  EXPECT_EQ(mend_record_count(path).status().code(), core::Status::Code::kLocked);
  ASSERT_TRUE((*other)->close());
  // A header cut short has no count to mend.
  fs::resize_file(path, 20);
  EXPECT_EQ(mend_record_count(path).status().code(), core::Status::Code::kCorruption);
}

OpenOptions with_commits(bool synced) {
  OpenOptions o;
  o.commits = testing::synced_commits(synced);
  return o;
}

// With synced commits a rebuild's new index file is not relied on before
// its name is on the disk: its directory is synced after the rename (as
// xbtool --sync reindex makes it); without them no sync is asked.
TEST(TableMend, WithSyncedCommitsTheNewIndexsNameIsSyncedIntoItsDirectory) {
  struct Watch : testing_support::PassThroughEnv {
    std::set<int> dirs;
    std::vector<std::string> calls;
    int open(const char* path, int flags, mode_t mode = 0) override {
      const int fd = posix().open(path, flags, mode);
      if (fd >= 0 && (flags & O_DIRECTORY)) dirs.insert(fd);
      return fd;
    }
    int close(int fd) override {
      dirs.erase(fd);
      return posix().close(fd);
    }
    int sync(int fd, bool data_only) override {
      if (dirs.count(fd)) calls.push_back("sync dir");
      return posix().sync(fd, data_only);
    }
    int rename(const char* from, const char* to) override {
      calls.push_back("rename " + fs::path(to).filename().string());
      return posix().rename(from, to);
    }
  };
  struct Case {
    const char* name;
    bool synced;
    std::function<core::Status(const std::string& path)> rebuild;
  };
  const Case cases[] = {
      {"reindex", true, [](const std::string& p) { return WorkArea::rebuild_index(p, with_commits(true)).status(); }},
      {"reindex", false, [](const std::string& p) { return WorkArea::rebuild_index(p, with_commits(false)).status(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.synced ? ", synced" : ""));
    ScratchDir dir;
    const std::string path = dir.file("T.DBF");
    make_table(path, 20);
    Watch watch;
    {
      xbase::ScopedEnv use(watch);
      ASSERT_TRUE(c.rebuild(path));
    }
    auto renamed = std::find(watch.calls.begin(), watch.calls.end(), "rename T.CDX");
    ASSERT_NE(renamed, watch.calls.end());
    EXPECT_EQ(std::next(renamed) != watch.calls.end() && *std::next(renamed) == "sync dir", c.synced);
    if (!c.synced) {
      EXPECT_EQ(std::count(watch.calls.begin(), watch.calls.end(), "sync dir"), 0);
    }
  }
}

}  // namespace
}  // namespace xbase
