// The salt of a rollback journal's commit or of a redo log's round
// (journal.h, redo_log.h). Internal to src/xbase.
#pragma once

#include <cstdint>

namespace xbase {

// A salt no commit of this process or of another is likely to share (one
// chance in 2^32): the records an earlier, longer commit left past this
// one's end fail their checksums.
uint32_t new_salt();

}  // namespace xbase
