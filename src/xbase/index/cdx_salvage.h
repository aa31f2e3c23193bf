// A damaged compound index's tag list, for a rebuild.
#ifndef XBASE_CDX_SALVAGE_H_
#define XBASE_CDX_SALVAGE_H_

#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "xbase/index/cdx.h"

namespace xbase {

// The tags' names, key and FOR expressions and options as the tag
// directory and the tag headers give them, nothing else of the file read
// or trusted: what a rebuild needs of an index damaged elsewhere (a tree,
// the free list, a key length, the file's end). The key length is 0 where
// the header's is out of range, the type unknown. A tag whose header or
// expressions cannot be read is Status::corruption naming it; given
// `unreadable`, such a tag is left out and told there instead (its name,
// and why), and only a directory that cannot be read fails.
core::Result<std::vector<TagInfo>> read_tag_list(
    const std::string& path, std::vector<std::pair<std::string, core::Status>>* unreadable = nullptr);

}  // namespace xbase

#endif  // XBASE_CDX_SALVAGE_H_
