/*
 * Keeps the list of records whose index entries a compound index still owes a repair, stored in a
 * fixed block of its header. parse decodes that block: a flag byte, a little-endian 16-bit count,
 * then 32-bit record numbers. A count of zero or one above cdx::kRepairListMax means every record.
 * note merges new records into what the file already owes and writes the whole block back, clear
 * drops the flag, and records_in turns changed byte ranges of the table into record numbers.
 */
#include "xbase/commit/cdx_repair_note.h"

#include <algorithm>

#include "core/byte_order.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/format/cdx_format.h"

namespace xbase::repair_note {

using core::Status;

Owed parse(const uint8_t* bytes) {
  Owed o;
  if (bytes[0] != cdx::kRepairOwed) return o;
  o.owed = true;
  // `bytes` starts at cdx::kRepairAt, so each header offset is taken relative to it.
  const size_t n = core::get_le16(reinterpret_cast<const char*>(bytes) + (cdx::kRepairCountAt - cdx::kRepairAt));
  o.all = n == 0 || n > cdx::kRepairListMax;
  if (o.all) return o;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = core::get_le32(reinterpret_cast<const char*>(bytes) + (cdx::kRepairListAt - cdx::kRepairAt) + 4 * i);
    if (r == 0) {
      // A list no writer of ours makes: every record, to be sure.
      o.all = true;
      o.records.clear();
      return o;
    }
    o.records.push_back(r);
  }
  // Sorted and free of duplicates, so the caller gets an ordered list and note can merge into it.
  std::sort(o.records.begin(), o.records.end());
  o.records.erase(std::unique(o.records.begin(), o.records.end()), o.records.end());
  return o;
}

Status note(int fd, const std::string& path, const std::vector<uint32_t>& records, bool sync) {
  std::string now;
  if (Status s = read_some_raw(fd, cdx::kRepairAt, cdx::kRepairBytes, now); !s) return s;
  // A file that ends early is padded with zeros, which parse reads as nothing owed.
  now.resize(cdx::kRepairBytes, '\0');
  Owed o = parse(reinterpret_cast<const uint8_t*>(now.data()));
  std::vector<uint32_t> all = o.owed ? o.records : std::vector<uint32_t>();
  // An empty `records` asks for every record, and a block that already owes every record stays
  // that way.
  bool every = records.empty() || (o.owed && o.all);
  if (!every) {
    all.insert(all.end(), records.begin(), records.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    every = all.size() > cdx::kRepairListMax;
  }
  std::string b(cdx::kRepairBytes, '\0');
  b[0] = static_cast<char>(cdx::kRepairOwed);
  // When every record is owed, the count stays zero, which parse reads back as all.
  if (!every) {
    core::put_le16(b.data() + (cdx::kRepairCountAt - cdx::kRepairAt), static_cast<uint16_t>(all.size()));
    for (size_t i = 0; i < all.size(); ++i) {
      core::put_le32(b.data() + (cdx::kRepairListAt - cdx::kRepairAt) + 4 * i, all[i]);
    }
  }
  if (Status s = write_all_raw(fd, cdx::kRepairAt, b.data(), b.size()); !s) return s;
  return sync ? jcodec::sync_fd(fd, path) : Status::ok();
}

std::vector<uint32_t> records_in(int table_fd, const std::vector<std::pair<uint64_t, uint64_t>>& spans) {
  std::vector<uint32_t> out;
  std::string h;
  if (!read_some_raw(table_fd, 0, 12, h) || h.size() < 12) return out;
  // Example: a first record at 100 and a length of 10, with span [95, 125), gives r from 0 to
  // (124-100)/10 = 2, so records 1 to 3.
  const uint64_t first = core::get_le16(h.data() + 8), length = core::get_le16(h.data() + 10);
  if (length == 0) return out;
  for (const auto& [from, to] : spans) {
    if (to <= first || to <= from) continue;
    for (uint64_t r = (std::max(from, first) - first) / length; r <= (to - 1 - first) / length; ++r) {
      out.push_back(static_cast<uint32_t>(r + 1));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Status clear(int fd, const std::string& path, bool sync) {
  const char zero = 0;
  // Only the flag byte is zeroed; parse ignores the old count and list behind it.
  if (Status s = write_all_raw(fd, cdx::kRepairAt, &zero, 1); !s) return s;
  return sync ? jcodec::sync_fd(fd, path) : Status::ok();
}

}  // namespace xbase::repair_note
