// The layout described in cdx_format.h, read by its names from index files
// that other xBase programs wrote: the file header, and each leaf of the tag
// directory rebuilt by hand from its info entries and packed key bytes. And
// the widths of a leaf's info entries as we write them: those FoxPro and
// Harbour's DBFCDX give a leaf of the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "core/byte_order.h"
#include "dbf_test_util.h"
#include "xbase/format/cdx_format.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

using namespace cdx;

const std::string kFixtures = std::string(ZZ_SHARED_DIR) + "/reference/xbase-fixtures/";

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A leaf rebuilt from the documented fields alone: keys and record numbers.
void rebuild_leaf(const uint8_t* page, int key_length, char fill, std::vector<std::string>* keys,
                  std::vector<uint32_t>* recnos) {
  const int rec_bits = page[kLeafRecnoBitsAt], dup_bits = page[kLeafDupBitsAt];
  const int trail_bits = page[kLeafTrailBitsAt], bytes = page[kLeafInfoBytesAt];
  ASSERT_LE(rec_bits + dup_bits + trail_bits, bytes * 8);
  ASSERT_EQ(core::get_le32(page + kLeafRecnoMaskAt), rec_bits == 32 ? 0xFFFFFFFFu : (1u << rec_bits) - 1);
  ASSERT_EQ(page[kLeafDupMaskAt], (1u << dup_bits) - 1);
  ASSERT_EQ(page[kLeafTrailMaskAt], (1u << trail_bits) - 1);
  const size_t count = core::get_le16(page + kKeyCountAt);
  size_t end = kPageSize;  // the previous key's stored bytes begin here
  std::string prev;
  for (size_t i = 0; i < count; ++i) {
    uint64_t info = 0;
    for (int b = 0; b < bytes; ++b) info |= uint64_t{page[kLeafHeader + i * bytes + b]} << (8 * b);
    const int trail = static_cast<int>(info >> (bytes * 8 - trail_bits));
    const int dup = static_cast<int>((info >> (bytes * 8 - trail_bits - dup_bits)) & ((1u << dup_bits) - 1));
    const size_t stored = key_length - dup - trail;
    end -= stored;
    std::string key = prev.substr(0, dup);
    key.append(reinterpret_cast<const char*>(page + end), stored);
    key.append(trail, fill);
    keys->push_back(key);
    recnos->push_back(static_cast<uint32_t>(info & ((uint64_t{1} << rec_bits) - 1)));
    prev = key;
  }
  EXPECT_EQ(core::get_le16(page + kLeafFreeAt), end - kLeafHeader - count * bytes);
}

TEST(CdxFormat, OtherWritersFilesReadByTheDocumentedNames) {
  struct Fixture {
    const char* name;
    const char* a_tag;  // one of its tag names, as the directory holds it
  };
  for (const Fixture& f : {Fixture{"harbour-dbfcdx/rej.cdx", "NAZWA     "},
                           Fixture{"dbd-xbase/rooms.cdx", "ROOMNAME  "},
                           Fixture{"harbour-dbfcdx-shared/STRESS.CDX", nullptr}}) {
    const char* name = f.name;
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = read_file(kFixtures + name);
    ASSERT_GE(file.size(), kHeaderSize + kPageSize);
    const uint8_t* h = file.data();
    EXPECT_EQ(h[kOptionsAt], kOptDirectory);
    EXPECT_EQ(h[kSignatureAt], kSignature);
    EXPECT_EQ(core::get_le16(h + kKeyLengthAt), kTagNameLength);
    EXPECT_EQ(core::get_le16(h + kDescendingAt), 0);
    // The directory tree of these small files is one root leaf.
    const uint32_t root = core::get_le32(h + kRootAt);
    ASSERT_EQ(root % kPageSize, 0u);
    ASSERT_LE(root + kPageSize, file.size());
    const uint8_t* page = file.data() + root;
    ASSERT_EQ(core::get_le16(page + kAttrAt), kAttrRoot | kAttrLeaf);
    EXPECT_EQ(core::get_le32(page + kLeftAt), kNoPage);
    EXPECT_EQ(core::get_le32(page + kRightAt), kNoPage);

    std::vector<std::string> keys;
    std::vector<uint32_t> recnos;
    rebuild_leaf(page, kTagNameLength, ' ', &keys, &recnos);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(keys.empty());
    if (f.a_tag) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), f.a_tag), keys.end());
    }
    Node node;
    ASSERT_TRUE(decode_node(page, root, kTagNameLength, ' ', file.size(), &node).is_ok());
    ASSERT_EQ(node.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(std::string(node.key(i)), keys[i]);
      EXPECT_EQ(node.recnos[i], recnos[i]);
      // Each directory entry points at a tag header in the same layout.
      const uint8_t* tag = file.data() + recnos[i];
      ASSERT_LE(recnos[i] + kHeaderSize, file.size());
      EXPECT_EQ(tag[kOptionsAt] & kOptTag, kOptTag) << keys[i];
      const int key_length = core::get_le16(tag + kKeyLengthAt);
      EXPECT_TRUE(key_length >= 1 && key_length <= kMaxKeyLength) << keys[i];
      const size_t key_pos = core::get_le16(tag + kKeyExprPosAt);
      const size_t key_len = core::get_le16(tag + kKeyExprLengthAt);
      ASSERT_LE(key_pos + key_len, kExprPoolSize) << keys[i];
      EXPECT_NE(tag[kExprPoolAt + key_pos], 0) << keys[i] << ": an empty key expression";
    }
  }
}

// A leaf may give its info entries all eight bytes and the duplicate and
// trailing counts no bits: those counts then sit at bit 64 and are 0, each
// key stored whole.
TEST(CdxFormat, LeafWithEightInfoBytesAndNoCountBitsDecodes) {
  const std::vector<std::string> keys = {"ABCD", "ABCE", "ZZZZ"};
  uint8_t page[kPageSize] = {};
  core::put_le16(page + kAttrAt, kAttrRoot | kAttrLeaf);
  core::put_le16(page + kKeyCountAt, static_cast<uint16_t>(keys.size()));
  core::put_le32(page + kLeftAt, kNoPage);
  core::put_le32(page + kRightAt, kNoPage);
  core::put_le32(page + kLeafRecnoMaskAt, 0xFFFFFFFFu);
  page[kLeafRecnoBitsAt] = 32;
  page[kLeafInfoBytesAt] = 8;
  size_t end = kPageSize;
  for (size_t i = 0; i < keys.size(); ++i) {
    core::put_le32(page + kLeafHeader + i * 8, static_cast<uint32_t>(100 + i));
    end -= keys[i].size();
    std::copy(keys[i].begin(), keys[i].end(), page + end);
  }
  core::put_le16(page + kLeafFreeAt, static_cast<uint16_t>(end - kLeafHeader - keys.size() * 8));
  Node node;
  core::Status st = decode_node(page, 1024, 4, ' ', 1 << 20, &node);
  ASSERT_TRUE(st.is_ok()) << st.to_string();
  ASSERT_EQ(node.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(std::string(node.key(i)), keys[i]);
    EXPECT_EQ(node.recnos[i], 100 + i);
  }
}

// The widths a leaf page declares for its info entries (record number mask
// and bits, count masks and bits, bytes an entry).
std::string declared_widths(const uint8_t* page) {
  return std::string(reinterpret_cast<const char*>(page + kLeafRecnoMaskAt), kLeafHeader - kLeafRecnoMaskAt);
}

// A leaf of `key_length`-byte keys whose largest record number is
// `largest` declares the widths DBFCDX gives it: counts of as many bits as
// the key length needs, an entry of three bytes at least, one more byte
// each time the largest record number outgrows what the counts leave.
TEST(CdxFormat, LeafEntriesTakeTheWidthsDbfcdxGivesThem) {
  struct Case {
    int key_length;
    uint32_t largest;
    int bytes, rec_bits, count_bits;
  };
  const Case cases[] = {
      {10, 1, 3, 16, 4},          {10, 255, 3, 16, 4},       {10, 65535, 3, 16, 4},
      {10, 65536, 4, 24, 4},      {10, 16777216, 5, 32, 4},  {24, 63, 3, 14, 5},
      {24, 16384, 4, 22, 5},      {240, 200, 3, 8, 8},       {240, 256, 4, 16, 8},
      {1, 1, 3, 22, 1},           {1, 4194304, 4, 30, 1},    {6, 1000, 3, 18, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key length " << c.key_length << ", record " << c.largest);
    Node leaf;
    leaf.attr = kAttrRoot | kAttrLeaf;
    leaf.key_length = c.key_length;
    leaf.insert(0, std::string(c.key_length, 'A'), 1);
    leaf.insert(1, std::string(c.key_length, 'B'), c.largest);
    uint8_t page[kPageSize];
    ASSERT_TRUE(encode_node(leaf, page));
    EXPECT_EQ(page[kLeafInfoBytesAt], c.bytes);
    EXPECT_EQ(page[kLeafRecnoBitsAt], c.rec_bits);
    EXPECT_EQ(core::get_le32(page + kLeafRecnoMaskAt), c.rec_bits == 32 ? 0xFFFFFFFFu : (1u << c.rec_bits) - 1);
    EXPECT_EQ(page[kLeafDupBitsAt], c.count_bits);
    EXPECT_EQ(page[kLeafTrailBitsAt], c.count_bits);
    EXPECT_EQ(page[kLeafDupMaskAt], (1u << c.count_bits) - 1);
    EXPECT_EQ(page[kLeafTrailMaskAt], (1u << c.count_bits) - 1);
    EXPECT_EQ(leaf_info_bytes(c.key_length, c.largest), c.bytes);
    // Both keys stored whole: the free bytes count the entries' width.
    EXPECT_EQ(core::get_le16(page + kLeafFreeAt), kLeafSpace - 2 * c.bytes - 2 * c.key_length);
    Node back;
    ASSERT_TRUE(decode_node(page, 1024, c.key_length, ' ', 1 << 20, &back).is_ok());
    EXPECT_EQ(back.recnos, leaf.recnos);
  }
}

// Every leaf of the files Harbour's DBFCDX and FoxPro wrote, packed again
// here from its entries, declares the widths it was written with: among
// them leaves whose record numbers would fit entries narrower than three
// bytes.
TEST(CdxFormat, LeavesPackedAgainDeclareTheWidthsOtherWritersGaveThem) {
  for (const char* name : {"harbour-dbfcdx/rej.cdx", "harbour-dbfcdx-shared/STRESS.CDX", "dbd-xbase/rooms.cdx"}) {
    SCOPED_TRACE(name);
    const std::string file = testing::read_file(kFixtures + name);
    const std::vector<testing::LeafPage> leaves = testing::leaf_pages(file);
    ASSERT_FALSE(leaves.empty());
    size_t few_records = 0;  // leaves whose record numbers all fit 8 bits
    for (const testing::LeafPage& leaf : leaves) {
      SCOPED_TRACE(::testing::Message() << "page " << leaf.offset);
      // The keys blanked: DBFCDX packs some of these leaves tighter than
      // we do, and the widths do not hang on the keys.
      Node entries = leaf.node;
      std::fill(entries.keys.begin(), entries.keys.end(), ' ');
      entries.key_bytes = -1;
      uint8_t page[kPageSize];
      ASSERT_TRUE(encode_node(entries, page));
      EXPECT_EQ(declared_widths(page), declared_widths(leaf.bytes.data()));
      uint32_t largest = 0;
      for (uint32_t r : leaf.node.recnos) largest = std::max(largest, r);
      few_records += largest < 256;
    }
    EXPECT_GT(few_records, 0u);
  }
}

// The leaves we write, one entry at a time or in bulk, take the same
// widths: tags of 10-byte keys over 300 records (and the tag directory,
// whose keys are 10 bytes too) give every leaf three-byte entries with 16
// bits of record number, also those that hold record numbers below 256
// alone.
TEST(CdxFormat, LeavesWeWriteTakeTheWidthsDbfcdxGivesThem) {
  testing::ScratchDir dir;
  const std::string path = dir.file("W.CDX");
  auto file = CdxFile::create(path, core::CodePage::kCp852, false);
  ASSERT_TRUE(file.is_ok()) << file.status().to_string();
  auto key_of = [](uint32_t r) {
    char k[16];
    std::snprintf(k, sizeof k, "K%05u", r);
    return keys::encode_char(k, 10);
  };
  TagInfo info;
  info.name = "BULK";
  info.key_expr = "K";
  info.key_length = 10;
  uint32_t next = 1;
  ASSERT_TRUE(file.value()->build_tag(info, [&](KeyEntry& e) {
    if (next > 300) return false;
    e.key = key_of(next);
    e.recno = next++;
    return true;
  }).is_ok());
  info.name = "ONEBYONE";
  ASSERT_TRUE(file.value()->build_tag(info, [](KeyEntry&) { return false; }).is_ok());
  CdxTag* tag = file.value()->tag("ONEBYONE");
  ASSERT_NE(tag, nullptr);
  ASSERT_TRUE(file.value()->lock(LockMode::kExclusive).is_ok());
  for (uint32_t r = 1; r <= 300; ++r) ASSERT_TRUE(tag->insert(key_of(r), r).is_ok());
  for (uint32_t r = 2; r <= 300; r += 3) ASSERT_TRUE(tag->remove(key_of(r), r).is_ok());
  ASSERT_TRUE(file.value()->unlock().is_ok());
  testing::expect_clean(*file.value());
  file.value().reset();

  const std::vector<testing::LeafPage> leaves = testing::leaf_pages(testing::read_file(path));
  size_t small = 0;
  for (const testing::LeafPage& leaf : leaves) {
    SCOPED_TRACE(::testing::Message() << "page " << leaf.offset);
    uint32_t largest = 0;
    for (uint32_t r : leaf.node.recnos) largest = std::max(largest, r);
    small += largest < 256;
    EXPECT_EQ(leaf.bytes[kLeafInfoBytesAt], 3);
    EXPECT_EQ(leaf.bytes[kLeafRecnoBitsAt], 16);
    EXPECT_EQ(leaf.bytes[kLeafDupBitsAt], 4);
    EXPECT_EQ(leaf.bytes[kLeafTrailBitsAt], 4);
  }
  EXPECT_GE(small, 2u);  // in each tag, a leaf of the first records
}

}  // namespace
}  // namespace xbase
