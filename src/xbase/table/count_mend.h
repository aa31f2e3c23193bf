// A table header's record count against the records its file holds: the
// count a copy or a disk that stopped part way leaves past the end of the
// file is mended, and the whole records a writer that died between a
// record and its count leaves past the count are told (never counted: no
// user ever saw them).
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace xbase {

// What mend_record_count() found, and did when `whole` < `counted`.
struct RecordCountMend {
  uint32_t counted = 0;        // the record count the header gave
  uint32_t whole = 0;          // the records counted now, every one whole in the file
  uint32_t partial_bytes = 0;  // bytes of a record cut short after them
  uint32_t past = 0;           // whole records past the count, left as they are
  bool mended() const { return whole < counted; }
};

// The header of the table open at `fd` (`path` names it in messages),
// which the caller holds exclusive: a count past the end of the file
// becomes the count of the whole records the file holds, written and
// synced before this returns; no byte of a record changes, and the bytes
// of a record cut short stay where they are past the count. A count the
// file holds is left as it is, and the whole records past it are counted
// in `past`. The header's field list must be readable.
core::Result<RecordCountMend> mend_record_count(int fd, const std::string& path);

}  // namespace xbase
