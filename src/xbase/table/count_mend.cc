// The header's record count against the table's file (count_mend.h).
#include "xbase/table/count_mend.h"

#include "core/byte_order.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/format/dbf.h"
#include "xbase/io/env.h"
#include "xbase/io/fault.h"

namespace xbase {

namespace {
constexpr uint64_t kCountAt = 4;
}  // namespace

core::Result<RecordCountMend> mend_record_count(int fd, const std::string& path) {
  std::string head;
  if (auto st = read_some(fd, 0, 32, head); !st.is_ok()) return st;
  if (head.size() < 32) return damage(Fault::kHeaderCut, path, "table header is truncated");
  const size_t hlen = core::get_le16(head.data() + 8);
  if (hlen > 32) {
    if (auto st = read_some(fd, 0, hlen, head); !st.is_ok()) return st;
  }
  auto size = file_size(fd);
  if (!size.is_ok()) return size.status();
  // The header read as if the file held every record it counts: only its
  // own structure has to be sound.
  auto h = parse_dbf_header(head, UINT64_MAX / 2);
  if (!h.is_ok()) return h.status().with_message(path + ": " + h.status().message(), path);
  if (h.value().header_length > size.value()) return damage(Fault::kHeaderCut, path, "table header is truncated");
  RecordCountMend mend;
  mend.counted = h.value().record_count;
  const uint64_t length = h.value().record_length;
  const uint64_t body = size.value() - h.value().header_length;
  const uint64_t whole = body / length;
  if (whole >= mend.counted) {
    mend.whole = mend.counted;
    // The end-of-file byte after the last record is no record.
    mend.past = static_cast<uint32_t>(whole - mend.counted);
    return mend;
  }
  mend.whole = static_cast<uint32_t>(whole);
  mend.partial_bytes = static_cast<uint32_t>(body % length);
  char count[4];
  core::put_le32(count, mend.whole);
  if (auto st = write_all(fd, kCountAt, count, sizeof count); !st.is_ok()) return st;
  if (env().sync(fd, true) != 0) return core::Status::system_error("sync " + path, errno);
  return mend;
}

}  // namespace xbase
