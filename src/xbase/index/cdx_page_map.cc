#include "xbase/index/cdx_page_map.h"

namespace xbase {
namespace cdx {

namespace {
constexpr size_t kFirstSlots = 64;
// A clear keeps the slots up to this many (128 KiB): the pages of one
// cache's worth come back without growing again.
constexpr size_t kKeptSlots = 8192;
}  // namespace

Node* PageMap::put(uint32_t off, std::unique_ptr<Node> node) {
  Node* raw = node.get();
  for (size_t at = slots_.empty() ? 0 : home(off); !slots_.empty(); at = (at + 1) & mask_) {
    Slot& s = slots_[at];
    if (!s.node) break;
    if (s.off == off) {
      s.node = std::move(node);
      return raw;
    }
  }
  if ((count_ + 1) * 2 > slots_.size()) grow();
  place(off, std::move(node));
  return raw;
}

void PageMap::place(uint32_t off, std::unique_ptr<Node> node) {
  size_t at = home(off);
  while (slots_[at].node) at = (at + 1) & mask_;
  slots_[at].off = off;
  slots_[at].node = std::move(node);
  ++count_;
}

void PageMap::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.resize(old.empty() ? kFirstSlots : old.size() * 2);
  mask_ = slots_.size() - 1;
  count_ = 0;
  for (Slot& s : old) {
    if (s.node) place(s.off, std::move(s.node));
  }
}

void PageMap::erase(uint32_t off) {
  if (count_ == 0) return;
  size_t at = home(off);
  for (;; at = (at + 1) & mask_) {
    if (!slots_[at].node) return;
    if (slots_[at].off == off) break;
  }
  slots_[at].node.reset();
  --count_;
  // The entries after it in its run move back where a lookup still finds
  // them (no slot is left marked as once used).
  for (size_t gap = at, next = (at + 1) & mask_; slots_[next].node; next = (next + 1) & mask_) {
    const size_t want = home(slots_[next].off);
    // The entry may fill the gap when its home is not in (gap, next].
    const bool stays = gap <= next ? (want > gap && want <= next) : (want > gap || want <= next);
    if (stays) continue;
    slots_[gap].off = slots_[next].off;
    slots_[gap].node = std::move(slots_[next].node);
    gap = next;
  }
}

void PageMap::clear() {
  if (slots_.size() > kKeptSlots) {
    std::vector<Slot>().swap(slots_);
    mask_ = 0;
  } else {
    for (Slot& s : slots_) s.node.reset();
  }
  count_ = 0;
}

}  // namespace cdx
}  // namespace xbase
