// The redo log of synced commits (format in redo_log.h).
#include "xbase/redo_log.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/byte_order.h"
#include "xbase/cdx_format.h"
#include "xbase/cdx_repair_note.h"
#include "xbase/dbf_io.h"
#include "xbase/env.h"
#include "xbase/file_lock.h"
#include "xbase/journal.h"
#include "xbase/journal_codec.h"

namespace xbase {

using core::Status;
using namespace jcodec;

namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '4'};
// The version before: whole 512-byte block images, and a file's length
// before the commit where it cut nothing (redo_log.h).
constexpr char kMagic03[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '3'};
// The version before, read with its own checksum (redo_log.h).
constexpr char kOldMagic[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '2'};
constexpr size_t kBootAt = 12;
constexpr size_t kBootLength = 36;
constexpr size_t kHeaderChecked = kBootAt + kBootLength;  // 48
constexpr uint8_t kFlagIndex = 1;
constexpr uint64_t kBlock = redo::kBlock;
// A table's or memo file's header bytes a commit writes: the count, the
// next free block.
constexpr uint64_t kDataHeader = 32;

std::mutex g_boot_mu;
std::string g_boot;  // empty: not read yet

std::string boot_field() {
  std::string b = redo::boot_id();
  b.resize(kBootLength, ' ');
  return b;
}

}  // namespace

// ------------------------------------------------------------ PendingFile

Status PendingFile::write(uint64_t off, const char* data, size_t n, const OldBytes& old_bytes) {
  if (n == 0) return Status::ok();
  uint64_t from = off, to = off + n;
  // The extents this one overlaps or touches become one with it.
  auto first = extents.upper_bound(off);
  if (first != extents.begin() && std::prev(first)->first + std::prev(first)->second.size() >= off) --first;
  auto last = first;
  while (last != extents.end() && last->first <= to) ++last;
  if (old_bytes) {
    // What the file holds under the parts no earlier write covers.
    uint64_t at = off;
    auto note = [&](uint64_t end) {
      Known k{end - at, std::string()};
      if (at < end && old_bytes(at, end - at, &k.bytes) && k.bytes.size() <= k.length) known[at] = std::move(k);
    };
    for (auto it = first; it != last && at < to; ++it) {
      if (it->first > at) note(std::min(to, it->first));
      at = std::max(at, it->first + it->second.size());
    }
    if (at < to) note(to);
  }
  if (first != last) {
    from = std::min(from, first->first);
    auto before_last = std::prev(last);
    to = std::max(to, before_last->first + before_last->second.size());
  }
  std::string bytes(static_cast<size_t>(to - from), '\0');
  for (auto it = first; it != last; ++it) {
    std::memcpy(bytes.data() + (it->first - from), it->second.data(), it->second.size());
  }
  std::memcpy(bytes.data() + (off - from), data, n);
  extents.erase(first, last);
  extents.emplace(from, std::move(bytes));
  size = std::max(size, off + n);
  return Status::ok();
}

void PendingFile::truncate(uint64_t length) {
  // (A later write past the cut covers no earlier write there.)
  known.clear();
  size = length;
  cut = std::min(cut, length);
  for (auto it = extents.lower_bound(length); it != extents.end();) it = extents.erase(it);
  if (!extents.empty()) {
    auto& [at, bytes] = *std::prev(extents.end());
    if (at + bytes.size() > length) bytes.resize(static_cast<size_t>(length - at));
  }
}

uint64_t PendingFile::length(uint64_t now) const { return cut != kNoCut ? size : std::max(size, now); }

Status PendingFile::read(int fd, uint64_t off, char* out, size_t n, size_t* got) const {
  *got = 0;
  uint64_t end = off + n;
  if (end > size && (cut != kNoCut || end > seen)) {
    // Past what this commit knows the file may have grown (another
    // program appends while the commit changes a record).
    uint64_t now = 0;
    if (cut == kNoCut) {
      auto raw = file_size_raw(fd);
      if (!raw.is_ok()) return raw.status();
      now = raw.value();
      seen = std::max(seen, now);
    }
    end = std::min(end, length(now));
  }
  if (off >= end) return Status::ok();
  // The file's own bytes first (zeros past a cut), then this commit's.
  const uint64_t from_file = cut == kNoCut ? end : std::min(end, std::max(off, cut));
  std::memset(out, 0, static_cast<size_t>(end - off));
  if (from_file > off) {
    std::string old;
    if (Status s = read_some_raw(fd, off, static_cast<size_t>(from_file - off), old); !s) return s;
    std::memcpy(out, old.data(), old.size());
  }
  auto it = extents.upper_bound(off);
  if (it != extents.begin()) --it;
  for (; it != extents.end() && it->first < end; ++it) {
    const uint64_t a = std::max(off, it->first), b = std::min(end, it->first + it->second.size());
    if (a < b) std::memcpy(out + (a - off), it->second.data() + (a - it->first), static_cast<size_t>(b - a));
  }
  *got = static_cast<size_t>(end - off);
  return Status::ok();
}

Status PendingFile::apply(int fd, const std::string& what) const {
  // A cut (an exclusive open's zap) goes first; nothing else ever makes
  // the file shorter: what another program appended meanwhile stays.
  uint64_t written = 0;
  if (cut != kNoCut) {
    if (env().truncate(fd, static_cast<off_t>(cut)) != 0) return Status::io(errno_text(("truncate " + what).c_str()));
    written = cut;
  }
  // Only the bytes the commit wrote (extents next to each other were made
  // one already): never a byte it did not change. A table's or memo
  // file's header (the count, the next free block) goes after the records
  // and blocks it counts, so that it never counts one that is not there
  // (the index's, with its change counter, goes first: readers without
  // the lock look at the counter after the pages).
  std::vector<Env::Write> body, head;
  for (const auto& [at, bytes] : extents) {
    (!is_index && at < kDataHeader ? head : body)
        .push_back(Env::Write{bytes.data(), bytes.size(), static_cast<off_t>(at), 0, 0});
    written = std::max<uint64_t>(written, at + bytes.size());
  }
  for (auto* writes : {&body, &head}) {
    if (writes->empty()) continue;
    if (Status s = write_all_many_raw(fd, writes->data(), writes->size()); !s) return s;
  }
  if (size <= written) return Status::ok();
  // No shorter than when the commit first touched it: a file is made
  // shorter only by a cut, and a commit's files are cut by nobody else
  // while it holds their index lock.
  if (cut == kNoCut && size <= base) return Status::ok();
  // A length the commit set past its last byte: the file grows to it,
  // unless it is that long already.
  auto now = file_size_raw(fd);
  if (!now.is_ok()) return now.status();
  if (now.value() >= size) return Status::ok();
  if (env().truncate(fd, static_cast<off_t>(size)) != 0) return Status::io(errno_text(("truncate " + what).c_str()));
  return Status::ok();
}

namespace {

// The bytes `known` holds for [at, at + n), when its parts cover all of it.
bool known_run(const std::map<uint64_t, PendingFile::Known>& known, uint64_t at, uint64_t n, std::string* out) {
  out->clear();
  bool ended = false;
  for (uint64_t pos = at; pos < at + n;) {
    auto it = known.find(pos);
    if (it == known.end() || pos + it->second.length > at + n) return false;
    const PendingFile::Known& k = it->second;
    // Past where a part found the file's end, nothing.
    if (ended && !k.bytes.empty()) return false;
    out->append(k.bytes);
    ended = ended || k.bytes.size() < k.length;
    pos += k.length;
  }
  return true;
}

}  // namespace

Status PendingFile::read_old(int fd) {
  old.clear();
  for (const auto& [at, bytes] : extents) {
    std::string was;
    if (!known_run(known, at, bytes.size(), &was)) {
      if (Status s = read_some_raw(fd, at, bytes.size(), was); !s) return s;
    }
    if (!was.empty()) old.emplace(at, std::move(was));
  }
  return Status::ok();
}

bool PendingFile::old_byte(uint64_t at, char* out) const {
  auto it = old.upper_bound(at);
  if (it == old.begin()) return false;
  --it;
  if (at >= it->first + it->second.size()) return false;
  *out = it->second[static_cast<size_t>(at - it->first)];
  return true;
}

namespace redo {

bool is_redo_header(const std::string& head) {
  return head.size() >= sizeof kMagic && (std::memcmp(head.data(), kMagic, sizeof kMagic) == 0 ||
                                          std::memcmp(head.data(), kMagic03, sizeof kMagic03) == 0 ||
                                          std::memcmp(head.data(), kOldMagic, sizeof kOldMagic) == 0);
}

std::string boot_id() {
  std::lock_guard<std::mutex> g(g_boot_mu);
  if (g_boot.empty()) {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::getline(in, g_boot);
    // No boot id to be had: every recovery takes the log for another
    // boot's and applies all of it, which is always sound.
    if (g_boot.empty()) g_boot = "unknown";
  }
  return g_boot;
}

void set_boot_id_for_test(const std::string& id) {
  std::lock_guard<std::mutex> g(g_boot_mu);
  g_boot = id;
}

Head parse_head(const std::string& bytes) {
  Head h;
  if (bytes.size() < kHeaderChecked + 4 || !is_redo_header(bytes)) return h;
  h.version = std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0       ? kVersion
              : std::memcmp(bytes.data(), kMagic03, sizeof kMagic03) == 0 ? 3
                                                                          : 2;
  h.sum = h.version >= 3 ? kSum : Sum::kFnv1a;
  if (core::get_le32(bytes.data() + kHeaderChecked) != checksum(h.sum, 0, bytes.data(), kHeaderChecked)) return h;
  h.valid = true;
  h.salt = core::get_le32(bytes.data() + 8);
  h.same_boot = bytes.compare(kBootAt, kBootLength, boot_field()) == 0 && boot_id() != "unknown";
  return h;
}

std::string header(uint32_t salt) {
  std::string h(kBlock, '\0');
  std::memcpy(h.data(), kMagic, sizeof kMagic);
  core::put_le32(h.data() + 8, salt);
  std::string b = boot_field();
  std::memcpy(h.data() + kBootAt, b.data(), kBootLength);
  core::put_le32(h.data() + kHeaderChecked, checksum(kSum, 0, h.data(), kHeaderChecked));
  return h;
}

std::string applied(uint32_t salt, uint64_t batch_at) {
  return record(kSum, salt, 'A', 0, 0, batch_at, std::string());
}

std::string group_record(uint32_t salt, const Group& g) {
  std::string payload;
  if (g.role == Group::kMember) {
    payload.resize(12);
    core::put_le32(payload.data(), g.lead_salt);
    core::put_le64(payload.data() + 4, g.lead_at);
    payload += g.names.empty() ? std::string() : g.names.front();
  } else {
    for (const std::string& n : g.names) payload += n + '\0';
  }
  return record(kSum, salt, 'G', 0, static_cast<uint8_t>(g.role), g.id, payload);
}

std::string batch(uint32_t salt, const std::vector<const PendingFile*>& files, const std::string& prefix) {
  std::string out = prefix;
  int number = 0;
  for (const PendingFile* f : files) {
    std::string payload(8, '\0');
    core::put_le64(payload.data(), f->cut);
    payload += f->name;
    out += record(kSum, salt, 'F', number, f->is_index ? kFlagIndex : 0, f->size, payload);
    for (const auto& [at, bytes] : f->extents) {
      for (size_t done = 0; done < bytes.size(); done += kBlock) {
        out += record(kSum, salt, 'P', number, 0, at + done, bytes.substr(done, kBlock));
      }
    }
    for (const auto& [at, bytes] : f->old) {
      for (size_t done = 0; done < bytes.size(); done += kBlock) {
        out += record(kSum, salt, 'O', number, 0, at + done, bytes.substr(done, kBlock));
      }
    }
    ++number;
  }
  out += record(kSum, salt, 'C', 0, 0, checksum(kSum, salt, out.data(), out.size()), std::string());
  return out;
}

namespace {

// A batch read back: the files it changes and the commit across tables it
// is part of.
struct Batch {
  std::vector<PendingFile> files;
  Group group;
};

bool parse_group(const Record& r, const std::string& payload, Group* g) {
  if (r.flags != Group::kLead && r.flags != Group::kMember) return false;
  g->role = static_cast<Group::Role>(r.flags);
  g->id = r.offset;
  std::string names = payload;
  if (g->role == Group::kMember) {
    if (payload.size() <= 12) return false;
    g->lead_salt = core::get_le32(payload.data());
    g->lead_at = core::get_le64(payload.data() + 4);
    names = payload.substr(12) + '\0';
  }
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find('\0', at);
    if (end == std::string::npos || end == at) return false;
    g->names.push_back(names.substr(at, end - at));
    if (g->names.back().find('/') != std::string::npos) return false;
    at = end + 1;
  }
  return g->role == Group::kLead || g->names.size() == 1;
}

// The batch at `at`: false when it is not whole (its 'C' record missing or
// not matching what is before it); `failed` then where the record that
// did not read starts.
bool read_batch(Sum sum, const std::string& data, size_t at, uint32_t salt, Batch* b, size_t* next,
                size_t* failed) {
  std::vector<PendingFile>* files = &b->files;
  files->clear();
  b->group = Group();
  size_t start = at;
  Record r;
  while (read_record(sum, data, at, salt, &r)) {
    std::string payload = data.substr(r.payload_at, r.payload_length);
    if (r.kind == 'G') {
      if (at != start || !parse_group(r, payload, &b->group)) break;
      at = r.next;
      continue;
    }
    if (r.kind == 'C') {
      if (r.offset != checksum(sum, salt, data.data() + start, at - start)) break;
      *next = r.next;
      return true;
    }
    if (r.kind == 'F') {
      if (r.number != files->size() || payload.size() <= 8) break;
      PendingFile f;
      // (The version before wrote the file's old length where it cut
      // nothing: cut to it, as that version's replay did.)
      f.cut = core::get_le64(payload.data());
      f.name = payload.substr(8);
      if (f.name.find('/') != std::string::npos) break;
      f.size = r.offset;
      f.is_index = (r.flags & kFlagIndex) != 0;
      files->push_back(std::move(f));
    } else if (r.kind == 'P') {
      if (r.number >= files->size() || payload.size() > kBlock) break;
      (*files)[r.number].write(r.offset, payload.data(), payload.size()).ignore_error();  // in memory
    } else if (r.kind == 'O') {
      if (r.number >= files->size() || payload.size() > kBlock) break;
      std::map<uint64_t, std::string>& old = (*files)[r.number].old;
      // A longer run of old bytes came in several records.
      auto last = old.empty() ? old.end() : std::prev(old.end());
      if (last != old.end() && last->first + last->second.size() == r.offset) {
        last->second += payload;
      } else {
        old.emplace(r.offset, std::move(payload));
      }
    } else {
      break;
    }
    at = r.next;
  }
  *failed = at;
  return false;
}

// Whether the slot at `at` holds the 'A' record of the batch at `batch_at`.
bool is_applied(Sum sum, const std::string& data, size_t at, uint32_t salt, uint64_t batch_at) {
  Record r;
  return read_record(sum, data, at, salt, &r) && r.kind == 'A' && r.offset == batch_at && r.payload_length == 0;
}

// Longer than any record but a batch's 'C': a record that fails this close
// to the end of what was read may only be cut short by the read.
constexpr size_t kLongestRecord = 1024;

// The whole batches of `data` (the log's bytes from `base` on) from `from`
// on, each with its files when `each` is set. `short_read`: the walk
// stopped where `data` may have ended too soon.
void walk_bytes(Sum sum, const std::string& data, uint64_t base, uint64_t from, uint32_t salt, redo::Walk* w,
                bool* short_read, const std::function<bool(uint64_t, Batch&)>& each) {
  *short_read = false;
  Batch files;
  size_t at = static_cast<size_t>(from - base);
  w->end = from;
  for (;;) {
    size_t next = 0;
    size_t failed = 0;
    if (!read_batch(sum, data, at, salt, &files, &next, &failed)) {
      *short_read = failed + kLongestRecord > data.size();
      return;
    }
    // The batch's slot (and, once it is filled, the next batch) must be in
    // what was read to tell it.
    if (next + kSlot > data.size()) {
      *short_read = true;
      return;
    }
    w->last = base + at;
    w->settled = is_applied(sum, data, next, salt, w->last);
    w->end = base + next + kSlot;
    if (each && !each(w->last, files)) return;
    at = next + kSlot;
  }
}

}  // namespace

Status walk(int fd, uint32_t salt, uint64_t from, Walk* out) {
  *out = Walk();
  out->end = from;
  size_t want = size_t{64} << 10;
  uint64_t at = from;
  for (;;) {
    std::string data;
    if (Status s = read_some_raw(fd, at, want, data); !s) return s;
    Walk w;
    bool short_read = false;
    walk_bytes(kSum, data, at, at, salt, &w, &short_read, nullptr);
    if (w.last != 0) {
      out->last = w.last;
      out->settled = w.settled;
    }
    out->end = w.end;
    if (!short_read || data.size() < want) return Status::ok();
    // More of the log may follow: from the batch the read cut short, with
    // more at once when it is a long one.
    if (w.end == at) want *= 2;
    at = w.end;
  }
}

namespace {

// The log is empty: the index no longer sends lockers to it. Left set
// by a kill before this write, the mark costs them a look at the log.
Status clear_mark(const std::string& log_path) {
  std::string index = log_path.substr(0, log_path.size() - 4);  // less ".JNL"
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::io(errno_text(("open " + index).c_str()));
  std::string m;
  Status s = read_some_raw(fd, cdx::kCommitMarkAt, 1, m);
  if (s && m.size() == 1 && static_cast<uint8_t>(m[0]) == cdx::kRedoMark) {
    s = write_all_raw(fd, cdx::kCommitMarkAt, std::string(1, '\0').data(), 1);
  }
  env().close(fd);
  return s;
}

// A batch was written again: the index's counter moves past every value
// it had, as after a rollback, so that no process trusts what it read
// before (a cache, or a table's count read outside the index lock).
Status move_counter(const std::string& log_path) {
  std::string index = log_path.substr(0, log_path.size() - 4);  // less ".JNL"
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::io(errno_text(("open " + index).c_str()));
  std::string c;
  Status s = read_some_raw(fd, cdx::kCounterAt, 4, c);
  if (s && c.size() == 4) {
    char b[4];
    core::put_le32(b, core::get_le32(c.data()) + 1);
    s = write_all_raw(fd, cdx::kCounterAt, b, sizeof b);
  }
  env().close(fd);
  return s;
}

// A recovery could not finish a dead writer's commit across tables
// without undoing what another program wrote since: one table would hold
// its part and another not, which no index can mend; the index is not
// used again until xbtool reindex makes it anew.
Status mark_damaged(const std::string& log_path) {
  std::string index = log_path.substr(0, log_path.size() - 4);  // less ".JNL"
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::io(errno_text(("open " + index).c_str()));
  const char mark = static_cast<char>(cdx::kDamagedMark);
  Status s = write_all_raw(fd, cdx::kCommitMarkAt, &mark, 1);
  if (s) s = sync_fd(fd, index);
  env().close(fd);
  return s;
}

// A recovery could neither finish nor drop a dead writer's commit of one
// table without undoing what another program wrote since: what is in
// stays, and the index owes a repair of the table's records the batch
// wrote (cdx_repair_note.h), noted and synced before the batch goes.
Status note_repair(const std::string& log_path, const std::vector<PendingFile>& files,
                   const std::map<std::string, int>& fds) {
  std::vector<uint32_t> records;
  bool pages = false;
  for (const auto& f : files) {
    if (f.is_index) {
      for (const auto& [at, bytes] : f.extents) pages = pages || at + bytes.size() > cdx::kCommitMarkAt + 1;
    }
    auto fd = fds.find(f.name);
    if (f.is_index || !is_table_name(f.name) || fd == fds.end()) continue;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const auto& [at, bytes] : f.extents) spans.emplace_back(at, at + bytes.size());
    records = repair_note::records_in(fd->second, spans);
  }
  // No record and no page of it written: nothing to mend (a batch of
  // pages alone, a tag's build, leaves every record owed).
  if (records.empty() && !pages) return Status::ok();
  std::string index = log_path.substr(0, log_path.size() - 4);  // less ".JNL"
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::io(errno_text(("open " + index).c_str()));
  Status s = repair_note::note(fd, index, records, true);
  env().close(fd);
  return s;
}

// What the files hold under a batch of a writer that died before it was
// marked applied: whether any of its new bytes are in, and whether another
// program wrote over any of them since (neither the new byte nor the old
// one is there).
struct Found {
  bool some_in = false;
  bool others = false;
};

Status look_over(const PendingFile& f, int fd, Found* found) {
  for (const auto& [at, bytes] : f.extents) {
    std::string now;
    if (Status s = read_some_raw(fd, at, bytes.size(), now); !s) return s;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char was = 0;
      const bool had = f.old_byte(at + i, &was);
      // The index's change counter tells nothing of whether the batch
      // went in: the next writer after the death moves it from the value
      // the commit found to the very one the commit wrote.
      const bool counter = f.is_index && at + i >= cdx::kCounterAt && at + i < cdx::kCounterAt + 4;
      if (i < now.size() && now[i] == bytes[i]) {
        if (!(had && was == bytes[i]) && !counter) found->some_in = true;
      } else if (i < now.size() ? !(had && now[i] == was) : had) {
        found->others = true;
      }
    }
  }
  return Status::ok();
}

}  // namespace

namespace {

// The batch at `at` of the log `fd` (of `salt`), read whole however long
// it is: false when there is none there. `settled` (optional): whether it
// is marked applied.
bool batch_at(int fd, Sum sum, uint32_t salt, uint64_t at, Batch* b, bool* settled = nullptr) {
  size_t want = size_t{64} << 10;
  for (;;) {
    std::string data;
    if (!read_some_raw(fd, at, want, data)) return false;
    size_t next = 0, failed = 0;
    if (read_batch(sum, data, 0, salt, b, &next, &failed)) {
      if (settled == nullptr) return true;
      if (next + kSlot <= data.size() || data.size() < want) {
        *settled = is_applied(sum, data, next, salt, at);
        return true;
      }
    } else if (data.size() < want || failed + kLongestRecord <= data.size()) {
      return false;  // not a batch (a read cut short is read again, longer)
    }
    want *= 2;
  }
}

// Whether the log of the member `name` (in `dir`) holds its batch of the
// commit across tables `id` marked applied: that part is in the files.
bool member_applied(const std::string& dir, const std::string& name, uint64_t id) {
  const std::string log = journal_path_for(dir + "/" + name);
  int fd = env().open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto size = file_size_raw(fd);
  std::string data;
  const bool read = size.is_ok() && read_some_raw(fd, 0, size.value(), data).is_ok();
  env().close(fd);
  const Head h = parse_head(data);
  if (!read || !h.current()) return false;
  Walk w;
  bool short_read = false, applied = false;
  walk_bytes(kSum, data, 0, kFirstBatch, h.salt, &w, &short_read, [&](uint64_t, Batch& b) {
    if (b.group.role != Group::kMember || b.group.id != id) return true;
    applied = w.settled;
    return false;
  });
  return applied;
}

// A member's index lock, taken by a checkpoint of the coordinator: the
// caller holds the coordinator's (the order is kept), but perhaps others
// of this process as well, so it is tried for a while, not waited for.
constexpr std::chrono::milliseconds kMemberWait{5000};

// Settles a member's log under its index lock (its last batch applied if
// it counts) and syncs it: its batches then no longer need the
// coordinator's log.
Status settle_member(const std::string& dir, const std::string& name, uint64_t checkpoint_bytes) {
  const std::string index = dir + "/" + name;
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::io(errno_text(("open " + index).c_str()));
  Status s = lock_range_patient(fd, lock_offsets::kIndex, 1, LockMode::kExclusive, kMemberWait);
  const std::string log = journal_path_for(index);
  if (s) s = recover(log, false, checkpoint_bytes);
  if (s) {
    int lfd = env().open(log.c_str(), O_RDWR | O_CLOEXEC);
    if (lfd >= 0) {
      s = sync_fd(lfd, log);
      env().close(lfd);
    }
  }
  env().close(fd);  // drops the lock
  return s;
}

}  // namespace

bool lead_holds(const std::string& dir, const Group& g, bool* settled) {
  if (settled != nullptr) *settled = false;
  if (g.role != Group::kMember || g.names.empty()) return false;
  const std::string log = journal_path_for(dir + "/" + g.names.front());
  int fd = env().open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string head;
  bool holds = false;
  if (read_some_raw(fd, 0, kHeadBytes, head)) {
    Head h = parse_head(head);
    Batch b;
    holds = h.current() && h.salt == g.lead_salt && batch_at(fd, kSum, h.salt, g.lead_at, &b, settled) &&
            b.group.role == Group::kLead && b.group.id == g.id;
  }
  env().close(fd);
  if (!holds && settled != nullptr) *settled = false;
  return holds;
}

namespace {

// The coordinator's commit across tables, whole in its log but not marked
// applied, is settled first, under the coordinator's index lock, by its
// own recovery (finished, or dropped whole): a member's part follows what
// it decided. The caller holds the member's lock: the coordinator's is
// tried for a while, not waited for (see kMemberWait), and a checkpoint
// of the coordinator's log only syncs the member's (`member`: its index
// file name, `member_log` its log's descriptor). A recovery of the
// coordinator that reports damage is told in `told`.
Status settle_lead(const std::string& dir, const Group& g, const std::string& member, int member_log,
                   uint64_t checkpoint_bytes, Status* told) {
  const std::string index = dir + "/" + g.names.front();
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::io(errno_text(("open " + index).c_str()));
  Status s = lock_range_patient(fd, lock_offsets::kIndex, 1, LockMode::kExclusive, kMemberWait);
  if (s.code() == Status::Code::kLocked) {
    s = Status::locked(index + " is in use; a commit across tables it led is still to be settled");
  }
  if (s) {
    const std::map<std::string, int> settled{{member, member_log}};
    s = recover(journal_path_for(index), false, checkpoint_bytes, nullptr, &settled);
    if (s.code() == Status::Code::kCorruption) {
      *told = s;
      s = Status::ok();
    }
  }
  env().close(fd);  // drops the lock
  return s;
}

}  // namespace

Status recover(const std::string& log_path, bool checkpoint, uint64_t checkpoint_bytes, bool* replayed,
               const std::map<std::string, int>* settled) {
  if (replayed) *replayed = false;
  int lfd = env().open(log_path.c_str(), O_RDWR | O_CLOEXEC);
  if (lfd < 0) {
    if (errno == ENOENT) return Status::ok();
    return Status::io(errno_text(("open " + log_path).c_str()));
  }
  auto size = file_size_raw(lfd);
  std::string data;
  Status s = size.is_ok() ? read_some_raw(lfd, 0, size.value(), data) : size.status();
  Head h = parse_head(data);
  // Another boot: whatever the files had not synced may be gone, so every
  // batch since the header is applied again. A torn header has no batch
  // that was ever synced (the header is synced with the first): nothing
  // of the log reached the files.
  const bool all = h.valid && !h.same_boot;
  // A log of the version before is checkpointed: nothing is written to it
  // in its own format, nor appended to it in this one.
  const bool old = h.valid && h.version != kVersion;
  const std::string dir = dir_of(log_path);
  std::map<std::string, int> fds;
  auto file_fd = [&](const std::string& name, int* fd) -> Status {
    auto it = fds.find(name);
    if (it == fds.end()) {
      std::string path = dir + "/" + name;
      int f = env().open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (f < 0) {
        return errno == ENOENT
                   ? Status::corruption(log_path + ": the log of synced commits names a missing file " + path +
                                        "; the index cannot be trusted (xbtool reindex)")
                   : Status::io(errno_text(("open " + path).c_str()));
      }
      it = fds.emplace(name, f).first;
    }
    *fd = it->second;
    return Status::ok();
  };
  bool wrote = false;
  bool torn = false;  // a dead writer's commit is in part in the files, and can be neither finished nor undone
  bool damaged = false;  // so, of a commit across tables
  Status told;        // what the recovery of a commit's coordinator reported
  auto apply = [&](const std::vector<PendingFile>& files) {
    for (const auto& f : files) {
      int fd = -1;
      if (s = file_fd(f.name, &fd); !s) return;
      wrote = true;
      if (s = f.apply(fd, f.name); !s) return;
    }
    if (replayed) *replayed = true;
  };
  // A member's batch counts once it is marked applied or the coordinator's
  // log holds the commit's batch.
  auto counts = [&](const Batch& b, bool settled) {
    return b.group.role != Group::kMember || settled || lead_holds(dir, b.group);
  };
  std::set<std::string> members;  // of the commits this log led
  if (s && h.valid) {
    Walk w;
    bool short_read = false;
    Batch last;
    walk_bytes(h.sum, data, 0, kFirstBatch, h.salt, &w, &short_read, [&](uint64_t, Batch& b) {
      // Every file the log names is opened (a checkpoint syncs it).
      for (const auto& f : b.files) {
        int fd = -1;
        if (s = file_fd(f.name, &fd); !s) return false;
      }
      if (b.group.role == Group::kLead) members.insert(b.group.names.begin(), b.group.names.end());
      if (all) {
        if (counts(b, w.settled)) apply(b.files);
      } else {
        last = std::move(b);
      }
      return static_cast<bool>(s);
    });
    bool lead_settled = false;
    if (s && !all && !w.settled && last.group.role == Group::kMember && lead_holds(dir, last.group, &lead_settled) &&
        !lead_settled) {
      // The coordinator's batch decides: it is settled first, and this
      // part then follows it (finished with it, or dropped with it).
      s = settle_lead(dir, last.group, base_of(log_path.substr(0, log_path.size() - 4)), lfd, checkpoint_bytes,
                      &told);
    }
    if (s && !all && !w.settled) {
      if (!counts(last, false)) {
        // A member's batch of a commit that never reached its point:
        // never to be applied; the log ends before it.
        s = write_all_raw(lfd, w.last, std::string(kRecordHead, '\0').data(), kRecordHead);
      } else {
        // Same boot: the last batch's writer died with it written or half
        // applied; it goes into the files now and is marked applied, if
        // nobody wrote over its bytes since.
        Found found;
        OthersHeldOut held_out;  // until the batch is in the files or dropped
        for (const auto& f : last.files) {
          int fd = -1;
          if (s) s = file_fd(f.name, &fd);
          if (s && !f.is_index) s = held_out.add(fd, is_table_name(f.name), f.name);
          if (s && !old) s = look_over(f, fd, &found);
        }
        if (s && found.others) {
          // Never to be applied: the log ends before it. Dropped whole
          // only while nothing of the commit is in the files: of a commit
          // across tables, a member's part stands once the coordinator's
          // batch does, and a coordinator's once a member's part is in.
          // A torn commit marks the index damaged before its batch goes:
          // a recovery stopped in between leaves the batch, and the next
          // one finds it torn again, never a log with nothing to tell.
          torn = found.some_in || last.group.role == Group::kMember;
          for (const std::string& name : last.group.role == Group::kLead ? last.group.names
                                                                        : std::vector<std::string>()) {
            torn = torn || member_applied(dir, name, last.group.id);
          }
          damaged = torn && last.group.role != Group::kNone;
          if (damaged) {
            s = mark_damaged(log_path);
          } else if (torn) {
            s = note_repair(log_path, last.files, fds);
          }
          if (s) s = write_all_raw(lfd, w.last, std::string(kRecordHead, '\0').data(), kRecordHead);
          if (s) s = sync_fd(lfd, log_path);
        } else if (s) {
          apply(last.files);
        }
        if (s && !old && !found.others) {
          std::string a = applied(h.salt, w.last);
          s = write_all_raw(lfd, w.end - kSlot, a.data(), a.size());
        }
      }
    }
  }
  if (s && wrote) s = move_counter(log_path);
  if (s && h.valid && (checkpoint || all || old || torn)) {
    s = redo::checkpoint(lfd, log_path, fds, checkpoint_bytes, members,
                         settled != nullptr ? *settled : std::map<std::string, int>());
  } else if (s && !h.valid && is_redo_header(data)) {
    s = write_all_raw(lfd, 0, std::string(kBlock, '\0').data(), kBlock);
    if (s) s = sync_fd(lfd, log_path);
    if (s) s = clear_mark(log_path);
  }
  for (const auto& [name, fd] : fds) env().close(fd);
  env().close(lfd);
  if (s && damaged) {
    s = Status::corruption(dir + ": a commit across tables cut short could not be finished whole: another program"
                           " changed the table since; xbtool check shows the damage, xbtool reindex rebuilds the"
                           " index");
  }
  return s ? told : s;
}

// A checkpoint: the files hold every batch, synced; the log starts over.
Status checkpoint(int lfd, const std::string& log_path, const std::map<std::string, int>& files,
                  uint64_t checkpoint_bytes, const std::set<std::string>& members,
                  const std::map<std::string, int>& settled) {
  const std::string dir = dir_of(log_path);
  for (const std::string& name : members) {
    auto known = settled.find(name);
    Status s = known != settled.end() ? sync_fd(known->second, name) : settle_member(dir, name, checkpoint_bytes);
    if (!s) return s;
  }
  for (const auto& [name, fd] : files) {
    if (Status s = sync_fd(fd, name); !s) return s;
  }
  if (Status s = write_all_raw(lfd, 0, std::string(kBlock, '\0').data(), kBlock); !s) return s;
  // The log is empty now: what a batch wrote past the checkpoint length
  // (one large commit, a reindex) goes, the length the next round will
  // fill again stays (a log that grows at every commit costs each sync
  // the file's size too). A cut that fails leaves only a longer file.
  if (auto size = file_size(lfd); size.is_ok() && size.value() > checkpoint_bytes) {
    (void)env().truncate(lfd, static_cast<off_t>(checkpoint_bytes));
  }
  if (Status s = sync_fd(lfd, log_path); !s) return s;
  return clear_mark(log_path);
}

}  // namespace redo
}  // namespace xbase
