// Counting the entries of a tag between two keys, and listing their
// record numbers.
#include "xbase/cdx_internal.h"

namespace xbase {
namespace cdx_internal {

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
  uint64_t total = 0;
  if (n->is_leaf()) {
    for (size_t i = 0; i < n->size(); ++i) {
      std::string_view k = n->key(i);
      if (!lo_in && compare(k, lo) < 0) continue;
      if (!hi_in && compare(k, hi) > 0) break;
      ++total;
      if (out != nullptr) out->push_back(n->recnos[i]);
    }
    return total;
  }
  for (size_t i = 0; i < n->size(); ++i) {
    std::string_view max = n->key(i);
    bool child_lo = lo_in || (i > 0 && compare(n->key(i - 1), lo) >= 0);
    if (!child_lo && compare(max, lo) < 0) continue;               // wholly below lo
    if (!hi_in && i > 0 && compare(n->key(i - 1), hi) > 0) break;  // wholly above hi
    bool child_hi = hi_in || compare(max, hi) <= 0;
    Result<uint64_t> below = count_below(n->children[i], lo, hi, child_lo, child_hi, depth + 1, out);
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
