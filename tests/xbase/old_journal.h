// A journal or log as the build before this one wrote it: the same layout
// with the earlier magic ("KVJRNL01", "KVREDO02") and every checksum
// FNV-1a. Made here from one this build wrote, so that a test recovers
// what a process of the earlier build left when it died.
#pragma once

#include <cstring>
#include <string>

#include "core/byte_order.h"
#include "xbase/commit/journal_codec.h"

namespace xbase::testing {

// Gives the record at `at` (valid with the current checksum) the earlier
// one; false when there is no valid record there.
inline bool reseal_record(std::string& data, size_t at, uint32_t salt, jcodec::Record* r) {
  if (!jcodec::read_record(jcodec::kSum, data, at, salt, r)) return false;
  const size_t sealed = r->next - 4;
  core::put_le32(data.data() + sealed, jcodec::checksum(jcodec::Sum::kFnv1a, salt, data.data() + at, sealed - at));
  return true;
}

// The header's checksum: of `checked` bytes with salt 0, after them.
inline void reseal_header(std::string& data, const char* magic, size_t checked) {
  std::memcpy(data.data(), magic, 8);
  core::put_le32(data.data() + checked, jcodec::checksum(jcodec::Sum::kFnv1a, 0, data.data(), checked));
}

// The rollback journal: a 16-byte header, then records.
inline std::string as_old_journal(std::string data, bool records = true) {
  const uint32_t salt = core::get_le32(data.data() + 8);
  jcodec::Record r;
  for (size_t at = 16; records && reseal_record(data, at, salt, &r);) at = r.next;
  reseal_header(data, "KVJRNL01", 12);
  return data;
}

// The redo log: a header checked over 48 bytes, then from byte 1024
// batches, each ending in a 'C' record (the checksum of the records before
// it in its offset) and followed by a 20-byte slot, filled or not with an
// 'A' record.
inline std::string as_old_log(std::string data, bool batches = true) {
  const uint32_t salt = core::get_le32(data.data() + 8);
  size_t at = 1024;
  jcodec::Record r;
  for (size_t start = at; batches && at + 16 <= data.size();) {
    if (data[at] == 'C') {
      // The records before it are the earlier version's by now.
      core::put_le64(data.data() + at + 8,
                     jcodec::checksum(jcodec::Sum::kFnv1a, salt, data.data() + start, at - start));
      // Its own checksum, as it now stands, for the read below.
      core::put_le32(data.data() + at + 16, jcodec::checksum(jcodec::kSum, salt, data.data() + at, 16));
    }
    if (!reseal_record(data, at, salt, &r)) break;
    at = r.next;
    if (r.kind == 'C') {
      reseal_record(data, at, salt, &r);  // its 'A' record, when it has one
      at += 20;
      start = at;
    }
  }
  reseal_header(data, "KVREDO02", 48);
  return data;
}

}  // namespace xbase::testing
