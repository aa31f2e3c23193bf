// A table Harbour and this program wrote at once, whose index holds a
// leaf (tag KEY) that Harbour packed tighter than we pack: its 70 keys need
// 489 bytes of 488 our way. Every change that touches that leaf, even
// only its sibling pointer, must split it rather than fail the commit
// with "page ... overflows".
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "cdx_test_util.h"
#include "dbf_test_util.h"
#include "../support/require_tool.h"
#include "xbase/index/cdx.h"
#include "xbase/format/cdx_page.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

using testing::ScratchDir;

constexpr uint32_t kTightLeaf = 434176;  // the README's page, of tag KEY

bool have_xz() { return std::system("command -v xz > /dev/null 2>&1") == 0; }

// STRESS.DBF, .CDX and .FPT unpacked into `dir`.
void unpack(const ScratchDir& dir) {
  const std::string archive = testing::fixture("harbour-dbfcdx-overflow/STRESS.tar.xz");
  const int rc = std::system(("tar -xJf '" + archive + "' -C '" + dir.path() + "'").c_str());
  ASSERT_EQ(rc, 0) << "tar could not unpack " << archive;
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    ASSERT_TRUE(std::filesystem::exists(dir.file(std::string("STRESS") + ext))) << ext;
  }
}

using testing::entries_of;
using testing::expect_clean;

// What xbtool check says of the table (exit code and output).
std::pair<int, std::string> xbtool_check(const std::string& dbf) {
  const std::string tool = std::string(ZZ_BIN_DIR) + "/xbtool";
  EXPECT_TRUE(std::filesystem::exists(tool)) << "xbtool not built";
  int status = 0;
  std::string out = testing::run_capture(tool + " check " + dbf + " 2>&1", &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A leaf page of tag KEY (10-byte keys) decoded from the file as it is.
cdx::Node leaf_of(const std::string& cdx, uint32_t off) {
  const std::string file = testing::read_file(cdx);
  cdx::Node n;
  EXPECT_LE(off + cdx::kPageSize, file.size());
  if (off + cdx::kPageSize > file.size()) return n;
  core::Status st = cdx::decode_node(reinterpret_cast<const uint8_t*>(file.data()) + off, off, 10,
                                     ' ', file.size(), &n);
  EXPECT_TRUE(st.is_ok()) << st.to_string();
  EXPECT_TRUE(n.is_leaf()) << off;
  return n;
}

// Changes of tag KEY beside the tight leaf, each committed on a fresh
// copy and then undone by a second commit; `left` is the tight leaf's left
// neighbour as the file has it.
struct Beside {
  const char* name;
  void (*change)(CdxTag& tag, const cdx::Node& left, bool undo);
};

void add_to_the_left_neighbour(CdxTag& tag, const cdx::Node& left, bool undo) {
  // Entries that continue the run at the end of the left neighbour go
  // there until it splits; its new right piece becomes the tight leaf's
  // left sibling.
  const std::string last(left.key(left.size() - 1));
  for (uint32_t i = 0; i < 120; ++i) {
    core::Status st = undo ? tag.remove(last, 100000 + i) : tag.insert(last, 100000 + i);
    ASSERT_TRUE(st.is_ok()) << i << ": " << st.to_string();
  }
}

void empty_the_left_neighbour(CdxTag& tag, const cdx::Node& left, bool undo) {
  // The neighbour's page is freed and the tight leaf's left pointer moves.
  for (size_t i = 0; i < left.size(); ++i) {
    core::Status st = undo ? tag.insert(left.key(i), left.recnos[i]) : tag.remove(left.key(i), left.recnos[i]);
    ASSERT_TRUE(st.is_ok()) << i << ": " << st.to_string();
  }
}

class TightLeaf : public ::testing::TestWithParam<Beside> {};

TEST_P(TightLeaf, TakesChangesBesideIt) {
  ZZ_REQUIRE_TOOL(have_xz(), "xz");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(unpack(dir));
  const std::string cdx = dir.file("STRESS.CDX");
  // The fixture as its README describes it: a leaf of 70 keys that our
  // packing does not fit in a page.
  const cdx::Node tight = leaf_of(cdx, kTightLeaf);
  ASSERT_EQ(tight.size(), 70u);
  ASSERT_GT(cdx::used_bytes(tight), cdx::kLeafSpace);
  const cdx::Node left = leaf_of(cdx, tight.left);
  ASSERT_EQ(left.right, kTightLeaf);
  ASSERT_GT(left.size(), 0u);

  auto opened = CdxFile::open(cdx, core::CodePage::kCp852, false);
  ASSERT_TRUE(opened.is_ok()) << opened.status().to_string();
  CdxFile& file = *opened.value();
  CdxTag* tag = file.tag("KEY");
  ASSERT_NE(tag, nullptr);
  const std::vector<KeyEntry> before = entries_of(*tag);
  for (bool undo : {false, true}) {
    ASSERT_TRUE(file.lock(LockMode::kExclusive).is_ok());
    GetParam().change(*tag, left, undo);
    core::Status written = file.unlock();
    ASSERT_TRUE(written.is_ok()) << written.to_string();
    expect_clean(file);
  }
  const std::vector<KeyEntry> after = entries_of(*tag);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(after[i].key, before[i].key) << i;
    ASSERT_EQ(after[i].recno, before[i].recno) << i;
  }
  opened.value().reset();
  auto [code, out] = xbtool_check(dir.file("STRESS.DBF"));
  EXPECT_EQ(code, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Changes, TightLeaf,
                         ::testing::Values(Beside{"AddedToItsLeftNeighbour", add_to_the_left_neighbour},
                                           Beside{"LeftNeighbourEmptied", empty_the_left_neighbour}),
                         [](const auto& info) { return std::string(info.param.name); });

// One writer of ours making 3,000 updates of random records' key on a
// fresh copy, half of them into the run of keys just before the tight
// leaf: every commit succeeds, the records hold what was written last,
// and the table checks clean.
TEST(TightLeafTable, TakesThousandsOfUpdates) {
  ZZ_REQUIRE_TOOL(have_xz(), "xz");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(unpack(dir));
  const cdx::Node tight = leaf_of(dir.file("STRESS.CDX"), kTightLeaf);
  ASSERT_GT(cdx::used_bytes(tight), cdx::kLeafSpace);
  const cdx::Node left = leaf_of(dir.file("STRESS.CDX"), tight.left);
  ASSERT_GT(left.size(), 0u);
  const std::string near(left.key(left.size() - 1).substr(0, 3));
  auto wa = WorkArea::open(dir.file("STRESS.DBF"), OpenOptions{});
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  auto count = t.record_count();
  ASSERT_TRUE(count.is_ok());
  std::mt19937 rng(25);
  const std::string letters = "0123ABCDEFGHIJKLMNOPabcdez\x88\x97\xa5\xbe\xe0";
  std::map<uint32_t, std::string> written;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t r = 1 + rng() % count.value();
    std::string k = i % 2 == 0 ? near : std::string();
    for (size_t n = k.size() + 1 + rng() % 7; k.size() < n;) k += letters[rng() % letters.size()];
    core::Status st = t.go_to(r);
    if (st.is_ok()) st = t.rlock();
    if (st.is_ok()) st = t.set_char("K", k);
    if (st.is_ok()) st = t.commit();
    if (st.is_ok()) st = t.unlock_all();
    ASSERT_TRUE(st.is_ok()) << "update " << i << " of record " << r << ": " << st.to_string();
    k.resize(10, ' ');
    written[r] = k;
  }
  for (const auto& [r, k] : written) {
    ASSERT_TRUE(t.go_to(r).is_ok());
    auto v = t.get("K");
    ASSERT_TRUE(v.is_ok());
    ASSERT_EQ(v.value().as_char(), k) << r;
  }
  ASSERT_TRUE(t.close().is_ok());
  auto [code, out] = xbtool_check(dir.file("STRESS.DBF"));
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("KEY: 7199 entries, ok"), std::string::npos) << out;
}

}  // namespace
}  // namespace xbase
