// The rollback journal's header and records as its writer (journal.cc) and
// its recovery (journal_rollback.cc) share them; the format is in
// journal.h. Internal to src/xbase.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/commit/journal_codec.h"

namespace xbase::rollback {

constexpr size_t kHeaderSize = 16;
// 'F' record flags: the compound index, the table.
constexpr uint8_t kFlagIndex = 1;
constexpr uint8_t kFlagTable = 2;
// The index's header bytes a commit writes (the root and free list, the
// counter, the mark): its only writes a rollback is told of.
constexpr uint64_t kIndexHead = 25;
// 'G' record flags: the coordinator's, a member's.
constexpr uint8_t kGroupLead = 1;
constexpr uint8_t kGroupMember = 2;

// The header of a commit of this version.
std::string header(uint32_t salt);
// Whether `h` begins with the magic of a rollback journal of any version
// (whole or not): a file without it is no journal of this system's.
bool magic_ok(const std::string& h);
// A whole header of any version; `sum` (optional) gets the checksum its
// records use, `current` whether it is of this version.
bool header_ok(const std::string& h, jcodec::Sum* sum = nullptr, bool* current = nullptr);
// The salt of a whole header.
uint32_t header_salt(const std::string& h);

}  // namespace xbase::rollback
