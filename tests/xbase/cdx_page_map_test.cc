// The page map of an index file's cache against an ordered map doing the
// same work: pages put, replaced, erased (the runs after a gap closing
// up), dropped by a test, and cleared.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "xbase/index/cdx_page_map.h"

namespace xbase {
namespace {

using cdx::Node;
using cdx::PageMap;

std::unique_ptr<Node> page(uint32_t off, uint16_t attr) {
  auto n = std::make_unique<Node>();
  n->offset = off;
  n->attr = attr;
  return n;
}

void expect_same(const PageMap& m, const std::map<uint32_t, uint16_t>& want, uint32_t pages) {
  ASSERT_EQ(m.size(), want.size());
  for (uint32_t p = 0; p < pages; ++p) {
    const uint32_t off = 1024 + p * cdx::kPageSize;
    const Node* n = m.find(off);
    auto it = want.find(off);
    ASSERT_EQ(n != nullptr, it != want.end()) << off;
    if (n != nullptr) {
      EXPECT_EQ(n->offset, off);
      EXPECT_EQ(n->attr, it->second);
    }
  }
}

TEST(CdxPageMap, AgreesWithAnOrderedMap) {
  // Few pages over many operations: long probe runs, erased in every
  // place of a run, and the growth past the first slots.
  for (uint32_t pages : {40u, 300u, 5000u}) {
    PageMap m;
    std::map<uint32_t, uint16_t> want;
    std::mt19937 rng(pages);
    for (int step = 0; step < 20000; ++step) {
      const uint32_t off = 1024 + static_cast<uint32_t>(rng() % pages) * cdx::kPageSize;
      const int what = static_cast<int>(rng() % 100);
      if (what < 55) {
        const auto attr = static_cast<uint16_t>(rng() % 4);
        EXPECT_EQ(m.put(off, page(off, attr))->attr, attr);
        want[off] = attr;
      } else if (what < 97) {
        m.erase(off);
        want.erase(off);
      } else if (what < 99) {
        const auto odd = [](const Node& n) { return (n.attr & 1) != 0; };
        m.erase_if(odd);
        std::erase_if(want, [](const auto& e) { return (e.second & 1) != 0; });
      } else {
        m.clear();
        want.clear();
      }
      if (step % 997 == 0) expect_same(m, want, pages);
    }
    expect_same(m, want, pages);
    EXPECT_EQ(m.find(0), nullptr);
    EXPECT_FALSE(m.contains(1024 + pages * cdx::kPageSize));
  }
}

}  // namespace
}  // namespace xbase
