// The decoded pages an open index file keeps, by page offset: open
// addressing with linear probing in one array of slots, at most half full
// (so at most four slots an entry at its largest, 16 bytes a slot). The
// map owns its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "xbase/format/cdx_page.h"

namespace xbase {
namespace cdx {

class PageMap {
 public:
  // The page at `off`, nullptr when none.
  Node* find(uint32_t off) const {
    if (count_ == 0) return nullptr;
    for (size_t at = home(off);; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (!s.node) return nullptr;
      if (s.off == off) return s.node.get();
    }
  }
  bool contains(uint32_t off) const { return find(off) != nullptr; }
  size_t size() const { return count_; }

  // Puts `node` at `off` (a page there before is dropped); returns it.
  Node* put(uint32_t off, std::unique_ptr<Node> node);
  void erase(uint32_t off);
  // Drops every page for which `drop(const Node&)` holds.
  template <typename Pred>
  void erase_if(const Pred& drop) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.size());
    count_ = 0;
    for (Slot& s : old) {
      if (s.node && !drop(*s.node)) place(s.off, std::move(s.node));
    }
  }
  void clear();

 private:
  struct Slot {
    uint32_t off = 0;
    std::unique_ptr<Node> node;  // null: the slot is free
  };
  // Page offsets are multiples of the page size: the bits above spread.
  size_t home(uint32_t off) const {
    return static_cast<size_t>(((off / kPageSize) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  void place(uint32_t off, std::unique_ptr<Node> node);
  void grow();

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace cdx
}  // namespace xbase
