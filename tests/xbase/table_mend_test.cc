// Mending a table whose files were damaged outside the programs (a file
// removed, overwritten or cut short by a copy or a disk, a count a dying
// writer left behind its records): the index made anew from its own tag
// list or from tags its caller knows, a header that counts records past
// the end of the file given the count of the records it holds whole, and
// all of it under one exclusive hold of the table. Each result is judged
// by xbtool check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "../support/pass_through_env.h"
#include "../support/require_tool.h"
#include "cdx_test_util.h"
#include "dbf_test_util.h"
#include "xbase/area/table_mend.h"
#include "xbase/area/work_area.h"
#include "xbase/format/cdx_format.h"
#include "xbase/table/dbf_file.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using Fault = TableMend::Fault;

// A table of `n` records (NR 1..n, NAME "n<NR>") with two tags, and a
// third, `foreign`, that another program added.
void make_table(const std::string& path, int n, bool foreign = false) {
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
  if (foreign) {
    ASSERT_TRUE((*wa)->index_on("OBCY", "LOWER(NAME)"));
  }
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

std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

// What xbtool check says of the table: "" when it finds it whole.
std::string check_says(const std::string& path) {
  int status = 0;
  const std::string out = testing::run_capture(xbtool() + " check " + path + " 2>&1", &status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : out;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, uint64_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_count(const std::string& path, uint32_t count) {
  char b[4];
  core::put_le32(b, count);
  put(path, 4, std::string(b, 4));
}

OpenOptions with_commits(bool synced) {
  OpenOptions o;
  o.commits = testing::synced_commits(synced);
  return o;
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

// A count past the end of the file (a copy cut short) becomes the whole
// records it holds, the count and nothing else written; whole records past
// a count that stops short of them (a writer that died between a record
// and its count) are told and left where they are, the count too, and the
// index made anew over the counted records: xbtool check passes.
TEST(TableMend, TheCountIsMendedToTheWholeRecordsAndRecordsPastItAreTold) {
  ZZ_REQUIRE_TOOL(fs::exists(xbtool()), "xbtool");
  struct Case {
    const char* name;
    int cut;         // bytes taken off the end of a table of 10 records
    uint32_t count;  // written into the header, 0: left
    uint32_t whole, partial, past;
  };
  ScratchDir probe;
  make_table(probe.file("P.DBF"), 10);
  auto h = DbfFile::open(probe.file("P.DBF"), false, true);
  ASSERT_TRUE(h);
  const int record = (*h)->header().record_length;
  const uint64_t full = fs::file_size(probe.file("P.DBF"));
  const int eof = int(full - ((*h)->header().header_length + uint64_t(10) * record));  // the end-of-file byte
  h.value().reset();
  const Case cases[] = {
      {"the end-of-file byte cut", eof, 0, 10, 0, 0},
      {"cut mid-record", eof + record - 7, 0, 9, 7, 0},
      {"cut on a record's end", eof + 2 * record, 0, 8, 0, 0},
      {"a count three short", 0, 7, 7, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF");
    make_table(path, 10);
    fs::resize_file(path, full - c.cut);
    if (c.count != 0) set_count(path, c.count);
    const uint32_t counted = c.count != 0 ? c.count : 10;
    const bool cut_short = c.whole < counted;
    const bool faulty = cut_short || c.past != 0;
    EXPECT_EQ(check_says(path).empty(), !faulty);
    const std::string before = bytes_of(path);
    const TableMend m = mend_table(path, table_tags(), {});
    ASSERT_TRUE(m.status) << m.status.to_string();
    EXPECT_EQ(m.count.counted, counted);
    EXPECT_EQ(m.count.whole, c.whole);
    EXPECT_EQ(m.count.partial_bytes, c.partial);
    EXPECT_EQ(m.count.past, c.past);
    EXPECT_EQ(m.count.mended(), cut_short);
    EXPECT_EQ(m.fault, faulty ? Fault::kChecked : Fault::kNone);
    EXPECT_EQ(m.built.size(), faulty ? 2u : 0u);
    // The count, and nothing else, changed: no byte of a record.
    const std::string after = bytes_of(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(8), before.substr(8));
    EXPECT_EQ(core::get_le32(after.data() + 4), c.whole);
    EXPECT_EQ(check_says(path), "");
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa) << wa.status().to_string();
    EXPECT_EQ(*(*wa)->record_count(), c.whole);
    ASSERT_TRUE((*wa)->go_to(c.whole));
    EXPECT_EQ((*wa)->get("NAME")->as_char().rfind("n" + std::to_string(c.whole) + " ", 0), 0u);
    ASSERT_TRUE((*wa)->close());
  }
  // A header cut short has no count to mend: nothing is.
  ScratchDir dir;
  make_table(dir.file("T.DBF"), 4);
  fs::resize_file(dir.file("T.DBF"), 20);
  const TableMend m = mend_table(dir.file("T.DBF"), table_tags(), {});
  EXPECT_EQ(m.status.code(), core::Status::Code::kCorruption);
  EXPECT_FALSE(m.held);
}

// The pages of the tags' trees (the tag directory and the tags' headers
// left out) of the index file `bytes`.
std::vector<uint32_t> tree_pages(const std::string& bytes) {
  std::set<uint32_t> kept;
  for (const testing::LeafPage& leaf : testing::leaf_pages(bytes)) {
    if (leaf.node.key_length != cdx::kTagNameLength) continue;
    kept.insert(leaf.offset);
    for (uint32_t h : leaf.node.recnos) kept.insert({h, h + cdx::kPageSize});
  }
  std::vector<uint32_t> pages;
  for (uint32_t at = cdx::kHeaderSize; at + cdx::kPageSize <= bytes.size(); at += cdx::kPageSize) {
    if (!kept.count(at)) pages.push_back(at);
  }
  return pages;
}

// Whatever the damage to the index, as long as the table is whole: an
// index that xbtool check faults (or that owes a repair) is built anew
// from its own tag list and then checks whole, in the same orders as
// before; one it finds whole is left as it is, file and all.
TEST(TableMend, AnIndexTheCheckFaultsIsBuiltAnewAndOneItPassesIsLeftAlone) {
  ZZ_REQUIRE_TOOL(fs::exists(xbtool()), "xbtool");
  struct Case {
    const char* name;
    std::function<void(const std::string& cdx)> damage;
    Fault fault;
    const char* told;  // by xbtool check
  };
  const Case cases[] = {
      {"eight random pages behind a readable tag list",
       [](const std::string& cdx) {
         std::mt19937 random(47);
         std::vector<uint32_t> pages = tree_pages(bytes_of(cdx));
         ASSERT_GE(pages.size(), 8u);
         std::shuffle(pages.begin(), pages.end(), random);
         for (size_t i = 0; i < 8; ++i) {
           std::string junk(cdx::kPageSize, '\0');
           for (char& b : junk) b = static_cast<char>(random());
           put(cdx, pages[i], junk);
         }
       },
       Fault::kChecked, "index page"},
      {"a stored key changed",
       [](const std::string& cdx) {
         const auto leaves = testing::leaf_pages(bytes_of(cdx));
         for (const testing::LeafPage& leaf : leaves) {
           if (leaf.node.key_length != cdx::kTagNameLength) return put(cdx, leaf.offset + cdx::kPageSize - 1, "~");
         }
       },
       Fault::kChecked, "problems"},
      {"a repair owed", [](const std::string& cdx) { put(cdx, cdx::kRepairAt, std::string(1, char(cdx::kRepairOwed))); },
       Fault::kChecked, "owes a repair"},
      {"marked damaged", [](const std::string& cdx) { put(cdx, cdx::kCommitMarkAt, std::string(1, char(cdx::kDamagedMark))); },
       Fault::kUnreadable, "cannot be trusted"},
      {"nothing wrong", [](const std::string&) {}, Fault::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path, 2000);
    const std::string kept = orders(path);
    c.damage(cdx);
    int status = 0;
    const std::string told = testing::run_capture(xbtool() + " check " + path + " 2>&1", &status);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    const std::string before = bytes_of(cdx);
    const auto written = fs::last_write_time(path);
    const TableMend m = mend_table(path, table_tags(), {});
    ASSERT_TRUE(m.status) << m.status.to_string();
    EXPECT_EQ(m.fault, c.fault);
    EXPECT_EQ(m.problems != 0, c.fault == Fault::kChecked);
    EXPECT_FALSE(m.from_definition);
    EXPECT_EQ(m.built, (c.fault == Fault::kNone ? std::vector<std::string>{} : std::vector<std::string>{"NAZWA", "NR"}));
    EXPECT_EQ(check_says(path), "");
    EXPECT_EQ(orders(path), kept);
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(bytes_of(cdx), before);
      EXPECT_EQ(fs::last_write_time(path), written);
    }
  }
}

// A rebuild makes every tag the old index lists, another program's too;
// one it cannot make is told and left out; the caller's tags stand in
// for a list that is lost and for a listed tag of theirs whose texts do
// not build (its header page overwritten), and a tag of the caller's the
// list lacks is added (the check finds it missing).
TEST(TableMend, EveryTagTheOldListNamesIsRebuiltAndTheGivenOnesStandInOnlyForALostList) {
  ZZ_REQUIRE_TOOL(fs::exists(xbtool()), "xbtool");
  // A page of NAZWA's tree spoilt: what sends the index to a rebuild.
  auto spoil_a_leaf = [](const std::string& cdx) {
    for (const testing::LeafPage& leaf : testing::leaf_pages(bytes_of(cdx))) {
      if (leaf.node.key_length == 20) return put(cdx, leaf.offset + cdx::kPageSize - 1, "~");
    }
  };
  // A tag's key text made one no program here can compute.
  auto unknown_key = [](const std::string& cdx, const std::string& text) {
    std::string b = bytes_of(cdx);
    const size_t at = b.find(text);
    ASSERT_NE(at, std::string::npos);
    put(cdx, at + 4, "X");
  };
  struct Case {
    const char* name;
    bool foreign;
    std::vector<TagInfo> given;
    std::function<void(const std::string& cdx)> damage;
    std::vector<std::string> built, added, lost;
    bool from_definition;
    std::vector<std::string> stood_in = {};
  };
  const std::vector<TagInfo> own = table_tags();
  const Case cases[] = {
      {"another program's tag", true, own, spoil_a_leaf, {"NAZWA", "NR", "OBCY"}, {}, {}, false},
      {"one that cannot be made", true, own, [&](const std::string& cdx) { unknown_key(cdx, "LOWER(NAME)"); },
       {"NAZWA", "NR"}, {}, {"OBCY"}, false},
      {"one of the caller's that cannot be made", true, own,
       [&](const std::string& cdx) { unknown_key(cdx, "UPPER(NAME)"); }, {"NAZWA", "NR", "OBCY"}, {}, {}, false,
       {"NAZWA"}},
      {"the list lost", true, own, [](const std::string& cdx) { put(cdx, 0, std::string(cdx::kPageSize, '\0')); },
       {"NAZWA", "NR"}, {}, {}, true},
      {"a tag of the caller's missing", false, [&] {
         std::vector<TagInfo> more = own;
         TagInfo extra;
         extra.name = "NRDESC";
         extra.key_expr = "STR(NR,5)";
         extra.descending = true;
         more.push_back(extra);
         return more;
       }(),
       [](const std::string&) {}, {"NAZWA", "NR", "NRDESC"}, {"NRDESC"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
    make_table(path, 300, c.foreign);
    c.damage(cdx);
    const TableMend m = mend_table(path, c.given, {});
    ASSERT_TRUE(m.status) << m.status.to_string();
    EXPECT_NE(m.fault, Fault::kNone);
    EXPECT_EQ(m.built, c.built);
    EXPECT_EQ(m.added, c.added);
    std::vector<std::string> lost;
    for (const auto& [tag, why] : m.lost) lost.push_back(tag);
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(m.from_definition, c.from_definition);
    EXPECT_EQ(m.stood_in, c.stood_in);
    EXPECT_EQ(check_says(path), "");
    auto wa = WorkArea::open(path);
    ASSERT_TRUE(wa) << wa.status().to_string();
    std::vector<std::string> tags;
    for (int o = 1; o <= (*wa)->order_count(); ++o) tags.push_back((*wa)->order_info(o)->name);
    EXPECT_EQ(tags, c.built);
    if (c.foreign && c.lost.empty() && !c.from_definition) {
      ASSERT_TRUE((*wa)->set_order("OBCY"));
      EXPECT_EQ((*wa)->order_info(3)->key_expr, "LOWER(NAME)");
    }
    ASSERT_TRUE((*wa)->close());
  }
}

// A journal a dead writer left that cannot be settled (of this system's,
// but naming a file that is gone) stops the mend before anything changes:
// the table, the journal and the missing index stay as they were.
TEST(TableMend, AJournalThatCannotBeSettledStopsItWithNothingChanged) {
  ScratchDir dir;
  const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path, 20);
  set_count(path, 19);
  fs::remove(cdx);
  // The journal of another table's finished commit, naming that table's
  // files, which are not there.
  std::string journal;
  {
    ScratchDir other;
    make_table(other.file("X.DBF"), 2);
    OpenOptions o;
    auto wa = WorkArea::open(other.file("X.DBF"), o);
    ASSERT_TRUE(wa);
    ASSERT_TRUE((*wa)->go_to(1) && (*wa)->rlock() && (*wa)->set_char("NAME", "x") && (*wa)->commit());
    journal = testing::read_file(journal_path_for(other.file("X.CDX")));
    ASSERT_TRUE((*wa)->close());
  }
  ASSERT_GT(journal.size(), 16u);
  testing::write_file(journal_path_for(cdx), journal);
  const std::string table = bytes_of(path);
  const TableMend m = mend_table(path, table_tags(), {});
  EXPECT_EQ(m.status.code(), core::Status::Code::kCorruption) << m.status.to_string();
  EXPECT_FALSE(m.count.mended());
  EXPECT_TRUE(m.built.empty());
  EXPECT_EQ(bytes_of(path), table);
  EXPECT_EQ(testing::read_file(journal_path_for(cdx)), journal);
  EXPECT_FALSE(fs::exists(cdx));
}

// Another station that opens the table while the count and the index are
// mended is refused from the first write to the last; a step that fails
// after the count was mended leaves the count told as mended, and the
// repeat mends the rest. A file system that takes no locks is told as
// that, never as a table in use.
TEST(TableMend, TheCountAndTheIndexAreMendedUnderOneHold) {
  ZZ_REQUIRE_TOOL(fs::exists(xbtool()), "xbtool");
  ScratchDir dir;
  const std::string path = dir.file("T.DBF"), cdx = dir.file("T.CDX");
  make_table(path, 50);
  fs::resize_file(path, fs::file_size(path) - 10);  // the last record cut short
  // At the count's write and at the new index's rename, a station opens.
  struct Station : testing_support::PassThroughEnv {
    std::string table;
    std::vector<core::Status::Code> refused;
    void opens() {
      xbase::ScopedEnv plain(xbase::Env::posix());
      auto wa = WorkArea::open(table);
      refused.push_back(wa.status().code());
    }
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
      if (offset == 4 && is_table(fd)) opens();
      return posix().pwrite(fd, buf, n, offset);
    }
    int rename(const char* from, const char* to) override {
      opens();
      return posix().rename(from, to);
    }
  } station;
  station.table = path;
  {
    xbase::ScopedEnv use(station);
    const TableMend m = mend_table(path, table_tags(), {});
    ASSERT_TRUE(m.status) << m.status.to_string();
    EXPECT_TRUE(m.count.mended());
    EXPECT_EQ(m.built.size(), 2u);
  }
  EXPECT_EQ(station.refused, (std::vector<core::Status::Code>{core::Status::Code::kLocked, core::Status::Code::kLocked}));
  EXPECT_EQ(check_says(path), "");

  // The rename of the new index fails: the count mended before is told.
  make_table(path, 50);
  fs::resize_file(path, fs::file_size(path) - 10);
  {
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRename, "T.CDX", 1, EIO);
    const TableMend m = mend_table(path, table_tags(), {});
    EXPECT_EQ(m.status.code(), core::Status::Code::kIo);
    EXPECT_TRUE(m.count.mended());
    EXPECT_EQ(m.count.whole, 49u);
  }
  EXPECT_NE(check_says(path), "") << "the old index is still there";
  const TableMend again = mend_table(path, table_tags(), {});
  ASSERT_TRUE(again.status) << again.status.to_string();
  EXPECT_FALSE(again.count.mended());
  EXPECT_EQ(again.fault, Fault::kChecked);
  EXPECT_EQ(check_says(path), "");

  // The new index cannot be written (a full disk): told, and the repeat
  // mends it.
  fs::remove(cdx);
  {
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kWrite, "T.CDX.NEW", 1, ENOSPC, true);
    const TableMend m = mend_table(path, table_tags(), {});
    EXPECT_EQ(m.status.code(), core::Status::Code::kIo) << m.status.to_string();
    EXPECT_TRUE(m.built.empty());
  }
  const TableMend after_full = mend_table(path, table_tags(), {});
  ASSERT_TRUE(after_full.status) << after_full.status.to_string();
  EXPECT_EQ(after_full.fault, Fault::kMissing);
  EXPECT_EQ(check_says(path), "");

  // A share that refuses locks.
  testing_support::FaultEnv faults;
  xbase::ScopedEnv use(faults);
  faults.fail(testing_support::FaultEnv::Op::kFlock, "T.DBF", 1, ENOLCK);
  const TableMend m = mend_table(path, table_tags(), {});
  EXPECT_EQ(m.status.code(), core::Status::Code::kIo) << m.status.to_string();
  EXPECT_FALSE(m.held);
}

// With synced commits a rebuild's new index file is not relied on before
// its name is on the disk: its directory is synced after the rename, by
// xbtool reindex and by a mend alike; without them no sync is asked.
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
      {"mend", true, [](const std::string& p) { return mend_table(p, table_tags(), with_commits(true)).status; }},
      {"mend", false, [](const std::string& p) { return mend_table(p, table_tags(), with_commits(false)).status; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.synced ? ", synced" : ""));
    ScratchDir dir;
    const std::string path = dir.file("T.DBF");
    make_table(path, 20);
    set_count(path, 19);  // an entry past the count: the mend rebuilds too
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
