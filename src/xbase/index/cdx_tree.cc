// The B-tree of one tag: key order, finding entries, stepping through the
// leaves, and inserting or removing an entry with the page splits and
// merges that follow.
#include "xbase/index/cdx_internal.h"

#include <cstring>

namespace xbase {
namespace cdx_internal {

// ------------------------------------------------------------ tag: basics

int TagImpl::compare(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  if (!weights_) {
    int c = std::memcmp(a.data(), b.data(), n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Equal bytes weigh the same: only where the bytes differ are the
  // weights looked up.
  const auto& w = *weights_;
  for (size_t i = cdx::first_difference(a.data(), b.data(), n); i < n;) {
    uint8_t x = w[static_cast<uint8_t>(a[i])], y = w[static_cast<uint8_t>(b[i])];
    if (x != y) return x < y ? -1 : 1;
    // Two bytes of one weight: the keys go on.
    ++i;
    i += cdx::first_difference(a.data() + i, b.data() + i, n - i);
  }
  return 0;
}

void TagImpl::apply_type(KeyType type) {
  info_.type = type;
  fill_ = fill_for(type);
  weights_ = (type == KeyType::kChar && !directory_) ? &core::collation_weights(file_->cp_) : nullptr;
}

void TagImpl::set_type(KeyType type) {
  if (fill_for(type) != fill_ && file_->lock_depth_ > 0 &&
      file_->lock_mode_ == LockMode::kExclusive) {
    // Cached pages were decoded with the other trailing byte: changed ones
    // are written first. Should that fail, the type stays as it was (the
    // pages still need it) and the write-back is tried again later.
    if (!file_->write_back(false, false)) return;
  }
  char old_fill = fill_;
  type_fixed_ = true;
  apply_type(type);
  if (fill_ != old_fill) file_->drop_cache();
}

// The leftmost (or rightmost) leaf entry below the root.
Result<Pos> TagImpl::edge_pos(bool leftmost) {
  uint32_t off = root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    if (n->is_leaf()) {
      if (n->size() > 0) return Pos{off, leftmost ? 0 : n->size() - 1};
      return walk_leaves(leftmost ? n->right : n->left, leftmost);
    }
    off = leftmost ? n->children.front() : n->children.back();
  }
  return damage(Fault::kTreeTooDeep, file_->path_, "index tree too deep");
}

// The first entry of the first non-empty leaf from `off` on, going right
// (or the last one going left).
Result<Pos> TagImpl::walk_leaves(uint32_t off, bool rightwards) {
  for (uint64_t guard = 0; off != kNoPage; ++guard) {
    if (guard > file_->file_end_ / kPageSize) return Status::corruption(file_->path_ + ": leaf chain loops");
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    if (!n->is_leaf()) return Status::corruption(file_->path_ + ": leaf chain reaches an interior page");
    if (n->size() > 0) return Pos{off, rightwards ? 0 : n->size() - 1};
    off = rightwards ? n->right : n->left;
  }
  return Pos{};
}

Result<Pos> TagImpl::step_next(Pos p) {
  if (p.at_end()) return p;
  Result<Node*> r = file_->load(*this, p.leaf);
  if (!r) return r.status();
  if (p.idx + 1 < r.value()->size()) return Pos{p.leaf, p.idx + 1};
  return walk_leaves(r.value()->right, true);
}

Result<Pos> TagImpl::step_prev(Pos p) {
  if (p.at_end()) return last_pos();
  if (p.idx > 0) return Pos{p.leaf, p.idx - 1};
  Result<Node*> r = file_->load(*this, p.leaf);
  if (!r) return r.status();
  return walk_leaves(r.value()->left, false);
}

// ------------------------------------------------------ tag: insert, remove

Status TagImpl::descend(std::string_view key, uint32_t recno, std::vector<Step>* path) {
  // Room for a tree of any usual depth at once, not one step at a time.
  path->reserve(8);
  uint32_t off = root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    size_t lo = first_where(*n, [&](std::string_view k, uint32_t rec) {
      return compare_entry(k, rec, key, recno) >= 0;
    });
    if (n->is_leaf()) {
      path->push_back({n, lo});
      return Status::ok();
    }
    if (lo == n->size()) lo = n->size() - 1;
    path->push_back({n, lo});
    off = n->children[lo];
  }
  return damage(Fault::kTreeTooDeep, file_->path_, "index tree too deep");
}

namespace {

// Bytes two keys share at their start.
size_t shared_prefix(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Entries [from, to) of `n` as a node of their own (no page, no siblings).
Node part_of(const Node& n, size_t from, size_t to) {
  Node part;
  part.attr = n.attr;
  part.key_length = n.key_length;
  part.fill = n.fill;
  part.keys.assign(n.keys, from * n.key_length, (to - from) * n.key_length);
  part.recnos.assign(n.recnos.begin() + from, n.recnos.begin() + to);
  if (!n.is_leaf()) part.children.assign(n.children.begin() + from, n.children.begin() + to);
  return part;
}

}  // namespace

// Where an overflowing node splits. Keys added in order, at the end of the
// tree or of a run of keys inside it (the next entries of one enterprise,
// the next records of one key), should leave their pages full: an entry at
// the end of the node goes alone into the new node; an entry that shares
// more of its key with the entry before it than with the one after it ends
// the left node, and the entries after it go right. Otherwise the
// middle-most point where both halves fit. A leaf packed by another
// program can hold more than two of ours (its keys, each unpacked at the
// head of a half, may not fit in two pages): then the longest head that
// fits, and the rest is split again.
size_t TagImpl::split_point(const Node& n, size_t at) {
  size_t count = n.size();
  auto part_fits = [&](size_t from, size_t to) { return cdx::fits(part_of(n, from, to)); };
  if (at + 1 == count && part_fits(0, count - 1)) return count - 1;
  if (at >= 1 && at + 1 < count &&
      shared_prefix(n.key(at - 1), n.key(at)) > shared_prefix(n.key(at), n.key(at + 1)) &&
      part_fits(0, at + 1) && part_fits(at + 1, count)) {
    return at + 1;
  }
  size_t mid = count / 2;
  for (size_t d = 0; d <= count; ++d) {
    for (size_t k : {mid - std::min(d, mid), mid + d}) {
      if (k >= 1 && k < count && part_fits(0, k) && part_fits(k, count)) return k;
    }
  }
  size_t k = 1;
  while (k + 1 < count && part_fits(0, k + 1)) ++k;
  return k;
}

// An overflowing leaf hands its last entries (the fewest that make it fit;
// the new entry at `at` only when it is the last) to the front of its right
// sibling when that has room for them: pages fill up before any splits,
// and a run of new keys inside the tree pushes the older keys after it on
// rather than leaving a half-empty page behind. The sibling's largest
// entry stays what it was; the leaf's changes, and the caller carries it up.
Result<bool> TagImpl::shift_right(Node& n, size_t at) {
  if (!n.is_leaf() || n.right == kNoPage) return false;
  const size_t count = n.size();
  const size_t low = std::max<size_t>(1, at + 1 == count ? at : at + 1);
  if (count <= low) return false;
  Result<Node*> r = file_->load(*this, n.right);
  if (!r) return r.status();
  Node& right = **r;
  if (!right.is_leaf() || right.size() == 0) return false;
  // Sizes counted as entries move, not by packing the pages again.
  auto max_recno = [](const Node& x, size_t from, size_t to) {
    uint32_t m = 1;
    for (size_t i = from; i < to; ++i) m = std::max(m, x.recnos[i]);
    return m;
  };
  auto key_bytes = [&](size_t i) {  // of entry i after entry i - 1
    return static_cast<int64_t>(
        cdx::leaf_key_bytes(i > 0 ? n.key(i - 1) : std::string_view(), n.key(i), n.fill));
  };
  const int kl = n.key_length;
  cdx::used_bytes(n);
  cdx::used_bytes(right);
  const int64_t right_rest = right.key_bytes -
                             static_cast<int64_t>(cdx::leaf_key_bytes({}, right.key(0), n.fill)) +
                             static_cast<int64_t>(cdx::leaf_key_bytes(n.key(count - 1), right.key(0), n.fill));
  const uint32_t right_max = max_recno(right, 0, right.size());
  // Entries [keep, count) moved: the bytes they take at the sibling's head
  // (the first of them now packed alone), or -1 when they do not fit there.
  auto right_bytes_for = [&](size_t keep, int64_t moved_bytes) -> int64_t {
    int64_t bytes = moved_bytes - key_bytes(keep) +
                    static_cast<int64_t>(cdx::leaf_key_bytes({}, n.key(keep), n.fill)) + right_rest;
    size_t entries = count - keep + right.size();
    size_t info = cdx::leaf_info_bytes(kl, std::max(max_recno(n, keep, count), right_max));
    return entries * info + static_cast<size_t>(bytes) <= cdx::kLeafSpace ? bytes : -1;
  };
  // The fewest entries that make the leaf fit; while the sibling takes
  // them, a few more, so that the next inserts of a run fit without
  // moving entries (and looking up the leaf's parents) each time.
  constexpr size_t kRoom = 48;
  int64_t kept_bytes = n.key_bytes, moved_bytes = 0;
  size_t keep = count;
  bool fits = false;
  int64_t right_bytes = -1, best_kept = 0;
  size_t best = 0;
  while (keep > low) {
    --keep;
    kept_bytes -= key_bytes(keep);
    moved_bytes += key_bytes(keep);
    size_t used = keep * cdx::leaf_info_bytes(kl, max_recno(n, 0, keep)) + static_cast<size_t>(kept_bytes);
    if (used > cdx::kLeafSpace) continue;
    int64_t rb = right_bytes_for(keep, moved_bytes);
    if (rb < 0) break;  // the sibling takes no more
    fits = true;
    right_bytes = rb;
    best = keep;
    best_kept = kept_bytes;
    if (used + kRoom <= cdx::kLeafSpace) break;
  }
  if (!fits) return false;
  keep = best;
  kept_bytes = best_kept;
  right.keys.insert(0, n.keys, keep * kl, std::string::npos);
  right.recnos.insert(right.recnos.begin(), n.recnos.begin() + keep, n.recnos.end());
  right.key_bytes = right_bytes;
  right.max_recno = 0;
  right.dirty = true;
  n.keys.resize(keep * kl);
  n.recnos.resize(keep);
  n.key_bytes = kept_bytes;
  n.max_recno = 0;
  n.dirty = true;
  return true;
}

Status TagImpl::settle_insert(std::vector<Step>& path, size_t at) {
  for (size_t level = path.size(); level-- > 0;) {
    Node* n = path[level].node;
    bool fits = cdx::fits(*n);
    if (!fits) {
      Result<bool> shifted = shift_right(*n, at);
      if (!shifted) return shifted.status();
      fits = *shifted;
    }
    if (fits) {
      for (size_t up = level; up-- > 0;) {
        Node* p = path[up].node;
        Node* c = path[up + 1].node;
        size_t i = path[up].idx, last = c->size() - 1;
        if (p->key(i) == c->key(last) && p->recnos[i] == c->recnos[last]) break;
        p->set(i, c->key(last), c->recnos[last]);
        p->dirty = true;
      }
      return Status::ok();
    }
    // Split into new right siblings until every piece fits.
    std::vector<Node*> pieces{n};
    size_t from = at;
    size_t new_piece = 0;  // the piece that holds the new entry
    for (Node* cur = n; !cdx::fits(*cur);) {
      Result<Node*> made = file_->new_node(*this, n->attr & ~kAttrRoot);
      if (!made) return made.status();
      Node* right = *made;
      size_t k = split_point(*cur, from);
      if (from >= k && new_piece + 1 == pieces.size()) ++new_piece;
      from = from >= k ? from - k : 0;
      cur->move_tail(k, *right);
      right->left = cur->offset;
      right->right = cur->right;
      if (cur->right != kNoPage) {
        Result<Node*> s = file_->load(*this, cur->right);
        if (!s) return s.status();
        s.value()->left = right->offset;
        relinked(**s);
      }
      cur->right = right->offset;
      cur->dirty = true;
      pieces.push_back(right);
      cur = right;
    }
    if (level == 0) {
      // A new root above the old one, which becomes its first child.
      Result<Node*> nr = file_->new_node(*this, kAttrRoot);
      if (!nr) return nr.status();
      Node* root = *nr;
      n->attr &= ~kAttrRoot;
      root->insert(0, n->key(n->size() - 1), n->recnos.back(), n->offset);
      root_ = root->offset;
      header_dirty_ = true;
      path.insert(path.begin(), Step{root, 0});
      level = 1;
    }
    Node* p = path[level - 1].node;
    size_t i = path[level - 1].idx;
    p->set(i, n->key(n->size() - 1), n->recnos.back());
    for (size_t j = 1; j < pieces.size(); ++j) {
      Node* c = pieces[j];
      p->insert(i + j, c->key(c->size() - 1), c->recnos.back(), c->offset);
    }
    p->dirty = true;
    at = i + new_piece;
  }
  return Status::ok();
}

Status TagImpl::do_insert(std::string_view key, uint32_t recno) {
  if (key.size() != static_cast<size_t>(info_.key_length)) {
    return Status::invalid("tag " + info_.name + ": key of " + std::to_string(key.size()) +
                           " bytes, not " + std::to_string(info_.key_length));
  }
  std::vector<Step> path;
  Node* leaf = nullptr;
  size_t pos = 0;
  // A key that falls strictly inside the leaf the last insert went to
  // needs no descent from the root: the leaf's largest entry, the one its
  // parents repeat, stays. Only a leaf that then overflows is looked up
  // from the root, to split.
  // Keys added in order often go on to the next leaf: that one is tried too.
  uint32_t hint = last_leaf_epoch_ == file_->layout_epoch_ ? last_leaf_ : kNoPage;
  for (int tries = 0; tries < 2 && hint != kNoPage && leaf == nullptr; ++tries) {
    Result<Node*> h = file_->load(*this, hint);
    if (!h) return h.status();
    Node* n = *h;
    if (!n->is_leaf() || n->size() < 2) break;
    if (compare_entry(key, recno, n->key(n->size() - 1), n->recnos.back()) >= 0) {
      hint = n->right;
      continue;
    }
    if (compare_entry(n->key(0), n->recnos[0], key, recno) >= 0) break;
    leaf = n;
    pos = first_where(*n, [&](std::string_view k, uint32_t rec) {
      return compare_entry(k, rec, key, recno) >= 0;
    });
  }
  if (leaf == nullptr) {
    Status s = descend(key, recno, &path);
    if (!s) return s;
    leaf = path.back().node;
    pos = path.back().idx;
  }
  last_leaf_ = leaf->offset;
  last_leaf_epoch_ = file_->layout_epoch_;
  relinked_.clear();
  auto settled = [&](Status s) { return s ? settle_relinked() : s; };
  auto settle = [&](size_t at) -> Status {
    if (path.empty()) {
      if (cdx::fits(*leaf)) return Status::ok();
      Status s = descend(key, recno, &path);
      if (!s) return s;
      if (path.back().node != leaf) {
        return Status::corruption(file_->path_ + ": page " + std::to_string(leaf->offset) +
                                  " is not where its keys lead");
      }
    }
    return settle_insert(path, at);
  };
  if (pos < leaf->size() && leaf->recnos[pos] == recno && compare(leaf->key(pos), key) == 0) {
    return Status::ok();  // already there
  }
  if (info_.unique) {
    // The lowest record number of a key is the one kept.
    if (pos > 0) {
      if (compare(leaf->key(pos - 1), key) == 0) return Status::ok();
    } else if (leaf->left != kNoPage) {
      Result<Node*> l = file_->load(*this, leaf->left);
      if (!l) return l.status();
      Node* ln = *l;
      if (ln->size() > 0 && compare(ln->key(ln->size() - 1), key) == 0) return Status::ok();
    }
    if (pos < leaf->size() && compare(leaf->key(pos), key) == 0) {
      leaf->set(pos, key, recno);
      leaf->dirty = true;
      file_->mark_changed();
      return settled(settle(pos));
    }
  }
  if (pos == 0 && leaf->size() > 0 && leaf->left != kNoPage) {
    // Between two leaves the entry may end the left one instead: where it
    // continues the run of keys there, it goes on filling that leaf
    // rather than crowding the next run's page.
    Result<Node*> l = file_->load(*this, leaf->left);
    if (!l) return l.status();
    Node* ln = *l;
    if (ln->is_leaf() && ln->size() > 0 &&
        shared_prefix(ln->key(ln->size() - 1), key) > shared_prefix(key, leaf->key(0))) {
      std::vector<Step> left_path;
      Status s = descend(ln->key(ln->size() - 1), ln->recnos.back(), &left_path);
      if (!s) return s;
      if (left_path.back().node == ln) {
        path = std::move(left_path);
        leaf = ln;
        pos = ln->size();
        path.back().idx = pos;
        last_leaf_ = ln->offset;
      }
    }
  }
  leaf->insert(pos, key, recno);
  leaf->dirty = true;
  file_->mark_changed();
  return settled(settle(pos));
}

Status TagImpl::settle_remove(std::vector<Step>& path) {
  auto unlink = [&](uint32_t left, uint32_t right) -> Status {
    if (left != kNoPage) {
      Result<Node*> l = file_->load(*this, left);
      if (!l) return l.status();
      l.value()->right = right;
      relinked(**l);
    }
    if (right != kNoPage) {
      Result<Node*> r = file_->load(*this, right);
      if (!r) return r.status();
      r.value()->left = left;
      relinked(**r);
    }
    return Status::ok();
  };
  // A leaf packed by another program can need more room once changed (its
  // keys packed our way): it splits as an insertion's would.
  if (!path.empty() && !cdx::fits(*path.back().node)) return settle_insert(path, path.back().idx);
  for (int level = static_cast<int>(path.size()) - 1; level >= 1; --level) {
    Node* n = path[level].node;
    Node* p = path[level - 1].node;
    size_t i = path[level - 1].idx;
    if (n->size() == 0) {
      uint32_t off = n->offset;
      Status s = unlink(n->left, n->right);
      if (!s) return s;
      s = file_->free_page(off);
      if (!s) return s;
      p->erase(i);
      p->dirty = true;
      continue;
    }
    // A node less than half full joins a neighbour under the same parent
    // when both fit in one page.
    if (cdx::used_bytes(*n) * 2 < cdx::capacity(*n) && p->size() > 1) {
      size_t a = i + 1 < p->size() ? i : i - 1;
      Result<Node*> ra = file_->load(*this, p->children[a]);
      if (!ra) return ra.status();
      Result<Node*> rb = file_->load(*this, p->children[a + 1]);
      if (!rb) return rb.status();
      Node* A = *ra;
      Node* B = *rb;
      if (A->right == B->offset && A->is_leaf() == B->is_leaf()) {
        Node joined = *A;
        B->move_tail(0, joined);
        if (cdx::fits(joined)) {
          A->keys = std::move(joined.keys);
          A->key_bytes = -1;
          A->recnos = std::move(joined.recnos);
          A->max_recno = 0;
          A->children = std::move(joined.children);
          A->dirty = true;
          uint32_t b_off = B->offset, b_right = B->right;
          A->right = b_right;
          Status s = unlink(A->offset, b_right);
          if (!s) return s;
          s = file_->free_page(b_off);
          if (!s) return s;
          p->set(a, A->key(A->size() - 1), A->recnos.back());
          p->erase(a + 1);
          p->dirty = true;
          continue;
        }
        joined.move_tail(A->size(), *B);  // give B its entries back
      }
    }
    size_t last = n->size() - 1;
    if (p->key(i) == n->key(last) && p->recnos[i] == n->recnos[last]) break;
    p->set(i, n->key(last), n->recnos[last]);
    p->dirty = true;
  }
  // A root with a single child hands the root over to it.
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, root_);
    if (!r) return r.status();
    Node* root = *r;
    if (root->is_leaf()) break;
    if (root->size() == 0) {
      root->attr = kAttrRoot | kAttrLeaf;
      root->clear_entries();
      root->dirty = true;
      break;
    }
    if (root->size() > 1) break;
    uint32_t child = root->children[0], old = root_;
    Result<Node*> c = file_->load(*this, child);
    if (!c) return c.status();
    c.value()->attr |= kAttrRoot;
    c.value()->left = c.value()->right = kNoPage;
    relinked(**c);
    root_ = child;
    header_dirty_ = true;
    Status s = file_->free_page(old);
    if (!s) return s;
  }
  return Status::ok();
}

Status TagImpl::settle_relinked() {
  while (!relinked_.empty()) {
    const uint32_t off = relinked_.back();
    relinked_.pop_back();
    // A page freed since has left the cache (and a page taken anew fits).
    Node* n = file_->cache_.find(off);
    if (n == nullptr || !n->is_leaf() || n->key_length != info_.key_length || n->size() == 0 ||
        cdx::fits(*n)) {
      continue;
    }
    std::vector<Step> path;
    Status s = descend(n->key(n->size() - 1), n->recnos.back(), &path);
    if (!s) return s;
    if (path.back().node != n) {
      return Status::corruption(file_->path_ + ": page " + std::to_string(off) +
                                " is not where its keys lead");
    }
    // Split near its middle (the pieces' neighbours noted in turn).
    s = settle_insert(path, n->size() / 2);
    if (!s) return s;
  }
  return Status::ok();
}

Status TagImpl::do_remove(std::string_view key, uint32_t recno) {
  if (key.size() != static_cast<size_t>(info_.key_length)) {
    return Status::invalid("tag " + info_.name + ": key of wrong length");
  }
  std::vector<Step> path;
  Status s = descend(key, recno, &path);
  if (!s) return s;
  Node* leaf = path.back().node;
  size_t pos = path.back().idx;
  if (pos >= leaf->size() || leaf->recnos[pos] != recno || compare(leaf->key(pos), key) != 0) {
    return Status::not_found("tag " + info_.name + ": no entry for record " + std::to_string(recno));
  }
  leaf->erase(pos);
  leaf->dirty = true;
  file_->mark_changed();
  relinked_.clear();
  s = settle_remove(path);
  return s ? settle_relinked() : s;
}

// ------------------------------------------------------ tag: public calls

Status TagImpl::insert(std::string_view key, uint32_t recno) {
  return file_->locked(LockMode::kExclusive, [&] {
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    return do_insert(key, recno);
  });
}

Status TagImpl::remove(std::string_view key, uint32_t recno) {
  return file_->locked(LockMode::kExclusive, [&] {
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    return do_remove(key, recno);
  });
}

}  // namespace cdx_internal
}  // namespace xbase
