// One 512-byte node of a CDX B-tree, decoded: the layout of interior and
// leaf (compressed) pages and the checks that keep a damaged page from
// being trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace xbase::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;    // file header and tag headers
inline constexpr int kMaxKeyLength = 240;
inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;  // sibling "none"
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;
inline constexpr size_t kLeafHeader = 24;
inline constexpr size_t kInteriorHeader = 12;
inline constexpr size_t kLeafSpace = kPageSize - kLeafHeader;          // 488
inline constexpr size_t kInteriorSpace = kPageSize - kInteriorHeader;  // 500

// A node: sorted entries (key, record number and, in interior nodes, the
// child page whose largest entry the key and record number repeat).
struct Node {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  int key_length = 0;
  char fill = ' ';               // trailing byte of keys: blank or zero
  std::string keys;              // size() * key_length bytes
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior nodes only
  bool dirty = false;
  // Leaves: the packed key bytes, kept up to date by insert() and erase()
  // (-1: not known, counted again by used_bytes()). Code that changes
  // `keys` directly sets it to -1.
  mutable int64_t key_bytes = -1;

  bool is_leaf() const { return attr & kAttrLeaf; }
  bool is_root() const { return attr & kAttrRoot; }
  size_t size() const { return recnos.size(); }
  std::string_view key(size_t i) const {
    return std::string_view(keys).substr(i * key_length, key_length);
  }
  void insert(size_t i, std::string_view key, uint32_t recno, uint32_t child = 0);
  void set(size_t i, std::string_view key, uint32_t recno);
  void erase(size_t i);
  // Moves entries [from, size()) to the end of `to` (same kind of node).
  void move_tail(size_t from, Node& to);
  void clear_entries();
};

// Bytes the entries take in the page (leaf: packed info + stored key bytes).
size_t used_bytes(const Node& node);
inline size_t capacity(const Node& node) { return node.is_leaf() ? kLeafSpace : kInteriorSpace; }
inline bool fits(const Node& node) { return used_bytes(node) <= capacity(node); }

// For packing leaves in order: the bytes a key takes after `prev` (empty
// for the first key of a leaf), and the info bytes each entry takes when
// the largest record number of the leaf is `max_recno`.
size_t leaf_key_bytes(std::string_view prev, std::string_view key, char fill);
int leaf_info_bytes(int key_length, uint32_t max_recno);

// Decodes the page at `offset`. Pointers (children, siblings) must be page
// aligned, past the file header and below `file_end`; anything out of shape
// gives Status::corruption naming the page.
core::Status decode_node(const uint8_t* page, uint32_t offset, int key_length, char fill,
                         uint64_t file_end, Node* out);
// The record numbers of the leaf page at `offset`, appended to `out`, with
// the checks of decode_node (the keys are not rebuilt): a key count that
// is out of shape gives Status::corruption.
core::Status decode_leaf_recnos(const uint8_t* page, uint32_t offset, int key_length,
                                std::vector<uint32_t>* out);
// Writes the node into a page; false (and the page unusable) when the
// entries do not fit.
bool encode_node(const Node& node, uint8_t* page);

// Little/big-endian helpers shared with the file layer.
inline uint32_t get_le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = (v >> 24) & 0xFF;
}
inline void put_le16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (v >> 24) & 0xFF; p[1] = (v >> 16) & 0xFF; p[2] = (v >> 8) & 0xFF; p[3] = v & 0xFF;
}

}  // namespace xbase::cdx
