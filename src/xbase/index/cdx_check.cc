// The consistency check of a compound index: every tag's tree walked
// level by level, and the pages no tag or free list accounts for.
#include "xbase/index/cdx_internal.h"

namespace xbase {
namespace cdx_internal {

// ------------------------------------------------------------------ check

// Every level of the tree as the parents list it, then each level's
// sibling chain against that list. Pages are read from the file through the
// cache; a page that cannot be decoded is a finding and ends the tag's walk.
Status TagImpl::check_tree(std::set<uint32_t>* live, std::vector<std::string>* findings,
                           uint64_t* entries) {
  std::string name = directory_ ? std::string("tag directory") : "tag " + info_.name;
  auto find = [&](const std::string& what) { findings->push_back(name + ": " + what); };
  auto page = [](uint32_t off) { return "page " + std::to_string(off); };
  *entries = 0;
  std::vector<uint32_t> level{root_};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= 32) {
      find("tree too deep");
      return Status::ok();
    }
    std::vector<Node*> nodes;
    for (uint32_t off : level) {
      if (!live->insert(off).second) {
        find(page(off) + " is reached twice");
        return Status::ok();
      }
      Result<Node*> r = file_->load(*this, off);
      if (!r) {
        if (r.status().code() == Status::Code::kIo) return r.status();
        find(r.status().message());
        return Status::ok();
      }
      nodes.push_back(*r);
    }
    bool leaves = nodes.front()->is_leaf();
    std::vector<uint32_t> next;
    for (size_t j = 0; j < nodes.size(); ++j) {
      Node* n = nodes[j];
      if (n->is_root() != (depth == 0)) find(page(n->offset) + (depth == 0 ? " is the root but not marked so" : " is marked root"));
      if (n->is_leaf() != leaves) find(page(n->offset) + ": leaves and interior pages on one level");
      if (n->size() == 0 && depth > 0) find(page(n->offset) + " is empty");
      uint32_t want_left = j > 0 ? nodes[j - 1]->offset : kNoPage;
      uint32_t want_right = j + 1 < nodes.size() ? nodes[j + 1]->offset : kNoPage;
      if (n->left != want_left) {
        find(page(n->offset) + ": left sibling " + std::to_string(n->left) + ", the level has " +
             std::to_string(want_left));
      }
      if (n->right != want_right) {
        find(page(n->offset) + ": right sibling " + std::to_string(n->right) + ", the level has " +
             std::to_string(want_right));
      }
      for (size_t e = 1; e < n->size(); ++e) {
        if (compare_entry(n->key(e - 1), n->recnos[e - 1], n->key(e), n->recnos[e]) > 0) {
          find(page(n->offset) + ": entries out of order");
          break;
        }
      }
      if (j > 0 && n->size() > 0 && nodes[j - 1]->size() > 0) {
        Node* m = nodes[j - 1];
        if (compare_entry(m->key(m->size() - 1), m->recnos.back(), n->key(0), n->recnos[0]) > 0) {
          find(page(n->offset) + ": entries out of order with its left sibling");
        }
      }
      if (leaves) {
        *entries += n->size();
      } else {
        next.insert(next.end(), n->children.begin(), n->children.end());
      }
    }
    if (!leaves) {
      // Each branch entry repeats its child's last entry, key bytes and
      // record number: Harbour's DBFCDX checks that on every descent and
      // stops the program where it does not hold.
      size_t c = 0;
      for (Node* n : nodes) {
        for (size_t e = 0; e < n->size(); ++e, ++c) {
          Result<Node*> r = file_->load(*this, next[c]);
          if (!r) break;  // told when the level below is walked
          Node* child = *r;
          if (child->size() == 0) continue;  // told below as an empty page
          const size_t last = child->size() - 1;
          if (n->key(e) != child->key(last) || n->recnos[e] != child->recnos[last]) {
            find(page(n->offset) + ": entry " + std::to_string(e + 1) + " (record " +
                 std::to_string(n->recnos[e]) + ") is not the last entry of " + page(child->offset) +
                 " (record " + std::to_string(child->recnos[last]) + ")");
          }
        }
      }
    }
    level = std::move(next);
  }
  return Status::ok();
}

Status FileImpl::check(std::vector<std::string>* findings,
                       std::vector<std::pair<std::string, uint64_t>>* entries) {
  return locked(LockMode::kShared, [&]() -> Status {
    findings->clear();
    entries->clear();
    std::set<uint32_t> live{0, kPageSize};
    uint64_t n = 0;
    Status s = dir_.check_tree(&live, findings, &n);
    if (!s) return s;
    for (auto& [name, t] : tags_) {
      if (t->gone_) continue;
      for (uint32_t off : {t->header_offset_, t->header_offset_ + kPageSize}) {
        if (!live.insert(off).second) findings->push_back("tag " + name + ": header page " + std::to_string(off) + " is used twice");
      }
    }
    for (auto& [name, t] : tags_) {
      if (t->gone_) continue;
      s = t->check_tree(&live, findings, &n);
      if (!s) return s;
      entries->emplace_back(name, n);
    }
    std::set<uint32_t> seen;
    for (uint32_t off = free_head_; off != 0 && off != kNoPage;) {
      if (!valid_page(off, file_end_)) {
        findings->push_back("free list: bad page pointer " + std::to_string(off));
        break;
      }
      if (!seen.insert(off).second) {
        findings->push_back("free list loops at page " + std::to_string(off));
        break;
      }
      if (live.count(off)) findings->push_back("free list holds page " + std::to_string(off) + ", which is in use");
      uint8_t b[4];
      s = read_at(off, b, 4);
      if (!s) return s;
      off = cdx::get_le32(b);
    }
    return Status::ok();
  });
}

}  // namespace cdx_internal
}  // namespace xbase
