// What the index tests over other programs' files ask of an index: every
// entry of a tag in order, a check that finds nothing, and every leaf page
// as the file holds it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"

namespace xbase::testing {

inline std::vector<KeyEntry> entries_of(CdxTag& tag) {
  std::vector<KeyEntry> out;
  auto c = tag.cursor();
  EXPECT_TRUE(c->first().is_ok());
  while (c->valid()) {
    out.push_back(c->entry());
    EXPECT_TRUE(c->next().is_ok());
  }
  return out;
}

inline void expect_clean(CdxFile& file) {
  std::vector<std::string> findings;
  std::vector<std::pair<std::string, uint64_t>> entries;
  ASSERT_TRUE(file.check(&findings, &entries).is_ok());
  for (const auto& f : findings) ADD_FAILURE() << f;
}

// A leaf page of an index file: where it lies, its bytes and its entries.
struct LeafPage {
  uint32_t offset = 0;
  std::array<uint8_t, cdx::kPageSize> bytes{};
  cdx::Node node;
};

// Every leaf of the index file `bytes`, the tag directory's and each tag's
// (found through the directory), walked down from their roots.
inline std::vector<LeafPage> leaf_pages(const std::string& bytes) {
  std::vector<LeafPage> out;
  const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
  auto walk = [&](auto& self, uint32_t off, int key_length, int depth) -> void {
    cdx::Node n;
    if (depth > 32 || off + cdx::kPageSize > bytes.size()) {
      ADD_FAILURE() << "page " << off << " is out of the file or too deep";
      return;
    }
    core::Status st = cdx::decode_node(file + off, off, key_length, ' ', bytes.size(), &n);
    if (!st.is_ok()) {
      ADD_FAILURE() << st.to_string();
      return;
    }
    if (!n.is_leaf()) {
      for (uint32_t child : n.children) self(self, child, key_length, depth + 1);
      return;
    }
    LeafPage leaf;
    leaf.offset = off;
    std::copy(file + off, file + off + cdx::kPageSize, leaf.bytes.begin());
    leaf.node = std::move(n);
    out.push_back(std::move(leaf));
  };
  if (bytes.size() < cdx::kHeaderSize) return out;
  walk(walk, core::get_le32(file + cdx::kRootAt), cdx::kTagNameLength, 0);
  const size_t directory = out.size();
  for (size_t i = 0; i < directory; ++i) {
    for (uint32_t header : std::vector<uint32_t>(out[i].node.recnos)) {
      if (header + cdx::kHeaderSize > bytes.size()) {
        ADD_FAILURE() << "tag header " << header << " is out of the file";
        continue;
      }
      walk(walk, core::get_le32(file + header + cdx::kRootAt), core::get_le16(file + header + cdx::kKeyLengthAt), 0);
    }
  }
  return out;
}

}  // namespace xbase::testing
