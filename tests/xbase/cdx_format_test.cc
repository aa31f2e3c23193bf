// The layout described in cdx_format.h, read by its names from index files
// that other xBase programs wrote: the file header, and each leaf of the tag
// directory rebuilt by hand from its info entries and packed key bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "xbase/cdx_format.h"
#include "xbase/cdx_page.h"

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

}  // namespace
}  // namespace xbase
