// A damaged index's tag list: the names, expressions and options a rebuild
// needs, read from the tag directory and the tag headers alone, so that
// damage anywhere else (a tree, the free list, a key length, the file's
// end) does not stop the rebuild.
#include "xbase/index/cdx_salvage.h"

#include "xbase/commit/dbf_io.h"
#include "xbase/index/cdx_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace xbase {

using cdx::kHeaderSize;
using cdx::kPageSize;
using cdx::Node;
using cdx_internal::read_tag_texts;
using cdx_internal::tag_name_of;
using core::Result;
using core::Status;

namespace {

Result<std::vector<TagInfo>> read_tag_list_fd(int fd, const std::string& path,
                                              std::vector<std::pair<std::string, Status>>* unreadable) {
  auto size = file_size(fd);
  if (!size.is_ok()) return size.status();
  // Only whole pages are read: a file cut short ends at its last one.
  const uint64_t file_end = size.value() / kPageSize * kPageSize;
  auto bad = [&](const std::string& what) { return Status::corruption(path + ": " + what); };
  std::string bytes;
  if (auto st = read_exact(fd, 0, cdx::kHeadBytes, bytes); !st.is_ok()) {
    return bad("the file header cannot be read");
  }
  // The directory's entries in order: its tree walked depth first.
  std::vector<std::pair<std::string, uint32_t>> entries;
  std::vector<uint32_t> pending{cdx::get_le32(bytes.data() + cdx::kRootAt)};
  size_t visited = 0;
  Node n;
  while (!pending.empty()) {
    const uint32_t off = pending.back();
    pending.pop_back();
    if (++visited > file_end / kPageSize) return bad("the tag directory loops");
    if (!cdx_internal::valid_page(off, file_end)) return bad("the tag directory leads out of the file");
    if (auto st = read_exact(fd, off, kPageSize, bytes); !st.is_ok()) return st;
    Status st = cdx::decode_node(reinterpret_cast<const uint8_t*>(bytes.data()), off, cdx::kTagNameLength,
                                 ' ', file_end, &n);
    if (!st) return st;
    if (!n.is_leaf()) {
      pending.insert(pending.end(), n.children.rbegin(), n.children.rend());
      continue;
    }
    for (size_t i = 0; i < n.size(); ++i) entries.emplace_back(tag_name_of(n.key(i)), n.recnos[i]);
  }
  std::vector<TagInfo> tags;
  for (const auto& [name, off] : entries) {
    Status why;
    TagInfo info;
    if (off % kPageSize != 0 || off < kHeaderSize || off + uint64_t{kHeaderSize} > size.value()) {
      why = bad("tag " + name + ": its header lies outside the file");
    } else if (auto st = read_exact(fd, off, kHeaderSize, bytes); !st.is_ok()) {
      return st;
    } else if (!read_tag_texts(reinterpret_cast<const uint8_t*>(bytes.data()), &info) || info.key_expr.empty()) {
      why = bad("tag " + name + ": its expressions cannot be read");
    }
    if (!why.is_ok()) {
      // The list fails, or the tag is told apart.
      if (unreadable == nullptr) return why;
      unreadable->emplace_back(name, why);
      continue;
    }
    info.name = name;
    if (info.key_length < 1 || info.key_length > cdx::kMaxKeyLength) info.key_length = 0;
    tags.push_back(std::move(info));
  }
  return tags;
}

}  // namespace

Result<std::vector<TagInfo>> read_tag_list(const std::string& path,
                                           std::vector<std::pair<std::string, Status>>* unreadable) {
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::not_found(path + ": no such index file");
    return Status::system_error(path + ": open", errno);
  }
  auto tags = read_tag_list_fd(fd, path, unreadable);
  env().close(fd);
  return tags;
}

}  // namespace xbase
