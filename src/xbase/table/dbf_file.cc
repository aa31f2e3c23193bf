#include "xbase/table/dbf_file.h"
#include "xbase/io/env.h"
#include "xbase/io/fault.h"

#include <fcntl.h>
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/io/file_lock.h"

namespace xbase {
namespace {

// The write-behind buffer of an exclusive open is written when it would
// grow past this: writes this large cost no more a byte than larger ones,
// and a buffer this small stays in the processor's cache while records
// are copied in.
constexpr size_t kWriteBehindBytes = size_t{256} << 10;

// A field name of at most 16 bytes as two words that hold every one of
// its bytes (loads that overlap in the middle for the lengths between;
// with the length they tell the name): names are compared a word at a
// time, and hashed with the case of their letters folded away (the bit
// 0x20 of every byte cleared), so that a name in any case lands where the
// header's upper-case one does.
constexpr size_t kWordName = 16;
constexpr uint64_t kFoldCase = 0xDFDFDFDFDFDFDFDFull;

struct NameWords {
  uint64_t lo = 0, hi = 0;
  explicit NameWords(std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) {
      std::memcpy(&lo, p, 8);
      std::memcpy(&hi, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      lo = a | uint64_t{b} << 32;
    } else if (n > 0) {
      lo = uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
           uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
    }
  }
  // Every bit of the words reaches the low bits the slot is taken from
  // (names often differ in their last byte alone: PRZYCH_0..PRZYCH_9).
  size_t hash(size_t length) const {
    uint64_t h = (lo & kFoldCase) ^ (hi & kFoldCase) * 0x9E3779B97F4A7C15ull ^ length;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
};

// The header's date of last update (3 bytes) and record count (LE32).
constexpr uint64_t kDateAt = 1;
constexpr uint64_t kCountAt = 4;
constexpr uint64_t kDateAndCountBytes = 7;
// Steady reads: a block starts at a page boundary and reaches at least
// 8 KiB past the record asked for, so that a screen page of a month's
// entries (written one after the other) comes with one read.
constexpr uint64_t kSteadyAlign = 4096;
constexpr uint64_t kSteadyBlock = 3 * kSteadyAlign;

// Another station holds the append lock from its append to that record's
// first commit, which waits for nobody: a short wait covers it. A longer
// hold (a station stopped in between, or another area of this process
// appending) is refused as a lock, for the caller to retry or tell.
constexpr std::chrono::milliseconds kAppendWait{1000};

}  // namespace

core::Result<std::unique_ptr<DbfFile>> DbfFile::open(const std::string& path, bool exclusive,
                                                     bool read_only, bool count_past_end_ok) {
  std::unique_ptr<DbfFile> f(new DbfFile());
  f->path_ = path;
  f->exclusive_ = exclusive;
  f->read_only_ = read_only;
  f->fd_ = env().open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (f->fd_ < 0) return core::Status::system_error("open " + path, errno);
  if (auto st = lock_whole_file(f->fd_, exclusive ? LockMode::kExclusive : LockMode::kShared);
      !st.is_ok()) {
    // Only another holder is "in use": a file system without locks (a
    // share that refuses them) or an I/O error is told as it is.
    if (st.code() != core::Status::Code::kLocked) return st.with_message(path + ": " + st.message(), path);
    return core::Status::locked(path + (exclusive ? " is in use; exclusive open refused"
                                                  : " is open exclusively elsewhere"));
  }
  std::string head;
  if (auto st = read_some(f->fd_, 0, 32, head); !st.is_ok()) return st;
  if (head.size() < 32) return damage(Fault::kHeaderCut, path, "table header is truncated");
  size_t hlen = core::get_le16(head.data() + 8);
  if (hlen > 32) {
    if (auto st = read_some(f->fd_, 0, hlen, head); !st.is_ok()) return st;
  }
  // The size after the count: appenders write the record before the count,
  // so a count read first never reaches beyond a size read later.
  auto size = file_size(f->fd_);
  if (!size.is_ok()) return size.status();
  // A count past the end read as if the file held it: the header's own
  // structure must be sound all the same.
  auto h = parse_dbf_header(head, count_past_end_ok ? UINT64_MAX / 2 : size.value());
  if (h.is_ok() && count_past_end_ok) {
    if (h.value().header_length > size.value()) return damage(Fault::kHeaderCut, path, "table header is truncated");
    const uint64_t whole = (size.value() - h.value().header_length) / h.value().record_length;
    if (whole < h.value().record_count) h.value().record_count = static_cast<uint32_t>(whole);
  }
  if (!h.is_ok()) return h.status().with_message(path + ": " + h.status().message(), path);
  f->header_ = std::move(h.value());
  f->index_names();
  return f;
}

void DbfFile::index_names() {
  name_slots_.clear();
  for (const FieldDef& f : header_.fields) {
    if (f.name.size() > kWordName) return;  // find_field() answers for them all
  }
  size_t slots = 16;
  while (slots < header_.fields.size() * 4) slots *= 2;
  name_slots_.assign(slots, NameSlot{});
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    const std::string& name = header_.fields[i].name;
    const NameWords w(name);
    size_t at = w.hash(name.size()) & (slots - 1);
    while (name_slots_[at].field != 0) {
      // A name given twice: the first one answers, as find_field's does.
      if (header_.fields[name_slots_[at].field - 1].name == name) break;
      at = (at + 1) & (slots - 1);
    }
    if (name_slots_[at].field != 0) continue;
    name_slots_[at] = NameSlot{w.lo, w.hi, static_cast<uint16_t>(name.size()),
                               static_cast<uint16_t>(i + 1)};
  }
}

int DbfFile::field_index(std::string_view name) const {
  if (name.size() > kWordName || name_slots_.empty()) return find_field(header_, name);
  const NameWords w(name);
  const size_t mask = name_slots_.size() - 1;
  for (size_t at = w.hash(name.size()) & mask; name_slots_[at].field != 0; at = (at + 1) & mask) {
    const NameSlot& s = name_slots_[at];
    if (s.length != name.size() || ((s.lo ^ w.lo) & kFoldCase) != 0 ||
        ((s.hi ^ w.hi) & kFoldCase) != 0) {
      continue;
    }
    const int i = s.field - 1;
    // The header's names are upper case (the parser makes them so): the
    // same bytes are the same name; bytes that differ only in the folded
    // bit may still be (a name in small letters) or not ('@' and '`').
    if ((s.lo == w.lo && s.hi == w.hi) ||
        core::ascii_iequal(header_.fields[static_cast<size_t>(i)].name, name)) {
      return i;
    }
  }
  return -1;
}

DbfFile::~DbfFile() {
  if (fd_ >= 0) {
    // Owners write the buffer before they close (inside their commit);
    // this is the last chance, its failure has no one to tell.
    write_behind().ignore_error();
    unlock_all().ignore_error();  // closing the file drops them too
    env().close(fd_);
  }
}

core::Result<uint32_t> DbfFile::refresh_count() {
  if (exclusive_) return header_.record_count;
  std::string b;
  if (auto st = read_exact(fd_, 4, 4, b); !st.is_ok()) return st;
  uint32_t count = core::get_le32(b.data());
  auto size = file_size(fd_);
  if (!size.is_ok()) return size.status();
  uint64_t needed = header_.header_length + static_cast<uint64_t>(count) * header_.record_length;
  if (needed > size.value()) {
    const core::Status past = count_past_end(count, header_.header_length, header_.record_length, size.value());
    return past.with_message(path_ + ": " + past.message(), path_);
  }
  header_.record_count = count;
  return count;
}

core::Status DbfFile::read_record(uint32_t recno, std::string& out) {
  if (recno == 0 || recno > header_.record_count) {
    return core::Status::invalid("record " + std::to_string(recno) + " does not exist");
  }
  uint64_t at = header_.header_length + static_cast<uint64_t>(recno - 1) * header_.record_length;
  const size_t length = header_.record_length;
  if (steady_ == 0 || !pending_.empty()) return read_at(at, length, out);
  if (!block_ok_ || at < block_at_ || at + length > block_at_ + block_.size()) {
    block_ok_ = false;
    block_at_ = at / kSteadyAlign * kSteadyAlign;
    uint64_t end = std::max(block_at_ + kSteadyBlock, at + length);
    if (auto st = read_some(fd_, block_at_, end - block_at_, block_); !st.is_ok()) return st;
    if (at + length > block_at_ + block_.size()) {
      return damage(Fault::kRecordCut, path_, "file ends inside record " + std::to_string(recno), cause_at(recno));
    }
    block_ok_ = true;
  }
  out.assign(block_, at - block_at_, length);
  return core::Status::ok();
}

void DbfFile::end_steady_reads() {
  if (steady_ > 0 && --steady_ == 0) block_ok_ = false;
}

core::Status DbfFile::read_at(uint64_t offset, size_t length, std::string& out) {
  uint64_t from = header_.header_length +
                  static_cast<uint64_t>(pending_first_ - 1) * header_.record_length;
  if (pending_.empty() || offset + length <= from) return read_exact(fd_, offset, length, out);
  uint64_t to = from + pending_.size();
  if (auto st = read_some(fd_, offset, length, out); !st.is_ok()) return st;
  // The disk's bytes, then the buffer over them; nothing may be missing.
  if (offset + out.size() < from || offset + length > std::max<uint64_t>(to, offset + out.size())) {
    return core::Status::corruption("file ends early (wanted " + std::to_string(length) +
                                    " bytes at " + std::to_string(offset) + ")");
  }
  out.resize(length);
  uint64_t a = std::max(offset, from);
  uint64_t b = std::min(offset + length, to);
  if (a < b) pending_.copy(out.data() + (a - offset), b - a, a - from);
  return core::Status::ok();
}

core::Status DbfFile::read_many(const ReadSpan* spans, size_t count) {
  // The write-behind buffer is empty but for an exclusive open's appends.
  if (!pending_.empty()) {
    std::string one;
    for (size_t i = 0; i < count; ++i) {
      if (auto st = read_at(spans[i].offset, spans[i].length, one); !st.is_ok()) return st;
      std::memcpy(spans[i].out, one.data(), one.size());
    }
    return core::Status::ok();
  }
  return read_exact_many(fd_, spans, count, batch_);
}

std::string DbfFile::header_fields(bool with_count, uint32_t count) const {
  core::Date today = core::Date::today();
  std::string b(3, '\0');
  b[0] = static_cast<char>(today.year() - 1900);
  b[1] = static_cast<char>(today.month());
  b[2] = static_cast<char>(today.day());
  if (with_count) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
  }
  return b;
}

core::Status DbfFile::write_header_fields(bool with_count) {
  const std::string b = header_fields(with_count, header_.record_count);
  header_.last_update = core::Date::today();
  dirty_date_ = false;
  return write_all(fd_, kDateAt, b);
}

core::Status DbfFile::write_record(uint32_t recno, const std::string& record) {
  if (read_only_) return core::Status::invalid(path_ + " is open read-only");
  if (recno == 0 || (recno > header_.record_count && recno != appending_) ||
      record.size() != header_.record_length) {
    return core::Status::invalid("bad record write");
  }
  if (!may_write(recno)) {
    return core::Status::locked("record " + std::to_string(recno) + " is not locked");
  }
  block_ok_ = false;
  if (recno == appending_ && recno > header_.record_count) return write_appended(record);
  if (!pending_.empty() && recno >= pending_first_) {
    pending_.replace(static_cast<size_t>(recno - pending_first_) * header_.record_length,
                     record.size(), record);
    return core::Status::ok();
  }
  uint64_t at = header_.header_length + static_cast<uint64_t>(recno - 1) * header_.record_length;
  if (auto st = write_all(fd_, at, record); !st.is_ok()) return st;
  if (exclusive_) {
    header_owed_ = true;  // the date goes with the next write_behind()
    return core::Status::ok();
  }
  if (header_.last_update != core::Date::today()) return write_header_fields(false);
  return core::Status::ok();
}

core::Status DbfFile::write_pending() {
  if (!pending_.empty()) {
    uint64_t at = header_.header_length +
                  static_cast<uint64_t>(pending_first_ - 1) * header_.record_length;
    pending_.push_back(kDbfEofByte);
    core::Status st = write_all(fd_, at, pending_);
    pending_.pop_back();
    if (!st.is_ok()) return st;
    pending_.clear();
  }
  return core::Status::ok();
}

core::Status DbfFile::write_behind() {
  if (auto st = write_pending(); !st.is_ok()) return st;
  if (!header_owed_) return core::Status::ok();
  if (auto st = write_header_fields(true); !st.is_ok()) return st;
  header_owed_ = false;
  return core::Status::ok();
}

core::Result<uint32_t> DbfFile::append(const std::string& record) {
  if (read_only_) return core::Status::invalid(path_ + " is open read-only");
  if (record.size() != header_.record_length) return core::Status::invalid("bad record length");
  if (!exclusive_) {
    auto recno = begin_append();
    if (!recno.is_ok()) return recno;
    core::Status st = write_record(recno.value(), record);
    end_append(st.is_ok());
    if (!st.is_ok()) return st;
    return recno;
  }
  uint32_t recno = header_.record_count + 1;
  if (recno == 0) return core::Status::invalid("table is full");
  block_ok_ = false;
  if (pending_.size() + record.size() > kWriteBehindBytes) {
    if (auto st = write_pending(); !st.is_ok()) return st;
  }
  if (pending_.empty()) {
    pending_first_ = recno;
    // Room for a whole buffer and the end-of-file byte, once: growing
    // it copies and faults in every page again.
    pending_.reserve(kWriteBehindBytes + 1);
  }
  pending_ += record;
  header_.record_count = recno;
  header_owed_ = true;
  return recno;
}

core::Result<uint32_t> DbfFile::begin_append() {
  if (read_only_) return core::Status::invalid(path_ + " is open read-only");
  if (exclusive_ || appending_ != 0) {
    return core::Status::invalid(path_ + ": append begun twice or on an exclusive open");
  }
  if (auto st = lock_range_patient(fd_, lock_offsets::kAppend, 1, LockMode::kExclusive, kAppendWait); !st.is_ok()) {
    if (st.code() != core::Status::Code::kLocked) return st;
    return core::Status::locked(path_ + ": another user is appending a record");
  }
  // The count as the last appender left it (no size check: the record
  // goes right after the counted ones whatever the file's size).
  std::string count;
  core::Status st = read_append_place(count);
  if (st.is_ok() && count.size() < 4) st = core::Status::corruption(path_ + ": table header is truncated");
  uint32_t recno = 0;
  if (st.is_ok()) {
    header_.record_count = core::get_le32(count.data());
    recno = header_.record_count + 1;
    if (recno == 0) st = core::Status::invalid("table is full");
  }
  if (!st.is_ok() || tail_at_ != record_offset(recno)) tail_known_ = false;
  if (st.is_ok() && !file_locked_) st = lock_record(recno);
  if (!st.is_ok()) {
    unlock_range(fd_, lock_offsets::kAppend, 1).ignore_error();  // the failure is the news
    return st;
  }
  appending_ = recno;
  append_locked_ = true;
  return recno;
}

uint64_t DbfFile::record_offset(uint32_t recno) const {
  return header_.header_length + static_cast<uint64_t>(recno - 1) * header_.record_length;
}

// The header's date and count, and (in the same call) the bytes where the
// record after the count last seen here goes, as the file has them now,
// under the append lock: nobody else writes the count, nor past the last
// counted record, without it (a recovery in another process that does
// moves the index's counter, and confirm_append() then renumbers the
// append). Read afresh while a synced commit under way holds the
// header in its memory.
core::Status DbfFile::read_append_place(std::string& count) {
  count_known_ = false;
  tail_known_ = false;
  bool handled = false;
  if (auto st = journal_read(fd_, kCountAt, 4, count, &handled); !st.is_ok() || handled) return st;
  char head[kDateAndCountBytes];
  tail_at_ = record_offset(header_.record_count + 1);
  tail_.resize(header_.record_length + 1);
  Env::Read reads[2] = {{head, sizeof head, static_cast<off_t>(kDateAt), 0, 0},
                        {tail_.data(), tail_.size(), static_cast<off_t>(tail_at_), 0, 0}};
  env().pread_many(fd_, reads, 2);
  if (reads[0].done < 0) {
    errno = reads[0].error;
    return core::Status::system_error("read", errno);
  }
  if (static_cast<size_t>(reads[0].done) < sizeof head) return read_some(fd_, kCountAt, 4, count);
  file_date_.assign(head, kCountAt - kDateAt);
  count.assign(head + (kCountAt - kDateAt), 4);
  file_count_ = count;
  count_known_ = true;
  // A read that comes back short ends at the file's end.
  if (reads[1].done >= 0) {
    tail_.resize(static_cast<size_t>(reads[1].done));
    tail_known_ = true;
  }
  return core::Status::ok();
}

bool DbfFile::known_bytes(uint64_t offset, uint64_t length, std::string* out) const {
  if (appending_ == 0) return false;
  if (count_known_ && offset >= kCountAt && offset + length <= kCountAt + 4) {
    *out = file_count_.substr(static_cast<size_t>(offset - kCountAt), static_cast<size_t>(length));
    return true;
  }
  if (tail_known_ && offset >= tail_at_ && offset + length <= tail_at_ + header_.record_length + 1) {
    const auto from = static_cast<size_t>(offset - tail_at_);
    *out = from < tail_.size() ? tail_.substr(from, static_cast<size_t>(length)) : std::string();
    return true;
  }
  return false;
}

core::Status DbfFile::write_appended(const std::string& record) {
  // The append lock, taken at begin_append(), is still this station's:
  // nobody else has read the count since.
  assert(append_locked_);
  const uint32_t recno = appending_;
  const uint64_t at = record_offset(recno);
  std::string data = record;
  data.push_back(kDbfEofByte);
  // The journal takes the old bytes under the record and the count, and
  // what goes there, at once; then the record goes to disk before the
  // count that makes it visible. A date that is today's already stays as
  // it is: only the count is written.
  std::string head = header_fields(true, recno);
  uint64_t head_at = kDateAt;
  if (count_known_ && file_date_ == head.substr(0, kCountAt - kDateAt)) {
    head.erase(0, kCountAt - kDateAt);
    head_at = kCountAt;
  }
  core::Status st = journal_before_writes(fd_, {JournalSpan{at, data.size(), data.data()},
                                                JournalSpan{head_at, head.size(), head.data()}});
  if (st.is_ok()) st = write_all(fd_, at, data);
  if (st.is_ok()) {
    header_.record_count = recno;
    header_.last_update = core::Date::today();
    dirty_date_ = false;
    st = write_all(fd_, head_at, head);
    if (!st.is_ok()) header_.record_count = recno - 1;
  }
  if (!st.is_ok()) return st;
  // Until the commit ends no other appender may read the count: a synced
  // commit writes the record and the count only then, and a commit that
  // fails cuts the file back.
  if (append_locked_ && journal_keep_lock(fd_, lock_offsets::kAppend)) append_locked_ = false;
  return core::Status::ok();
}

core::Result<uint32_t> DbfFile::renumber_append() {
  if (appending_ == 0 || appending_ <= header_.record_count) {
    return core::Status::invalid(path_ + ": no append to renumber");
  }
  // A recovery moved the count or wrote where the record goes: what was
  // read of them at the append's start is the journal's no more.
  count_known_ = false;
  tail_known_ = false;
  std::string b;
  if (auto st = read_exact(fd_, kCountAt, 4, b); !st.is_ok()) return st;
  const uint32_t count = core::get_le32(b.data());
  if (count + 1 == appending_) return appending_;
  const uint32_t recno = count + 1;
  if (recno == 0) return core::Status::invalid("table is full");
  if (auto st = lock_record(recno); !st.is_ok()) return st;
  unlock_record(appending_).ignore_error();  // its number is no longer ours
  header_.record_count = count;
  appending_ = recno;
  return recno;
}

void DbfFile::end_append(bool appended) {
  if (appending_ == 0) return;
  count_known_ = false;
  tail_known_ = false;
  // An unlock that fails leaves nothing to undo; closing the file drops it.
  if (append_locked_) unlock_range(fd_, lock_offsets::kAppend, 1).ignore_error();
  append_locked_ = false;
  if (!appended) {
    if (header_.record_count >= appending_) header_.record_count = appending_ - 1;
    unlock_record(appending_).ignore_error();
  }
  appending_ = 0;
}

core::Status DbfFile::zap() {
  if (!exclusive_) return core::Status::invalid("zap needs exclusive use of " + path_);
  if (read_only_) return core::Status::invalid(path_ + " is open read-only");
  pending_.clear();
  block_ok_ = false;
  header_owed_ = false;
  header_.record_count = 0;
  if (auto st = truncate_file(fd_, header_.header_length, "zap"); !st.is_ok()) return st;
  char eof = kDbfEofByte;
  if (auto st = write_all(fd_, header_.header_length, &eof, 1); !st.is_ok()) return st;
  return write_header_fields(true);
}

core::Status DbfFile::set_flags(uint8_t flags) {
  if (read_only_) return core::Status::invalid(path_ + " is open read-only");
  header_.flags = flags;
  char b = static_cast<char>(flags);
  return write_all(fd_, 28, &b, 1);
}

core::Status DbfFile::flush() {
  if (auto st = write_behind(); !st.is_ok()) return st;
  if (!read_only_ && env().sync(fd_, true) != 0) return core::Status::system_error("sync", errno);
  return core::Status::ok();
}

core::Status DbfFile::lock_record(uint32_t recno) {
  if (exclusive_ || file_locked_) return core::Status::ok();
  if (locks_.count(recno)) return core::Status::ok();
  if (deferred_.erase(recno) != 0) {
    locks_.insert(recno);  // never let go
    return core::Status::ok();
  }
  auto st = lock_range(fd_, lock_offsets::record(recno), lock_offsets::kRecordLength,
                       LockMode::kExclusive);
  if (!st.is_ok()) {
    if (st.code() == core::Status::Code::kLocked) {
      return core::Status::locked("record " + std::to_string(recno) + " is locked by another user");
    }
    return st;
  }
  locks_.insert(recno);
  return core::Status::ok();
}

core::Status DbfFile::unlock_record(uint32_t recno) {
  if (!locks_.count(recno)) return core::Status::ok();
  locks_.erase(recno);
  if (defer_ > 0) {
    deferred_.insert(recno);
    return core::Status::ok();
  }
  return unlock_range(fd_, lock_offsets::record(recno), lock_offsets::kRecordLength);
}

core::Status DbfFile::release_deferred() {
  if (defer_ > 0) --defer_;
  if (defer_ > 0) return core::Status::ok();
  core::Status result;
  if (file_lock_deferred_ && !file_locked_) {
    result = unlock_range(fd_, lock_offsets::kFileStart, lock_offsets::kFileLength);
  }
  file_lock_deferred_ = false;
  for (uint32_t r : deferred_) {
    // Taken again meanwhile under the file lock: still wanted.
    if (file_locked_) break;
    auto st = unlock_range(fd_, lock_offsets::record(r), lock_offsets::kRecordLength);
    result = core::first_failure(std::move(result), std::move(st));
  }
  deferred_.clear();
  return result;
}

core::Status DbfFile::reload_after_undo() {
  pending_.clear();
  header_owed_ = false;
  block_ok_ = false;
  std::string b;
  if (auto st = read_exact(fd_, kCountAt, 4, b); !st.is_ok()) return st;
  header_.record_count = core::get_le32(b.data());
  return core::Status::ok();
}

core::Status DbfFile::lock_file() {
  if (exclusive_ || file_locked_) return core::Status::ok();
  if (file_lock_deferred_) {
    file_lock_deferred_ = false;  // never let go
    locks_.clear();
    file_locked_ = true;
    return core::Status::ok();
  }
  // Our own record locks lie inside the range: the file lock replaces them.
  auto st = lock_range(fd_, lock_offsets::kFileStart, lock_offsets::kFileLength,
                       LockMode::kExclusive);
  if (!st.is_ok()) {
    if (st.code() == core::Status::Code::kLocked) {
      return core::Status::locked(path_ + " has records locked by another user");
    }
    return st;
  }
  locks_.clear();
  file_locked_ = true;
  return core::Status::ok();
}

core::Status DbfFile::unlock_all() {
  if (defer_ > 0) {
    if (file_locked_) file_lock_deferred_ = true;
    file_locked_ = false;
    deferred_.insert(locks_.begin(), locks_.end());
    locks_.clear();
    return core::Status::ok();
  }
  core::Status result;
  if (file_locked_) {
    result = unlock_range(fd_, lock_offsets::kFileStart, lock_offsets::kFileLength);
    file_locked_ = false;
  }
  for (uint32_t r : locks_) {
    auto st = unlock_range(fd_, lock_offsets::record(r), lock_offsets::kRecordLength);
    result = core::first_failure(std::move(result), std::move(st));
  }
  locks_.clear();
  return result;
}

bool DbfFile::record_locked(uint32_t recno) const {
  return exclusive_ || file_locked_ || locks_.count(recno) != 0;
}

bool DbfFile::may_write(uint32_t recno) const { return record_locked(recno); }

}  // namespace xbase
