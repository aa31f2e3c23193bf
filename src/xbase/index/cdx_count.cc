// Counting the entries of a tag between two keys, and listing their
// record numbers.
#include "xbase/index/cdx_internal.h"

namespace xbase {
namespace cdx_internal {

// The entries of leaf `n` within [lo, hi] (`lo_in` / `hi_in`: the leaf
// is known to lie inside that bound).
uint64_t TagImpl::count_leaf(const Node& n, std::string_view lo, std::string_view hi, bool lo_in,
                             bool hi_in, std::vector<uint32_t>* out) const {
  uint64_t total = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    std::string_view k = n.key(i);
    if (!lo_in && compare(k, lo) < 0) continue;
    if (!hi_in && compare(k, hi) > 0) break;
    ++total;
    if (out != nullptr) out->push_back(n.recnos[i]);
  }
  return total;
}

// An interior entry repeats the largest entry of its child, so child i
// holds the keys in (key[i-1], key[i]]: a child whose bounds both fall
// inside [lo, hi] is counted whole, a leaf of it from its header alone.
Result<uint64_t> TagImpl::count_below(uint32_t off, std::string_view lo, std::string_view hi,
                                      bool lo_in, bool hi_in, int depth,
                                      std::vector<uint32_t>* out) {
  if (depth > 32) return Status::corruption(file_->path_ + ": index tree too deep");
  if (lo_in && hi_in) {
    if (out == nullptr) {
      Result<PageHead> head = file_->page_head(*this, off);
      if (!head) return head.status();
      if (head->attr & kAttrLeaf) return uint64_t{head->keys};
    } else {
      const size_t before = out->size();
      Result<bool> leaf = file_->leaf_recnos(*this, off, out);
      if (!leaf) return leaf.status();
      if (*leaf) return uint64_t{out->size() - before};
    }
  }
  // Interior nodes stay put in the cache for the length of one locked
  // call; a leaf is done with before the scratch node is decoded again.
  Result<const Node*> r = file_->peek(*this, off, &count_scratch_);
  if (!r) return r.status();
  const Node* n = *r;
  if (n->is_leaf()) return count_leaf(*n, lo, hi, lo_in, hi_in, out);
  // The children in range: [first, last), and whether each lies inside.
  auto child_lo = [&](size_t i) { return lo_in || (i > 0 && compare(n->key(i - 1), lo) >= 0); };
  auto child_hi = [&](size_t i) { return hi_in || compare(n->key(i), hi) <= 0; };
  size_t first = 0, last = n->size();
  while (first < last && !child_lo(first) && compare(n->key(first), lo) < 0) ++first;
  for (size_t i = first; i < last; ++i) {
    if (!hi_in && i > 0 && compare(n->key(i - 1), hi) > 0) {
      last = i;
      break;
    }
  }
  // Those the cache lacks are read together (the ones on one level of a
  // scope lie all over the file).
  if (depth >= static_cast<int>(count_batches_.size())) count_batches_.resize(depth + 1);
  CountBatch& b = count_batches_[depth];
  b.offsets.clear();
  for (size_t i = first; i < last; ++i) {
    if (!file_->cached(n->children[i])) b.offsets.push_back(n->children[i]);
  }
  if (b.offsets.size() > 1) {
    b.pages.resize(b.offsets.size() * kPageSize);
    Status s = file_->read_pages(b.offsets.data(), b.offsets.size(), b.pages.data());
    if (!s) return s;
  } else {
    b.offsets.clear();
  }
  uint64_t total = 0;
  size_t k = 0;
  for (size_t i = first; i < last; ++i) {
    const uint32_t child = n->children[i];
    const bool in_lo = child_lo(i), in_hi = child_hi(i);
    if (k < b.offsets.size() && b.offsets[k] == child) {
      const uint8_t* page = b.pages.data() + k++ * kPageSize;
      if (cdx::get_le16(page + cdx::kAttrAt) & kAttrLeaf) {
        Result<uint64_t> got = file_->count_leaf_page(*this, page, child, lo, hi, in_lo, in_hi, out);
        if (!got) return got.status();
        total += *got;
        continue;
      }
    }
    Result<uint64_t> below = count_below(child, lo, hi, in_lo, in_hi, depth + 1, out);
    if (!below) return below.status();
    total += *below;
  }
  return total;
}

Result<uint64_t> TagImpl::count(std::string_view lo, std::string_view hi) {
  uint64_t total = 0;
  lo = lo.substr(0, info_.key_length);
  hi = hi.substr(0, info_.key_length);
  Status s = file_->locked(LockMode::kShared, [&]() -> Status {
    total = 0;
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    Result<uint64_t> n = count_below(root_, lo, hi, lo.empty(), hi.empty(), 0);
    if (!n) return n.status();
    total = *n;
    return Status::ok();
  });
  if (!s) return s;
  return total;
}

Status TagImpl::recnos(std::string_view lo, std::string_view hi, std::vector<uint32_t>* out) {
  lo = lo.substr(0, info_.key_length);
  hi = hi.substr(0, info_.key_length);
  // The walk of count(): the leaves wholly inside give their record numbers
  // without their keys and are not kept (a long scope would only push the
  // pages of the tree's upper levels out of the cache).
  return file_->locked(LockMode::kShared, [&]() -> Status {
    out->clear();
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    Result<uint64_t> n = count_below(root_, lo, hi, lo.empty(), hi.empty(), 0, out);
    return n ? Status::ok() : n.status();
  });
}

}  // namespace cdx_internal
}  // namespace xbase
