// Fuzzes the CDX page decoder and, for inputs large enough to be a file,
// opening and walking a whole compound index.
//
// Page mode (input shorter than 1536 bytes): byte 0 picks the key length
// (1..240), byte 1 the trailing byte (odd: blank, even: zero), the rest is
// the page. A page that decodes must encode and decode back to the same
// entries. File mode: the input is a .cdx file; every tag is scanned both
// ways, sought, counted and changed, and every call must return.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "xbase/commit/journal.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"

namespace {

using xbase::cdx::Node;

void check_page(const uint8_t* data, size_t size) {
  int key_length = 1 + data[0] % xbase::cdx::kMaxKeyLength;
  char fill = (data[1] & 1) ? ' ' : '\0';
  uint8_t page[xbase::cdx::kPageSize] = {};
  std::memcpy(page, data + 2, std::min<size_t>(size - 2, sizeof page));
  const uint64_t file_end = 1 << 20;
  Node node;
  if (!xbase::cdx::decode_node(page, 1024, key_length, fill, file_end, &node).is_ok()) return;
  if (node.keys.size() != node.size() * key_length) abort();
  if (!node.is_leaf() && node.children.size() != node.size()) abort();
  if (!xbase::cdx::fits(node)) return;  // packed tighter than this code packs
  uint8_t again[xbase::cdx::kPageSize];
  xbase::cdx::encode_node(node, again);
  Node back;
  if (!xbase::cdx::decode_node(again, 1024, key_length, fill, file_end, &back).is_ok()) abort();
  if (back.attr != node.attr || back.left != node.left || back.right != node.right ||
      back.keys != node.keys || back.recnos != node.recnos || back.children != node.children) {
    abort();
  }
}

void check_file(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/cdx_page_fuzz_" + std::to_string(getpid()) + ".cdx";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
  // A change below leaves the index's journal beside it: gone with each input.
  struct Journal {
    std::string path;
    ~Journal() { unlink(path.c_str()); }
  } journal{xbase::journal_path_for(path)};
  auto opened = xbase::CdxFile::open(path, core::CodePage::kCp852, false);
  unlink(path.c_str());  // the open descriptor keeps it readable
  if (!opened.is_ok()) return;
  xbase::CdxFile& file = *opened.value();
  auto infos = file.tags();
  if (!infos.is_ok()) return;
  int tags = 0;
  for (const xbase::TagInfo& info : *infos) {
    if (++tags > 8) break;
    xbase::CdxTag* tag = file.tag(info.name);
    if (!tag) continue;
    auto c = tag->cursor();
    if (!file.lock(xbase::LockMode::kShared).is_ok()) return;  // one lock for the walk
    int steps = 0;
    for (auto s = c->first(); s.is_ok() && c->valid() && steps < 3000; s = c->next()) ++steps;
    steps = 0;
    for (auto s = c->last(); s.is_ok() && c->valid() && steps < 3000; s = c->prev()) ++steps;
    c->seek("A").ignore_error();
    c->seek_last("A").ignore_error();
    tag->count("", "").ignore_error();
    file.unlock().ignore_error();
    std::string key(info.key_length, 'K');
    if (tag->insert(key, 77).is_ok()) tag->remove(key, 77).ignore_error();
  }
  file.flush().ignore_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (size < xbase::cdx::kHeaderSize + xbase::cdx::kPageSize) {
    check_page(data, size);
  } else {
    check_file(data, size);
  }
  return 0;
}
