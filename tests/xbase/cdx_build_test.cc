// Bulk tag builds larger than one sort run: the runs spill to a temporary
// file and merge into one order, repeats across runs dropped as a single
// run drops them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "dbf_test_util.h"
#include "xbase/commit/journal.h"
#include "xbase/index/cdx.h"

namespace xbase {
namespace {

std::vector<KeyEntry> scan(CdxTag* tag) {
  std::vector<KeyEntry> out;
  auto c = tag->cursor();
  for (core::Status s = c->first(); s.is_ok() && c->valid(); s = c->next()) out.push_back(c->entry());
  return out;
}

// 240-byte keys, 120,000 entries: about 29 MB to sort, several runs. Each
// key appears on two records far apart (i and i + 60,000), and the source
// yields them in a scrambled order.
TEST(CdxBuild, RunsMergeIntoOneOrder) {
  testing::ScratchDir dir;
  auto file = CdxFile::create(dir.file("BIG.CDX"), core::CodePage::kCp852, true);
  ASSERT_TRUE(file.is_ok());
  constexpr uint32_t kHalf = 60000;
  // A number and 40 letters that leaf compression cannot drop: about ten
  // entries a leaf, so the levels above the leaves outgrow memory too.
  auto key_of = [](uint32_t k) {
    char head[16];
    uint32_t v = (k * 7919u) % kHalf;
    std::snprintf(head, sizeof head, "K%08u", v);
    std::string text = head;
    for (uint32_t j = 0; j < 40; ++j) text.push_back(static_cast<char>('a' + (v * 31 + j * 17) % 26));
    return keys::encode_char(text, 240);
  };
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "plain");
    TagInfo info;
    info.name = unique ? "UNI" : "ALL";
    info.key_expr = "KEY";
    info.key_length = 240;
    info.unique = unique;
    uint32_t i = 0;
    auto source = [&](KeyEntry& e) {
      if (i >= 2 * kHalf) return false;
      // Record numbers in a scrambled order; key k on records k+1 and
      // k+1+kHalf.
      uint32_t n = static_cast<uint32_t>((uint64_t{i} * 40507u) % (2 * kHalf));
      ++i;
      e.recno = n + 1;
      e.key = key_of(n % kHalf);
      return true;
    };
    ASSERT_TRUE(file.value()->build_tag(info, source).is_ok());
    CdxTag* tag = file.value()->tag(info.name);
    ASSERT_NE(tag, nullptr);
    std::vector<KeyEntry> got = scan(tag);
    ASSERT_EQ(got.size(), unique ? kHalf : 2 * kHalf);
    for (size_t j = 1; j < got.size(); ++j) {
      int c = tag->compare(got[j - 1].key, got[j].key);
      ASSERT_TRUE(c < 0 || (c == 0 && !unique && got[j - 1].recno < got[j].recno)) << j;
    }
    // The levels above the leaves lead to every leaf.
    auto c = tag->cursor();
    for (size_t j = 0; j < got.size(); j += 97) {
      ASSERT_TRUE(c->seek_exact(got[j].key, got[j].recno).is_ok());
      ASSERT_TRUE(c->valid()) << j;
    }
    ASSERT_TRUE(c->seek_exact(got.back().key, got.back().recno).is_ok());
    ASSERT_TRUE(c->valid());
    for (const KeyEntry& e : got) {
      ASSERT_EQ(e.key, key_of(e.recno - 1 - (e.recno > kHalf ? kHalf : 0)));
      if (unique) {
        ASSERT_LE(e.recno, kHalf);  // the lower record of each key
      }
    }
  }
  // Nothing of the sort stays behind (the index's journal, finished, does).
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    if (f.path().string() == journal_path_for(dir.file("BIG.CDX"))) continue;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace xbase
