// Damaged indexes: a free list that loops or holds a page a tree uses,
// sibling chains that skip or repeat a leaf, and branch entries that are not
// their child's last entry (which Harbour's DBFCDX aborts on). The index
// check reports each one (and xbtool check fails on it); a change that would
// take a used page from the free list is refused as corruption.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/require_tool.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// A table of 600 records with one tag over K: a root and a row of leaves.
std::string make_table(const ScratchDir& dir) {
  std::string path = dir.file("CHK.DBF");
  EXPECT_TRUE(testing::make_scattered_table(path, 600).is_ok());
  return path;
}

uint32_t le32(const std::string& b, size_t at) {
  return cdx::get_le32(reinterpret_cast<const uint8_t*>(b.data() + at));
}
void put32(std::string& b, size_t at, uint32_t v) { cdx::put_le32(reinterpret_cast<uint8_t*>(b.data() + at), v); }

// The tag's leaves from left to right (the only non-root leaves of the file).
std::vector<uint32_t> leaves(const std::string& file) {
  std::vector<uint32_t> all;
  for (size_t off = cdx::kHeaderSize; off + cdx::kPageSize <= file.size(); off += cdx::kPageSize) {
    if (cdx::get_le16(reinterpret_cast<const uint8_t*>(file.data() + off)) == cdx::kAttrLeaf) all.push_back(off);
  }
  std::vector<uint32_t> chain;
  for (uint32_t off : all) {
    if (le32(file, off + 4) == cdx::kNoPage) chain.push_back(off);
  }
  while (!chain.empty() && chain.size() < all.size() && le32(file, chain.back() + 8) != cdx::kNoPage) {
    chain.push_back(le32(file, chain.back() + 8));
  }
  return chain;
}

// The tag's root (the only interior root of the file; the tag directory's
// root is a leaf).
uint32_t root(const std::string& file) {
  for (size_t off = cdx::kHeaderSize; off + cdx::kPageSize <= file.size(); off += cdx::kPageSize) {
    if (cdx::get_le16(reinterpret_cast<const uint8_t*>(file.data() + off)) == cdx::kAttrRoot) return off;
  }
  ADD_FAILURE() << "no interior root";
  return 0;
}

// Entry `i` of the tag's root: its key (6 bytes) and record number.
constexpr size_t kRootEntry = 6 + cdx::kBranchPointers;
size_t root_entry(const std::string& file, size_t i) { return root(file) + cdx::kInteriorHeader + i * kRootEntry; }

struct Damage {
  const char* name;
  void (*apply)(std::string& file, const std::vector<uint32_t>& leaves);
  const char* finding;
};

const Damage kDamages[] = {
    {"free list loops",
     [](std::string& f, const std::vector<uint32_t>&) {
       uint32_t a = static_cast<uint32_t>(f.size()), b = a + cdx::kPageSize;
       f.append(2 * cdx::kPageSize, '\0');
       put32(f, 4, a);
       put32(f, a, b);
       put32(f, b, a);
     },
     "free list loops"},
    {"free list holds a live leaf",
     [](std::string& f, const std::vector<uint32_t>& l) { put32(f, 4, l[1]); }, "which is in use"},
    {"right chain skips a leaf",
     [](std::string& f, const std::vector<uint32_t>& l) { put32(f, l[0] + 8, l[2]); }, "right sibling"},
    {"left chain skips a leaf",
     [](std::string& f, const std::vector<uint32_t>& l) { put32(f, l[2] + 4, l[0]); }, "left sibling"},
    {"two leaves swapped in the chain",
     [](std::string& f, const std::vector<uint32_t>& l) {
       put32(f, l[0] + 8, l[2]);
       put32(f, l[2] + 8, l[1]);
     },
     "right sibling"},
    {"a branch entry names a later record of its child's last key",
     [](std::string& f, const std::vector<uint32_t>&) {
       const size_t e = root_entry(f, 0) + 6;
       cdx::put_be32(reinterpret_cast<uint8_t*>(f.data() + e), cdx::get_be32(reinterpret_cast<const uint8_t*>(f.data() + e)) + 1);
     },
     "is not the last entry of page"},
    {"a branch entry still names an entry its child gave to the next leaf",
     [](std::string& f, const std::vector<uint32_t>&) {
       // As DBFCDX left it: the key and record number of the next child's
       // last entry, over the first child.
       f.replace(root_entry(f, 0), 6 + 4, f, root_entry(f, 1), 6 + 4);
     },
     "is not the last entry of page"},
};

TEST(CdxCheck, EveryDamageIsReported) {
  ScratchDir dir;
  std::string path = make_table(dir);
  const std::string cdx = dir.file("CHK.CDX");
  const std::string good = testing::read_file(cdx);
  auto chain = leaves(good);
  ASSERT_GE(chain.size(), 4u);
  {
    auto f = CdxFile::open(cdx, core::CodePage::kCp852, true);
    ASSERT_TRUE(f.is_ok());
    std::vector<std::string> findings;
    std::vector<std::pair<std::string, uint64_t>> entries;
    ASSERT_TRUE(f.value()->check(&findings, &entries).is_ok());
    EXPECT_TRUE(findings.empty()) << findings.front();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, 600u);
  }
  std::string tool = std::string(ZZ_BIN_DIR) + "/xbtool";
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string bad = good;
    d.apply(bad, chain);
    testing::write_file(cdx, bad);
    auto f = CdxFile::open(cdx, core::CodePage::kCp852, true);
    ASSERT_TRUE(f.is_ok());
    std::vector<std::string> findings;
    std::vector<std::pair<std::string, uint64_t>> entries;
    ASSERT_TRUE(f.value()->check(&findings, &entries).is_ok());
    bool named = false;
    for (const auto& x : findings) named = named || x.find(d.finding) != std::string::npos;
    EXPECT_TRUE(named) << (findings.empty() ? std::string("no findings") : findings.front());
    f.value().reset();
    ZZ_REQUIRE_TOOL(std::filesystem::exists(tool), "xbtool");
    int status = 0;
    std::string out = testing::run_capture(tool + " check " + path + " 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find(d.finding), std::string::npos) << out;
  }
}

// The free list's head is a leaf on the path of an insertion that splits:
// taking it for the new page would free a page the split still works on.
TEST(CdxCheck, FreeListOnTheSplitPathIsCorruption) {
  ScratchDir dir;
  make_table(dir);
  const std::string cdx = dir.file("CHK.CDX");
  std::string bytes = testing::read_file(cdx);
  auto chain = leaves(bytes);
  ASSERT_GE(chain.size(), 3u);
  // The leaf where keys from 050000 on go.
  uint32_t target = 0;
  for (uint32_t off : chain) {
    cdx::Node n;
    ASSERT_TRUE(cdx::decode_node(reinterpret_cast<const uint8_t*>(bytes.data() + off), off, 6, ' ',
                                 bytes.size(), &n).is_ok());
    if (n.size() > 0 && std::string(n.key(n.size() - 1)) >= "050000") {
      target = off;
      break;
    }
  }
  ASSERT_NE(target, 0u);
  put32(bytes, 4, target);
  testing::write_file(cdx, bytes);
  auto f = CdxFile::open(cdx, core::CodePage::kCp852, false);
  ASSERT_TRUE(f.is_ok());
  CdxTag* tag = f.value()->tag("K");
  ASSERT_NE(tag, nullptr);
  core::Status st;
  for (int i = 0; i < 200 && st.is_ok(); ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "05%04d", i);
    st = tag->insert(key, 1000 + i);
  }
  EXPECT_EQ(st.code(), core::Status::Code::kCorruption) << st.to_string();
}

// The index as Harbour's DBFCDX left it when it aborted on the table of
// ../shared/reference/xbase-fixtures/harbour-dbfcdx-small-leaves (fixtures/
// harbour-wrong-parent-key/README.md): the check names the tag, the branch
// page and its entry, and the leaf whose last entry that entry should be.
TEST(CdxCheck, NamesTheBranchEntryHarbourAbortedOn) {
  ScratchDir dir;
  const std::string cdx = dir.file("STRESS.CDX");
  testing::write_file(cdx, testing::read_file(std::string(ZZ_SOURCE_DIR) +
                                              "/tests/xbase/fixtures/harbour-wrong-parent-key/STRESS.CDX"));
  auto f = CdxFile::open(cdx, core::CodePage::kCp852, true);
  ASSERT_TRUE(f.is_ok()) << f.status().to_string();
  std::vector<std::string> findings;
  std::vector<std::pair<std::string, uint64_t>> entries;
  ASSERT_TRUE(f.value()->check(&findings, &entries).is_ok());
  ASSERT_EQ(findings.size(), 1u) << (findings.empty() ? std::string("no findings") : findings.back());
  EXPECT_EQ(findings[0], "tag KEY: page 15872: entry 3 (record 40) is not the last entry of page 19968 (record 177)");
}

}  // namespace
}  // namespace xbase
