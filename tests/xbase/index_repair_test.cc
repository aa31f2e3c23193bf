// The repair an index owes once another program wrote on what a dead
// writer of ours left (or left a record without its keys): the next
// station that locks the index makes every tag one tree again and each
// entry of the records owed the key its record gives, and a commit that
// finds a record's old key missing stops, undone whole, and has it
// mended, never passing over it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/cdx_repair_note.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

using testing::ScratchDir;

constexpr int kRecords = 600;

// A table of 600 records with one tag over K: a root and a row of leaves.
std::string make_table(const ScratchDir& dir) {
  std::string path = dir.file("REP.DBF");
  EXPECT_TRUE(testing::make_scattered_table(path, kRecords).is_ok());
  return path;
}

// Another program's write of record `recno`'s K, with nothing done to the
// index.
void write_key_raw(const std::string& dbf, uint32_t recno, const std::string& key) {
  const std::string file = testing::read_file(dbf);
  const uint32_t header = cdx::get_le16(reinterpret_cast<const uint8_t*>(file.data() + 8));
  const uint32_t length = cdx::get_le16(reinterpret_cast<const uint8_t*>(file.data() + 10));
  int fd = ::open(dbf.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, key.data(), key.size(), header + (recno - 1) * length + 1), static_cast<ssize_t>(key.size()));
  ::close(fd);
}

std::string check(const std::string& dbf, int* code) {
  return testing::run_capture(std::string(ZZ_BIN_DIR) + "/xbtool check " + dbf + " 2>&1", code);
}

// Another program wrote record 7 and died before its keys: our update of
// it finds its old key missing from the tag.
TEST(IndexRepair, ACommitThatFindsAnOldKeyMissingIsUndoneAndHasTheRecordMended) {
  for (const bool synced : {false, true}) {
    SCOPED_TRACE(synced ? "synced" : "undo");
    ScratchDir dir;
    const std::string path = make_table(dir);
    write_key_raw(path, 7, "ZZZZZ7");
    auto wa = WorkArea::open(path, testing::opened_synced(synced));
    ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
    WorkArea& t = *wa.value();
    ASSERT_TRUE(t.go_to(7).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.set_char("K", "QQQQQ7").is_ok());
    const core::Status st = t.commit();
    EXPECT_EQ(st.code(), core::Status::Code::kCorruption) << st.to_string();
    EXPECT_NE(st.message().find("holds no entry of record 7"), std::string::npos) << st.to_string();
    EXPECT_NE(st.message().find("try again"), std::string::npos) << st.to_string();
    // Nothing of the change is in, and the index holds the record as the
    // other program left it.
    int code = 0;
    std::string out = check(path, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(testing::read_file(path).find("ZZZZZ7"), std::string::npos);
    // Again: it stands.
    ASSERT_TRUE(t.go_to(7).is_ok());
    ASSERT_TRUE(t.rlock().is_ok());
    ASSERT_TRUE(t.set_char("K", "QQQQQ7").is_ok());
    ASSERT_TRUE(t.commit().is_ok());
    ASSERT_TRUE(t.unlock_all().is_ok());
    auto found = t.seek(Value("QQQQQ7"));
    ASSERT_TRUE(found.is_ok());
    EXPECT_TRUE(found.value());
    EXPECT_EQ(t.recno(), 7u);
    ASSERT_TRUE(t.close().is_ok());
    out = check(path, &code);
    EXPECT_EQ(code, 0) << out;
  }
}

uint32_t be32(const std::string& b, size_t at) { return cdx::get_be32(reinterpret_cast<const uint8_t*>(b.data() + at)); }
void put32(std::string& b, size_t at, uint32_t v) { cdx::put_le32(reinterpret_cast<uint8_t*>(b.data() + at), v); }
void put_be(std::string& b, size_t at, uint32_t v) { cdx::put_be32(reinterpret_cast<uint8_t*>(b.data() + at), v); }

// The tag's root: the one branch page marked root.
uint32_t root_of(const std::string& file) {
  for (size_t off = cdx::kHeaderSize; off + cdx::kPageSize <= file.size(); off += cdx::kPageSize) {
    if (cdx::get_le16(reinterpret_cast<const uint8_t*>(file.data() + off)) == cdx::kAttrRoot) {
      return static_cast<uint32_t>(off);
    }
  }
  return 0;
}

// A branch entry's record number: after its key (6 bytes) in the entry.
constexpr size_t kEntry = 6 + 8;
uint32_t entry_recno(const std::string& file, uint32_t page, size_t i) {
  return be32(file, page + cdx::kInteriorHeader + i * kEntry + 6);
}
uint32_t entry_child(const std::string& file, uint32_t page, size_t i) {
  return be32(file, page + cdx::kInteriorHeader + i * kEntry + 10);
}

struct Torn {
  const char* name;
  void (*apply)(std::string& file, const std::string& dbf);
  std::vector<uint32_t> owed;  // none: every record
};

const Torn kTorn[] = {
    // As Harbour finds on a descent and aborts on: the branch entry of
    // the first leaf names another record than the leaf's last entry.
    {"a separator names another record",
     [](std::string& f, const std::string&) {
       const uint32_t root = root_of(f);
       put_be(f, root + cdx::kInteriorHeader + 6, entry_recno(f, root, 0) + 100000);
     },
     {5}},
    // A split cut short: the second leaf is left out of the level's chain.
    {"a leaf left out of its level's chain",
     [](std::string& f, const std::string&) {
       const uint32_t root = root_of(f);
       const uint32_t first = entry_child(f, root, 0), third = entry_child(f, root, 2);
       put32(f, first + 8, third);
       put32(f, third + 4, first);
     },
     {}},
    // A record another program changed, its entry the old key still.
    {"a record's entry is its old key",
     [](std::string&, const std::string& dbf) { write_key_raw(dbf, 9, "AAAAA9"); }, {9}},
};

TEST(IndexRepair, TheNextStationMendsATornTreeAndTheEntriesOwed) {
  for (const Torn& c : kTorn) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = make_table(dir);
    const std::string cdx_path = dir.file("REP.CDX");
    std::string file = testing::read_file(cdx_path);
    ASSERT_NE(root_of(file), 0u);
    c.apply(file, path);
    testing::write_file(cdx_path, file);
    {
      // As a recovery notes what it had to leave.
      int fd = ::open(cdx_path.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(repair_note::note(fd, cdx_path, c.owed, false).is_ok());
      ::close(fd);
    }
    {
      auto wa = WorkArea::open(path);
      ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
      EXPECT_TRUE(wa.value()->close().is_ok());
    }
    auto owed = testing::owed_repair(cdx_path);
    ASSERT_TRUE(owed.is_ok()) << owed.status().to_string();
    EXPECT_FALSE(owed.value().owed);
    int code = 0;
    const std::string out = check(path, &code);
    EXPECT_EQ(code, 0) << out;
    // Every branch entry is its child's last entry, as Harbour checks.
    file = testing::read_file(cdx_path);
    const uint32_t root = root_of(file);
    ASSERT_NE(root, 0u);
    const size_t n = cdx::get_le16(reinterpret_cast<const uint8_t*>(file.data() + root + 2));
    for (size_t i = 0; i < n; ++i) {
      cdx::Node leaf;
      const uint32_t child = entry_child(file, root, i);
      ASSERT_TRUE(cdx::decode_node(reinterpret_cast<const uint8_t*>(file.data() + child), child, 6, ' ', file.size(),
                                   &leaf)
                      .is_ok());
      ASSERT_GT(leaf.size(), 0u);
      EXPECT_EQ(entry_recno(file, root, i), leaf.recnos.back()) << "entry " << i;
      EXPECT_EQ(file.substr(root + cdx::kInteriorHeader + i * kEntry, 6), std::string(leaf.key(leaf.size() - 1)))
          << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace xbase
