/*
 * Turns the 512-byte tree pages of a compact index into Node values and back, and keeps two size
 * caches on a Node so callers can tell whether its entries still fit a page. A Node holds its keys
 * in one string at key_length stride, with record numbers and, for branches, child pages in
 * parallel vectors; key_bytes caches a leaf's total stored key bytes (-1 unknown) and max_recno
 * its largest record number (0 unknown). insert and erase update key_bytes from the neighbouring
 * keys, while set, move_tail and clear_entries drop the caches and used_bytes rebuilds what is
 * missing. decode_node checks every count and pointer before trusting it, and encode_node returns
 * false when the entries do not fit.
 */
#include "xbase/format/cdx_page.h"
#include "xbase/io/fault.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace xbase::cdx {
namespace {

// Field widths of one leaf info entry and its byte count, as written to leaf header bytes 20..23.
struct LeafBits {
  int rec_bits = 0, dup_bits = 0, trail_bits = 0, bytes = 0;
};

// bit_width(240) is 8, so the two counts take at most 16 of the narrowest entry's 24 bits.
static_assert(std::bit_width(static_cast<unsigned>(kMaxKeyLength)) <= 8,
              "the narrowest info entry holds both counts of the longest key");

// Duplicate and trailing counts use as many bits as the key length needs;
// the record number gets the rest of the entry, which starts at the width
// DBFCDX starts from and grows by whole bytes until the largest record
// number fits.
LeafBits leaf_bits(int key_length, uint32_t max_rec) {
  // Example: key length 10 gives 4-bit counts (8 bits); max_rec 1000 needs 10 more bits, 18 in
  // all, so 3 bytes and rec_bits 16. With max_rec 100000 (17 bits), need is 25, so 4 bytes and
  // rec_bits 24.
  LeafBits b;
  b.dup_bits = b.trail_bits = std::bit_width(static_cast<unsigned>(key_length));
  const int counts = b.dup_bits + b.trail_bits;
  const int need = std::bit_width(max_rec) + counts;
  b.bytes = std::max(kLeafMinInfoBytes, (need + 7) / 8);
  // Record numbers are 32-bit, so wider entries leave spare bits between the record number and the
  // duplicate count: key length 1 and max_rec 0xFFFFFFFF give 5 bytes, rec_bits 32 and a dup_shift
  // of 38.
  b.rec_bits = std::min(kLeafMaxRecnoBits, b.bytes * 8 - counts);
  return b;
}

uint32_t largest_recno(const Node& node) {
  // Starts at 1, so an empty node still gets a nonzero value, and 0 keeps meaning "not known" in
  // the max_recno cache.
  uint32_t max_rec = 1;
  for (uint32_t r : node.recnos) max_rec = std::max(max_rec, r);
  return max_rec;
}

LeafBits leaf_bits(const Node& node) { return leaf_bits(node.key_length, largest_recno(node)); }

// Counts fill bytes from the end; a key made wholly of fill gives its full length.
int trailing(std::string_view key, char fill) {
  int n = static_cast<int>(key.size());
  int t = 0;
  while (t < n && key[n - 1 - t] == fill) ++t;
  return t;
}

// The duplicate count never reaches into the previous key's trailing
// bytes nor into this key's own: readers that keep only the stored bytes
// of the previous key still rebuild the same key. (Harbour lets it reach
// into the previous key's trailing blanks; decode_node reads that too, but
// such a leaf can take more room once packed here, and splits.)
void compress(std::string_view prev, int prev_trail, std::string_view key, char fill,
              int* dup, int* trail) {
  // Stored length of a key is kl - dup - trail, so dup and trail together never pass kl.
  int kl = static_cast<int>(key.size());
  *trail = trailing(key, fill);
  int d = 0;
  if (!prev.empty()) {
    // Example: prev "AB  " with trail 2 and key "ABC " with trail 1 give limit min(3, 2) = 2, so
    // only the first two bytes are compared.
    int limit = std::min(kl - *trail, kl - prev_trail);
    if (limit > 0) d = static_cast<int>(first_difference(prev.data(), key.data(), static_cast<size_t>(limit)));
  }
  *dup = d;
}

// Every corruption status names the page's offset, both in the text and in the cause.
core::Status bad(uint32_t offset, Fault fault, const char* what) {
  core::Cause cause;
  cause.at = offset;
  return fault_status(core::Status::Code::kCorruption, fault, "index page " + std::to_string(offset) + ": " + what,
                      std::move(cause));
}

// A page pointer must be page-aligned, past the 1024-byte file header, not the page itself, and
// lie wholly in the file: with file_end 2048, 1536 passes and 2048 fails.
bool valid_pointer(uint32_t p, uint32_t self, uint64_t file_end) {
  return p % kPageSize == 0 && p >= kHeaderSize && p != self &&
         static_cast<uint64_t>(p) + kPageSize <= file_end;
}

}  // namespace

// i may be size() to append; key must hold at least key_length bytes. The new key's stored bytes
// are added, then the next key's are moved from being compressed against prev to being compressed
// against the new key.
void Node::insert(size_t i, std::string_view key, uint32_t recno, uint32_t child) {
  if (is_leaf() && key_bytes >= 0) {
    std::string_view prev = i > 0 ? this->key(i - 1) : std::string_view();
    key_bytes += leaf_key_bytes(prev, key, fill);
    if (i < size()) {
      std::string_view next = this->key(i);
      key_bytes += static_cast<int64_t>(leaf_key_bytes(key, next, fill)) -
                   static_cast<int64_t>(leaf_key_bytes(prev, next, fill));
    }
  }
  // An unknown max_recno (0) stays unknown for used_bytes to rescan.
  if (max_recno != 0) max_recno = std::max(max_recno, recno);
  keys.insert(i * key_length, key.data(), key_length);
  recnos.insert(recnos.begin() + i, recno);
  if (!is_leaf()) children.insert(children.begin() + i, child);
}

// A new key changes its own and the next key's compression, so a leaf's key_bytes is dropped; a
// smaller record number may replace the largest, so max_recno is dropped too.
void Node::set(size_t i, std::string_view key, uint32_t recno) {
  if (is_leaf()) key_bytes = -1;
  std::memcpy(keys.data() + i * key_length, key.data(), key_length);
  if (recno < recnos[i]) max_recno = 0;
  if (max_recno != 0) max_recno = std::max(max_recno, recno);
  recnos[i] = recno;
}

// The reverse of insert: the erased key's stored bytes go, and the next key is now compressed
// against prev.
void Node::erase(size_t i) {
  if (is_leaf() && key_bytes >= 0) {
    std::string_view prev = i > 0 ? this->key(i - 1) : std::string_view();
    std::string_view cur = this->key(i);
    key_bytes -= leaf_key_bytes(prev, cur, fill);
    if (i + 1 < size()) {
      std::string_view next = this->key(i + 1);
      key_bytes += static_cast<int64_t>(leaf_key_bytes(prev, next, fill)) -
                   static_cast<int64_t>(leaf_key_bytes(cur, next, fill));
    }
  }
  keys.erase(i * key_length, key_length);
  // If the erased record number was the largest, the cache cannot know the next largest.
  if (recnos[i] == max_recno) max_recno = 0;
  recnos.erase(recnos.begin() + i);
  if (!is_leaf()) children.erase(children.begin() + i);
}

// Entries from index `from` on are appended to `to`; both nodes lose their caches because each
// gains new neighbours.
void Node::move_tail(size_t from, Node& to) {
  key_bytes = to.key_bytes = -1;
  max_recno = to.max_recno = 0;
  to.keys.append(keys, from * key_length, std::string::npos);
  keys.resize(from * key_length);
  to.recnos.insert(to.recnos.end(), recnos.begin() + from, recnos.end());
  recnos.resize(from);
  if (!is_leaf()) {
    to.children.insert(to.children.end(), children.begin() + from, children.end());
    children.resize(from);
  }
}

void Node::clear_entries() {
  key_bytes = -1;
  max_recno = 0;
  keys.clear();
  recnos.clear();
  children.clear();
}

// An empty prev is the first key of a leaf: it shares no prefix.
size_t leaf_key_bytes(std::string_view prev, std::string_view key, char fill) {
  int dup, trail;
  compress(prev, prev.empty() ? 0 : trailing(prev, fill), key, fill, &dup, &trail);
  return key.size() - dup - trail;
}

int leaf_info_bytes(int key_length, uint32_t max_recno) {
  return leaf_bits(key_length, max_recno).bytes;
}

// Branch example: key length 10 and 25 entries take 25 * 18 = 450 bytes, within the 500 a branch
// page has. A leaf takes one info entry per key plus its stored key bytes; both caches are filled
// here when unknown.
size_t used_bytes(const Node& node) {
  size_t n = node.size();
  if (!node.is_leaf()) return n * (node.key_length + kBranchPointers);
  if (node.max_recno == 0) node.max_recno = largest_recno(node);
  LeafBits b = leaf_bits(node.key_length, node.max_recno);
  if (node.key_bytes < 0) {
    size_t total = 0;
    std::string_view prev;
    int prev_trail = 0;
    for (size_t i = 0; i < n; ++i) {
      int dup, trail;
      std::string_view k = node.key(i);
      compress(prev, prev_trail, k, node.fill, &dup, &trail);
      total += node.key_length - dup - trail;
      prev = k;
      prev_trail = trail;
    }
    node.key_bytes = static_cast<int64_t>(total);
  }
  return n * b.bytes + static_cast<size_t>(node.key_bytes);
}

namespace {

// The entries of a leaf page: record numbers appended to `recnos`, keys
// (when `keys` is not null) rebuilt from their compressed form; every
// count is checked either way.
core::Status decode_leaf(const uint8_t* page, uint32_t offset, int key_length, char fill,
                         size_t count, std::string* keys, std::vector<uint32_t>* recnos) {
  int rec_bits = page[kLeafRecnoBitsAt], dup_bits = page[kLeafDupBitsAt];
  int trail_bits = page[kLeafTrailBitsAt], bytes = page[kLeafInfoBytesAt];
  // The header's widths are checked before any entry is read, so the masks and shifts below stay
  // within 64 bits.
  if (bytes < 1 || bytes > kLeafMaxInfoBytes || rec_bits < 1 || rec_bits > kLeafMaxRecnoBits ||
      dup_bits > kLeafMaxCountBits || trail_bits > kLeafMaxCountBits ||
      rec_bits + dup_bits + trail_bits > bytes * 8) {
    return bad(offset, Fault::kPageLeafBits, "bad leaf bit counts");
  }
  // Info entries alone must fit the 488 bytes after the leaf header.
  if (count * bytes > kLeafSpace) return bad(offset, Fault::kPageTooManyKeys, "too many keys");
  uint64_t rec_mask = (uint64_t{1} << rec_bits) - 1;
  uint32_t dup_mask = (1u << dup_bits) - 1, trail_mask = (1u << trail_bits) - 1;
  int dup_shift = bytes * 8 - trail_bits - dup_bits, trail_shift = bytes * 8 - trail_bits;
  size_t info_end = kLeafHeader + count * bytes;
  size_t pos = kPageSize;
  std::string prev;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = page + kLeafHeader + i * bytes;
    uint64_t v = 0;
    // The fast path loads 8 bytes when they lie in the page and masks off those past the entry;
    // near the page end it builds the value byte by byte.
    if (std::endian::native == std::endian::little && kLeafHeader + i * bytes + 8 <= kPageSize) {
      std::memcpy(&v, e, 8);  // the entry's bytes, little-endian, and some after it
      if (bytes < 8) v &= (uint64_t{1} << (bytes * 8)) - 1;
    } else {
      for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | e[b];
    }
    uint32_t rec = static_cast<uint32_t>(v & rec_mask);
    // A count of no bits sits at bit 64 of an eight-byte entry: it is 0.
    int dup = dup_shift < 64 ? static_cast<int>((v >> dup_shift) & dup_mask) : 0;
    int trail = trail_shift < 64 ? static_cast<int>((v >> trail_shift) & trail_mask) : 0;
    // The first key has no previous key to share a prefix with.
    if (dup + trail > key_length || (i == 0 && dup > 0)) return bad(offset, Fault::kPageKeyCounts, "bad key counts");
    size_t len = key_length - dup - trail;
    // Keys are packed down from byte 511 and must not reach the info entries.
    if (pos < info_end + len) return bad(offset, Fault::kPageKeysOverlap, "keys overlap");
    pos -= len;
    if (keys != nullptr) {
      // Cutting the previous rebuilt key to dup bytes leaves the shared prefix to which the stored
      // bytes and fill are added.
      prev.resize(dup);
      prev.append(reinterpret_cast<const char*>(page + pos), len);
      prev.append(trail, fill);
      keys->append(prev);
    }
    recnos->push_back(rec);
  }
  return core::Status::ok();
}

}  // namespace

core::Status decode_node(const uint8_t* page, uint32_t offset, int key_length, char fill,
                         uint64_t file_end, Node* out) {
  Node& n = *out;
  // A node decoded again (a scratch node) keeps its buffers.
  std::string keys = std::move(n.keys);
  std::vector<uint32_t> recnos = std::move(n.recnos), children = std::move(n.children);
  n = Node();
  n.keys = std::move(keys);
  n.recnos = std::move(recnos);
  n.children = std::move(children);
  n.keys.clear();
  n.recnos.clear();
  n.children.clear();
  n.offset = offset;
  n.key_length = key_length;
  n.fill = fill;
  n.attr = get_le16(page + kAttrAt);
  // Only 0 (branch), 1, 2 and 3 are known attribute values.
  if (n.attr > (kAttrRoot | kAttrLeaf)) return bad(offset, Fault::kPageNodeType, "unknown node type");
  size_t count = get_le16(page + kKeyCountAt);
  n.left = get_le32(page + kLeftAt);
  n.right = get_le32(page + kRightAt);
  for (uint32_t s : {n.left, n.right}) {
    if (s != kNoPage && !valid_pointer(s, offset, file_end)) return bad(offset, Fault::kPageSibling, "bad sibling");
  }
  if (key_length < 1 || key_length > kMaxKeyLength) return bad(offset, Fault::kPageKeyLength, "bad key length");
  n.keys.reserve(count * key_length);
  n.recnos.reserve(count);
  if (!n.is_leaf()) {
    // A branch with no keys has no child to descend to.
    if (count == 0) return bad(offset, Fault::kPageEmptyBranch, "empty interior node");
    size_t width = key_length + kBranchPointers;
    if (count * width > kInteriorSpace) return bad(offset, Fault::kPageTooManyKeys, "too many keys");
    n.children.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = page + kInteriorHeader + i * width;
      n.keys.append(reinterpret_cast<const char*>(e), key_length);
      n.recnos.push_back(get_be32(e + key_length));
      uint32_t child = get_be32(e + key_length + kBranchRecnoSize);
      if (!valid_pointer(child, offset, file_end)) return bad(offset, Fault::kPageChild, "bad child pointer");
      n.children.push_back(child);
    }
    return core::Status::ok();
  }
  return decode_leaf(page, offset, key_length, fill, count, &n.keys, &n.recnos);
}

core::Status decode_leaf_recnos(const uint8_t* page, uint32_t offset, int key_length,
                                std::vector<uint32_t>* out) {
  // Only record numbers are wanted, so no keys are rebuilt and the fill byte passed is never used.
  const uint16_t attr = get_le16(page + kAttrAt);
  if (!(attr & kAttrLeaf) || attr > (kAttrRoot | kAttrLeaf)) return bad(offset, Fault::kPageNotLeaf, "not a leaf");
  if (key_length < 1 || key_length > kMaxKeyLength) return bad(offset, Fault::kPageKeyLength, "bad key length");
  return decode_leaf(page, offset, key_length, ' ', get_le16(page + kKeyCountAt), nullptr, out);
}

bool encode_node(const Node& node, uint8_t* page) {
  // Zeroing first leaves every unused byte, including the header bytes no field sets, zero.
  std::memset(page, 0, kPageSize);
  put_le16(page + kAttrAt, node.attr);
  put_le16(page + kKeyCountAt, static_cast<uint16_t>(node.size()));
  put_le32(page + kLeftAt, node.left);
  put_le32(page + kRightAt, node.right);
  size_t n = node.size();
  int kl = node.key_length;
  if (!node.is_leaf()) {
    // False tells the caller the branch needs a split; the page is then only partly written.
    if (n * (kl + kBranchPointers) > kInteriorSpace) return false;
    for (size_t i = 0; i < n; ++i) {
      uint8_t* e = page + kInteriorHeader + i * (kl + kBranchPointers);
      std::memcpy(e, node.key(i).data(), kl);
      put_be32(e + kl, node.recnos[i]);
      put_be32(e + kl + kBranchRecnoSize, node.children[i]);
    }
    return true;
  }
  LeafBits b = leaf_bits(node);
  // A 32-bit shift of 1u would be undefined, so the full mask is written directly.
  put_le32(page + kLeafRecnoMaskAt, b.rec_bits == 32 ? 0xFFFFFFFFu : (1u << b.rec_bits) - 1);
  page[kLeafDupMaskAt] = static_cast<uint8_t>((1u << b.dup_bits) - 1);
  page[kLeafTrailMaskAt] = static_cast<uint8_t>((1u << b.trail_bits) - 1);
  page[kLeafRecnoBitsAt] = static_cast<uint8_t>(b.rec_bits);
  page[kLeafDupBitsAt] = static_cast<uint8_t>(b.dup_bits);
  page[kLeafTrailBitsAt] = static_cast<uint8_t>(b.trail_bits);
  page[kLeafInfoBytesAt] = static_cast<uint8_t>(b.bytes);
  int dup_shift = b.bytes * 8 - b.trail_bits - b.dup_bits, trail_shift = b.bytes * 8 - b.trail_bits;
  size_t pos = kPageSize;
  const size_t info_end = kLeafHeader + n * b.bytes;
  if (info_end > kPageSize) return false;
  std::string_view prev;
  int prev_trail = 0;
  for (size_t i = 0; i < n; ++i) {
    std::string_view k = node.key(i);
    int dup, trail;
    compress(prev, prev_trail, k, node.fill, &dup, &trail);
    // Record numbers fit rec_bits because leaf_bits sized the entry from this node's largest one.
    uint64_t v = node.recnos[i] | (static_cast<uint64_t>(dup) << dup_shift) |
                 (static_cast<uint64_t>(trail) << trail_shift);
    uint8_t* e = page + kLeafHeader + i * b.bytes;
    for (int j = 0; j < b.bytes; ++j) e[j] = static_cast<uint8_t>(v >> (8 * j));
    size_t len = kl - dup - trail;
    // False when the keys would run into the info entries; the caller splits the leaf.
    if (pos < info_end + len) return false;
    pos -= len;
    std::memcpy(page + pos, k.data() + dup, len);
    prev = k;
    prev_trail = trail;
  }
  put_le16(page + kLeafFreeAt, static_cast<uint16_t>(pos - info_end));
  return true;
}

}  // namespace xbase::cdx
