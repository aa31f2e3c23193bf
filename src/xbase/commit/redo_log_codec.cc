// The redo log's bytes: its header and its batches of records (format in
// redo_log_codec.h).
#include "xbase/commit/redo_log_codec.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/byte_order.h"
#include "xbase/commit/dbf_io.h"

namespace xbase {

using core::Status;
using namespace jcodec;

namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '4'};
// The version before: whole 512-byte block images, and a file's length
// before the commit where it cut nothing (redo_log_codec.h).
constexpr char kMagic03[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '3'};
// The version before, read with its own checksum (redo_log_codec.h).
constexpr char kOldMagic[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '2'};
constexpr size_t kBootAt = 12;
constexpr size_t kBootLength = 36;
constexpr size_t kHeaderChecked = kBootAt + kBootLength;  // 48
constexpr uint8_t kFlagIndex = 1;

std::mutex g_boot_mu;
std::string g_boot;  // empty: not read yet

std::string boot_field() {
  std::string b = redo::boot_id();
  b.resize(kBootLength, ' ');
  return b;
}

}  // namespace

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

namespace {

// A batch's records, handed on in parts as they are made, with the
// checksum of all of them kept as they go.
class Encoder {
 public:
  Encoder(uint32_t salt, size_t part, const BatchSink& sink) : salt_(salt), part_(part), sink_(sink) {
    sum_ = checksum_start(kSum, salt);
  }
  std::string& out() { return out_; }
  // A record is whole in out(): a full part goes, counted in the checksum.
  void record_done() {
    if (out_.size() < part_) return;
    sum_ = checksum_extend(kSum, sum_, out_.data(), out_.size());
    pass();
  }
  // The 'C' record, then `zeros` zero bytes; `length` gets the batch's.
  Status finish(size_t zeros, uint64_t* length) {
    sum_ = checksum_extend(kSum, sum_, out_.data(), out_.size());
    append_record(out_, kSum, salt_, 'C', 0, 0, sum_, "", 0);
    *length = passed_ + out_.size();
    out_.append(zeros, '\0');
    pass();
    return s_;
  }

 private:
  void pass() {
    if (out_.empty()) return;
    if (s_) s_ = sink_(out_);
    passed_ += out_.size();
    out_.clear();
  }
  uint32_t salt_;
  size_t part_;
  const BatchSink& sink_;
  std::string out_;
  uint32_t sum_ = 0;
  uint64_t passed_ = 0;
  Status s_;
};

}  // namespace

Status batch(uint32_t salt, const std::vector<const PendingFile*>& files, const std::string& prefix, size_t part,
             size_t zeros, const BatchSink& sink, uint64_t* length) {
  Encoder enc(salt, part, sink);
  std::string& out = enc.out();
  // A part never moves while it fills (records of a run of pages are a
  // few hundred bytes each).
  constexpr size_t kRecord = kRecordHead + 4;
  auto records = [](uint64_t n) { return (n + kBlock - 1) / kBlock * kRecord + n; };
  uint64_t whole = prefix.size() + kRecord + zeros;
  for (const PendingFile* f : files) {
    whole += kRecord + 8 + f->name().size();
    f->for_each_run([&](uint64_t, PendingFile::Piece first, PendingFile::Piece last) {
      whole += records(PendingFile::run_length(first, last));
    });
    for (const auto& [at, bytes] : f->old()) whole += records(bytes.size());
  }
  out.reserve(static_cast<size_t>(std::min<uint64_t>(whole, part + kBlock + kRecord + zeros)));
  out = prefix;
  int number = 0;
  for (const PendingFile* f : files) {
    std::string payload(8, '\0');
    core::put_le64(payload.data(), f->cut());
    payload += f->name();
    append_record(out, kSum, salt, 'F', number, f->is_index() ? kFlagIndex : 0, f->size(), payload.data(), payload.size());
    enc.record_done();
    // Each run of pieces in records of kBlock bytes from its start, as if
    // it were one string: a record that spans pieces is gathered first.
    f->for_each_run([&](uint64_t at, PendingFile::Piece first, PendingFile::Piece last) {
      std::string gathered;
      auto put = [&](const char* bytes, size_t n) {
        append_record(out, kSum, salt, 'P', number, 0, at, bytes, n);
        enc.record_done();
        at += n;
      };
      for (auto p = first; p != last; ++p) {
        const std::string& bytes = p->second;
        for (size_t done = 0; done < bytes.size();) {
          const size_t take = std::min<size_t>(kBlock - gathered.size(), bytes.size() - done);
          if (gathered.empty() && take == kBlock) {
            put(bytes.data() + done, take);
          } else {
            gathered.append(bytes, done, take);
            if (gathered.size() == kBlock) {
              put(gathered.data(), gathered.size());
              gathered.clear();
            }
          }
          done += take;
        }
      }
      if (!gathered.empty()) put(gathered.data(), gathered.size());
    });
    for (const auto& [at, bytes] : f->old()) {
      for (size_t done = 0; done < bytes.size(); done += kBlock) {
        append_record(out, kSum, salt, 'O', number, 0, at + done, bytes.data() + done,
                      std::min<size_t>(kBlock, bytes.size() - done));
        enc.record_done();
      }
    }
    ++number;
  }
  return enc.finish(zeros, length);
}

std::string batch(uint32_t salt, const std::vector<const PendingFile*>& files, const std::string& prefix) {
  std::string whole;
  uint64_t length = 0;
  const BatchSink keep = [&whole](const std::string& part) {
    whole += part;
    return Status::ok();
  };
  batch(salt, files, prefix, ~size_t{0}, 0, keep, &length).ignore_error();  // (keeping fails never)
  return whole;
}

namespace {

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
      std::string name = payload.substr(8);
      if (name.find('/') != std::string::npos) break;
      // (The version before wrote the file's old length where it cut
      // nothing: cut to it, as that version's replay did.)
      files->push_back(PendingFile::from_batch(std::move(name), (r.flags & kFlagIndex) != 0, r.offset,
                                               core::get_le64(payload.data())));
    } else if (r.kind == 'P') {
      if (r.number >= files->size() || payload.size() > kBlock) break;
      (*files)[r.number].write(r.offset, payload.data(), payload.size()).ignore_error();  // in memory
    } else if (r.kind == 'O') {
      if (r.number >= files->size() || payload.size() > kBlock) break;
      // A longer run of old bytes came in several records.
      (*files)[r.number].add_old(r.offset, std::move(payload));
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

}  // namespace

void walk_bytes(Sum sum, const std::string& data, uint64_t base, uint64_t from, uint32_t salt, Walk* w,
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
      w->tail = at + kRecordHead <= data.size() &&
                data.find_first_not_of('\0', at) < at + kRecordHead;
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

Remains remains(Sum sum, const std::string& data, size_t at, uint32_t salt) {
  Remains out;
  out.batches.emplace_back();
  const size_t first = at;
  std::map<size_t, size_t> files;  // the batch's file numbers -> its files
  Record r;
  while (at < data.size()) {
    if (!read_record(sum, data, at, salt, &r)) {
      // A damaged record: the next one that checks, if one starts within
      // a record's length (past that lies what the log held before).
      size_t next = at + 1;
      while (next < data.size() && next <= at + kLongestRecord && !read_record(sum, data, next, salt, &r)) ++next;
      if (next >= data.size() || next > at + kLongestRecord) break;
      out.skipped = true;
      at = next;
    }
    const std::string payload = data.substr(r.payload_at, r.payload_length);
    auto file = files.find(r.number);
    std::vector<PendingFile>& batch = out.batches.back().files;
    if (r.kind == 'F' && payload.size() > 8 && file == files.end()) {
      std::string name = payload.substr(8);
      if (name.find('/') == std::string::npos) {
        files.emplace(r.number, batch.size());
        batch.push_back(PendingFile::from_batch(std::move(name), (r.flags & kFlagIndex) != 0, r.offset));
      }
    } else if (r.kind == 'P' && file != files.end() && payload.size() <= kBlock) {
      batch[file->second].write(r.offset, payload.data(), payload.size()).ignore_error();  // in memory
    } else if (r.kind == 'O' && file != files.end() && payload.size() <= kBlock) {
      batch[file->second].add_old(r.offset, payload);
    } else if (r.kind == 'C') {
      // Its slot, then the next batch.
      const size_t slot = r.next;
      if (out.batches.size() == 1) {
        out.applied = is_applied(sum, data, slot, salt, first);
        out.next = slot + kSlot;
      }
      out.batches.emplace_back();
      files.clear();
      at = slot + kSlot;
      continue;
    }
    at = r.next;
  }
  if (out.batches.back().files.empty()) out.batches.pop_back();
  return out;
}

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
    out->tail = w.tail;
    if (!short_read || data.size() < want) return Status::ok();
    // More of the log may follow: from the batch the read cut short, with
    // more at once when it is a long one.
    if (w.end == at) want *= 2;
    at = w.end;
  }
}

bool batch_at(int fd, Sum sum, uint32_t salt, uint64_t at, Batch* b, bool* settled) {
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

}  // namespace redo
}  // namespace xbase
