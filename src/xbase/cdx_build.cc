// Building a tag in bulk: the entries sorted outside the tree, then the
// tree written bottom up, leaf level first, each page filled.
#include "xbase/cdx_internal.h"
#include "xbase/cdx_sort.h"

namespace xbase {
namespace cdx_internal {

// Validates the tag description, sorts every entry that `source` yields (it fills one KeyEntry per
// call and returns false at the end), then under an exclusive lock replaces any live tag of that
// name, writes the tree bottom up and finally writes the tag header and the directory entry.
Status FileImpl::build_tag(const TagInfo& given, const std::function<bool(KeyEntry&)>& source) {
  TagInfo info = given;
  // The name is upper-cased before it is checked, so lower-case names pass, but the error quotes
  // the name as given.
  info.name = upper_ascii(info.name);
  if (info.name.empty() || info.name.size() > kTagNameLength ||
      info.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) {
    return Status::invalid("bad tag name '" + given.name + "'");
  }
  if (info.key_length < 1 || info.key_length > cdx::kMaxKeyLength) {
    return Status::invalid("tag " + info.name + ": key length out of range");
  }
  if (info.key_expr.size() + info.for_expr.size() + 2 > kPageSize) {
    return Status::invalid("tag " + info.name + ": expressions too long");
  }
  const size_t kl = static_cast<size_t>(info.key_length);
  // The probe supplies the tag's ordering to the sorter and to next_kept before the real tag
  // exists and outside the lock.
  TagImpl probe(this);
  probe.info_ = info;
  probe.apply_type(info.type);
  size_t slash = path_.rfind('/');
  // Temporary files go beside the index, for example "data/x.cdx" gives "data", and a path without
  // a slash gives ".".
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
  EntrySorter sorter(probe, kl, dir);
  KeyEntry e;
  while (source(e)) {
    // A key of the wrong width stops the build before any page of the index is written.
    if (e.key.size() != kl) {
      return Status::invalid("tag " + info.name + ": key of " + std::to_string(e.key.size()) +
                             " bytes, not " + std::to_string(kl));
    }
    Status s = sorter.add(e.key, e.recno);
    if (!s) return s;
  }
  if (Status s = sorter.finish(); !s) return s;
  // The entries in order without repeats (for a unique tag, one a key: the
  // lowest record number comes first).
  std::string prev_key;
  uint32_t prev_recno = 0;
  bool have_prev = false;
  auto next_kept = [&](std::string_view& k, uint32_t& r) -> Result<bool> {
    for (;;) {
      Result<bool> got = sorter.next(k, r);
      if (!got || !*got) return got;
      if (have_prev) {
        int c = probe.compare(prev_key, k);
        // The sorter orders by key, then record number, so equal entries arrive next to each
        // other: a unique tag keeps only the first of each key, and any tag drops an exact repeat
        // of key and record number.
        if (c == 0 && (info.unique || prev_recno == r)) continue;
      }
      prev_key.assign(k.data(), k.size());
      prev_recno = r;
      have_prev = true;
      return true;
    }
  };

  return locked(LockMode::kExclusive, [&]() -> Status {
    auto& slot = tags_[info.name];
    // A live tag of the same name is dropped first; a dropped slot's object is reused rather than
    // replaced.
    if (slot && !slot->gone_) {
      Status s = do_drop(*slot);
      if (!s) return s;
    }
    if (!slot) slot = std::make_unique<TagImpl>(this);
    TagImpl& t = *slot;
    t.info_ = info;
    t.type_fixed_ = true;
    t.apply_type(info.type);
    // The tag header takes two whole pages at the end of the file.
    if (file_end_ + kHeaderSize > kMaxFileEnd) return Status::invalid(path_ + ": index file is full");
    t.header_offset_ = static_cast<uint32_t>(file_end_);
    file_end_ += kHeaderSize;

    // Pages are packed level by level and written at once; each level's
    // largest entries become the next level's keys. The leaves come
    // straight from the sorter, each level above from the entries the one
    // below left (in memory while few, else in a temporary file).
    std::unique_ptr<LevelEntries> level;
    uint8_t page[kPageSize];
    bool first_level = true;
    // Each pass packs one level. The loop ends at the first level that fits in one page, and that
    // page becomes the root.
    while (true) {
      auto upper = std::make_unique<LevelEntries>(kl, dir);
      Node cur, done;
      bool have_done = false;
      uint16_t attr = first_level ? kAttrLeaf : 0;
      auto start = [&]() -> Status {
        Result<uint32_t> off = alloc_page();
        if (!off) return off.status();
        cur = Node();
        cur.offset = *off;
        cur.attr = attr;
        cur.key_length = info.key_length;
        cur.fill = t.fill_;
        return Status::ok();
      };
      // Records a page's last key, its record number and its offset; these entries are the keys of
      // the next level up.
      auto finish = [&](Node& n) { return upper->add(n.key(n.size() - 1), n.recnos.back(), n.offset); };
      auto write = [&](Node& n) {
        if (!cdx::encode_node(n, page)) {
          return Status::corruption(path_ + ": built page " + std::to_string(n.offset) + " overflows");
        }
        return write_at(n.offset, page, kPageSize);
      };
      Status s = start();
      if (!s) return s;
      size_t key_bytes = 0;
      uint32_t max_rec = 0;
      for (;;) {
        std::string_view k;
        uint32_t r = 0, child = 0;
        Result<bool> more = first_level ? next_kept(k, r) : level->next(k, r, child);
        if (!more) return more.status();
        if (!*more) break;
        bool fits;
        size_t add = 0;
        // Leaf info bytes per entry depend on the leaf's largest record number, so every entry is
        // costed again at the new maximum `m`, plus the packed key bytes so far and this key's
        // bytes after the previous key.
        if (first_level) {
          add = cdx::leaf_key_bytes(cur.size() ? cur.key(cur.size() - 1) : std::string_view(), k,
                                    t.fill_);
          uint32_t m = std::max(max_rec, r);
          fits = (cur.size() + 1) * cdx::leaf_info_bytes(info.key_length, m) + key_bytes + add <=
                 cdx::kLeafSpace;
        } else {
          // Interior entries take the full key plus 8 bytes for the record number and the child
          // page.
          fits = (cur.size() + 1) * (kl + 8) <= cdx::kInteriorSpace;
        }
        // The page before `cur` is written only now, when its right sibling is known. `cur` then
        // becomes that held page, linked both ways to a fresh page.
        if (!fits) {
          if (have_done) {
            s = write(done);
            if (!s) return s;
          }
          Node prev = std::move(cur);
          s = start();
          if (!s) return s;
          prev.right = cur.offset;
          cur.left = prev.offset;
          s = finish(prev);
          if (!s) return s;
          done = std::move(prev);
          have_done = true;
          key_bytes = 0;
          max_rec = 0;
          // The first key of a leaf is not compressed against a previous key, so its size is
          // counted again.
          if (first_level) add = cdx::leaf_key_bytes(std::string_view(), k, t.fill_);
        }
        cur.insert(cur.size(), k, r, child);
        key_bytes += add;
        max_rec = std::max(max_rec, r);
      }
      if (have_done) {
        s = write(done);
        if (!s) return s;
      }
      // A level of a single page is the root. With no entries at all, the root is one empty leaf.
      if (!have_done) {
        cur.attr |= kAttrRoot;
        s = write(cur);
        if (!s) return s;
        t.root_ = cur.offset;
        break;
      }
      // The last page also hands its entry up; rewind() switches `upper` from writing to reading
      // for the next pass.
      s = finish(cur);
      if (s) s = write(cur);
      if (s) s = upper->rewind();
      if (!s) return s;
      level = std::move(upper);
      first_level = false;
    }
    uint8_t options = kOptTag | (info.unique ? kOptUnique : 0) | (info.for_expr.empty() ? 0 : kOptFor);
    Status s = write_tag_header(t, options);
    if (!s) return s;
    s = dir_.do_insert(directory_key(info.name), t.header_offset_);
    if (!s) return s;
    // The tag counts as live, with a clean header, only after the header and the directory entry
    // are written.
    t.gone_ = false;
    t.header_dirty_ = false;
    mark_changed();
    return Status::ok();
  });
}

}  // namespace cdx_internal
}  // namespace xbase
