// One 512-byte node of a CDX B-tree, decoded: interior and leaf
// (compressed) pages as cdx_format.h lays them out, and the checks that
// keep a damaged page from being trusted.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "core/status.h"
#include "xbase/format/cdx_format.h"

namespace xbase::cdx {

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
  // The file layer's mark: listed among the pages to look at when the
  // changes are written.
  uint64_t touched = 0;
  // Leaves: the packed key bytes, kept up to date by insert() and erase()
  // (-1: not known, counted again by used_bytes()). Code that changes
  // `keys` directly sets it to -1.
  mutable int64_t key_bytes = -1;
  // Leaves: the largest record number, kept up to date alike (0: not
  // known). Code that changes `recnos` directly sets it to 0.
  mutable uint32_t max_recno = 0;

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
// The first of `n` bytes where `a` and `b` differ (`n` when none): eight
// bytes at a time, the lowest differing byte of a word found from its bits.
inline size_t first_difference(const char* a, const char* b, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}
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

// The byte order helpers, as the index code has always named them.
using core::get_be32;
using core::get_le16;
using core::get_le32;
using core::put_be32;
using core::put_le16;
using core::put_le32;

}  // namespace xbase::cdx
