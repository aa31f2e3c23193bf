// What the index tests over other programs' files ask of an index: every
// entry of a tag in order, and a check that finds nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xbase/cdx.h"

namespace xbase::testing {

inline std::vector<KeyEntry> entries_of(CdxTag& tag) {
  std::vector<KeyEntry> out;
  auto c = tag.cursor();
  EXPECT_TRUE(c->first().is_ok());
  while (c->valid()) {
    out.push_back(c->entry());
    EXPECT_TRUE(c->next().is_ok());
  }
  return out;
}

inline void expect_clean(CdxFile& file) {
  std::vector<std::string> findings;
  std::vector<std::pair<std::string, uint64_t>> entries;
  ASSERT_TRUE(file.check(&findings, &entries).is_ok());
  for (const auto& f : findings) ADD_FAILURE() << f;
}

}  // namespace xbase::testing
