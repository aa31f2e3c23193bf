// A table header's record count against the records its file holds: the
// count a copy or a disk that stopped part way leaves past the end of the
// file is mended.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace xbase {

// What mend_record_count() found, and did when `whole` < `counted`.
struct RecordCountMend {
  uint32_t counted = 0;        // the record count the header gave
  uint32_t whole = 0;          // the whole records the file holds
  uint32_t partial_bytes = 0;  // bytes of a record cut short after them
  bool mended() const { return whole < counted; }
};

// A table whose header counts records past the end of its file (a copy or
// a disk that stopped part way) gets the count of the whole records the
// file holds, so that it opens again; no byte of a record is changed, the
// bytes of a record cut short stay where they are past the count. A count
// the file holds is left as it is. Needs the table to itself, as an
// exclusive open does (Status::locked while it is open elsewhere). The
// header's field list must be readable.
core::Result<RecordCountMend> mend_record_count(const std::string& path);

}  // namespace xbase
