// Recovery of the rollback journal (format in journal.h): the commit of a
// writer that died is undone, or, of a table in a commit across tables
// whose coordinator passed its commit point, finished.
#include "xbase/commit/journal_rollback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/byte_order.h"
#include "xbase/commit/cdx_repair_note.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/commit/redo_log.h"
#include "xbase/format/cdx_format.h"
#include "xbase/io/env.h"
#include "xbase/io/fault.h"
#include "xbase/io/file_lock.h"

namespace xbase {

using core::Status;
using namespace jcodec;

namespace rollback {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '3'};
// The versions before (journal.h): whole block images and no 'W' records;
// the oldest checked with its own checksum.
constexpr char kMagic02[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kOldMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '1'};

}  // namespace

std::string header(uint32_t salt) {
  std::string h(kHeaderSize, '\0');
  std::memcpy(h.data(), kMagic, sizeof kMagic);
  core::put_le32(h.data() + 8, salt);
  core::put_le32(h.data() + 12, checksum(kSum, 0, h.data(), 12));
  return h;
}

bool magic_ok(const std::string& h) { return h.compare(0, sizeof kMagic - 2, kMagic, sizeof kMagic - 2) == 0; }

bool header_ok(const std::string& h, Sum* sum, bool* current) {
  if (h.size() < kHeaderSize) return false;
  Sum by = kSum;
  if (std::memcmp(h.data(), kOldMagic, sizeof kOldMagic) == 0) {
    by = Sum::kFnv1a;
  } else if (std::memcmp(h.data(), kMagic, sizeof kMagic) != 0 &&
             std::memcmp(h.data(), kMagic02, sizeof kMagic02) != 0) {
    return false;
  }
  if (core::get_le32(h.data() + 12) != checksum(by, 0, h.data(), 12)) return false;
  if (sum != nullptr) *sum = by;
  if (current != nullptr) *current = std::memcmp(h.data(), kMagic, sizeof kMagic) == 0;
  return true;
}

uint32_t header_salt(const std::string& h) { return core::get_le32(h.data() + 8); }

}  // namespace rollback

namespace {

using rollback::kHeaderSize;
constexpr size_t kBlockBytes = 512;

// A file the journal names, opened for the rollback.
struct Target {
  int fd = -1;
  std::string path;
  uint64_t size = 0;  // at the commit's start
  uint64_t now = 0;   // as it is once others are held out (undo())
  bool is_index = false;
  bool is_table = false;
  uint32_t counter = 0;
  bool marked = true;  // the index carries the commit mark
  bool lost = false;   // the index is gone (fd -1): its journal tells the mark
};

// Old bytes: data[at, at + length) were at `offset` of file `number`.
struct Image {
  size_t number;
  uint64_t offset;
  size_t at, length;
};

// A write of the commit ('W'): the bytes it put at `offset`.
struct Wrote {
  size_t number;
  uint64_t offset;
  std::string bytes;
  uint64_t end() const { return offset + bytes.size(); }
};

// A commit across tables as the journal's 'G' record tells it.
struct Group {
  uint8_t role = 0;  // 0: a commit of this table alone
  uint32_t salt = 0;  // a member's: the coordinator's salt
  std::vector<std::string> names;  // index file names (the coordinator's, or the members')
};

struct Parsed {
  std::string dir;
  uint32_t salt = 0;
  // A journal of this version: its writes are told ('W'), and a rollback
  // undoes only bytes that are still the commit's.
  bool checked = false;
  std::vector<Target> targets;
  std::vector<Image> images;
  std::vector<Wrote> wrote;
  Group group;
  // The undo of this process's own commit, not a dead writer's.
  bool own_commit = false;
  // The index is gone (lost, or to be made anew): the table's and memo
  // files are recovered alone.
  bool index_lost = false;
  Parsed() = default;
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  ~Parsed() {
    for (auto& t : targets) {
      if (t.fd >= 0) env().close(t.fd);
    }
  }
};

std::string damaged_text(const std::string& journal_path) {
  return journal_path + ": the journal of an unfinished commit is damaged;"
                        " the index cannot be trusted (xbtool reindex)";
}

// The first `n` bytes of the file at `path` (fewer, or none when it is
// shorter or missing).
std::string head_of(const std::string& path, size_t n) {
  std::string out;
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  if (!read_some_raw(fd, 0, n, out)) out.clear();
  env().close(fd);
  return out;
}

bool index_marked(const std::string& index_path) {
  std::string h = head_of(index_path, cdx::kCommitMarkAt + 1);
  return h.size() > cdx::kCommitMarkAt && static_cast<uint8_t>(h[cdx::kCommitMarkAt]) == cdx::kCommitMark;
}

// Whether the index file at `path` is gone (an index that cannot be
// opened for another reason is there, and answers for itself).
bool index_gone(const std::string& path) {
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  env().close(fd);
  return false;
}

Status parse(const std::string& data, const std::string& journal_path, Sum sum, Parsed* p, bool open_files);

// Whether the journal's commit reached the write that clears its index's
// mark: every byte it wrote to the table and memo file is in by then (the
// index's pages at most are not). The journal holds that write before it
// is made (journal.h): what tells a commit whole once its index, and the
// mark with it, is gone.
bool reached_end(const Parsed& p) {
  for (const Wrote& w : p.wrote) {
    if (!p.targets[w.number].is_index || w.offset > cdx::kCommitMarkAt || w.end() <= cdx::kCommitMarkAt) continue;
    if (w.bytes[static_cast<size_t>(cdx::kCommitMarkAt - w.offset)] == '\0') return true;
  }
  return false;
}

// The commit of the journal of an index that is gone, as its records tell
// it: under way (its writer died before the write that ends it) and of
// the commit across tables of `salt`, as its coordinator (`member` false:
// its own salt) or as a member (the coordinator's salt in its 'G' record).
bool gone_in_commit(const std::string& index_path, uint32_t salt, bool member) {
  std::string data;
  int fd = env().open(journal_path_for(index_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto size = file_size_raw(fd);
  const bool read = size.is_ok() && read_some_raw(fd, 0, static_cast<size_t>(size.value()), data).is_ok();
  env().close(fd);
  Sum sum = kSum;
  bool current = false;
  if (!read || !rollback::header_ok(data, &sum, &current) || !current) return false;
  Parsed p;
  if (!parse(data, journal_path_for(index_path), sum, &p, false)) return false;
  const bool ours = member ? p.group.role == rollback::kGroupMember && p.group.salt == salt
                           : rollback::header_salt(data) == salt;
  const bool index = std::any_of(p.targets.begin(), p.targets.end(), [](const Target& t) { return t.is_index; });
  return ours && index && !reached_end(p);
}

// Looks taking no lock (journal.h says why they may): the coordinator's
// commit of `salt` is not whole yet.
bool coordinator_in_commit(const std::string& index_path, uint32_t salt) {
  if (index_gone(index_path)) return gone_in_commit(index_path, salt, false);
  if (!index_marked(index_path)) return false;
  std::string h = head_of(journal_path_for(index_path), kHeaderSize);
  return rollback::header_ok(h) && rollback::header_salt(h) == salt;
}

// A member's journal hot with the coordinator's commit of `salt`.
bool member_in_commit(const std::string& index_path, uint32_t salt) {
  if (index_gone(index_path)) return gone_in_commit(index_path, salt, true);
  if (!index_marked(index_path)) return false;
  // The header and the 'G' record after it (a file name: well under 1 KiB).
  std::string h = head_of(journal_path_for(index_path), 1024);
  Sum sum = kSum;
  if (!rollback::header_ok(h, &sum)) return false;
  Record r;
  return read_record(sum, h, kHeaderSize, rollback::header_salt(h), &r) && r.kind == 'G' &&
         r.flags == rollback::kGroupMember && r.offset == salt;
}

// Another table's index lock for its rollback. The caller holds an index
// lock already (the coordinator's, and perhaps others: the holder of this
// one may even be this process), so the lock is tried again for a while
// rather than waited for.
constexpr std::chrono::milliseconds kMemberWait{5000};

Status lock_member(int fd, const std::string& path) {
  Status s = lock_range_patient(fd, lock_offsets::kIndex, 1, LockMode::kExclusive, kMemberWait);
  if (s.code() != Status::Code::kLocked) return s;
  return Status::locked(path + " is in use; a commit across tables it took part in is still to be undone");
}

// The members of the coordinator's commit of `p` still hot with it are
// rolled back first, each under its index lock: until then the
// coordinator's mark tells them that the commit is not whole. A member
// whose rollback had to leave something (its index marked damaged, its
// journal done with) is told in `left`, and the coordinator is still
// rolled back: only a member still hot stops it.
Status roll_back_members(const Parsed& p, const CommitOptions& commits, Status* left) {
  for (const std::string& name : p.group.names) {
    const std::string index = p.dir + "/" + name;
    if (!member_in_commit(index, p.salt)) continue;
    if (index_gone(index)) {
      // Its table's bytes go back all the same, under its journal's lock.
      Status s = recover_lost_index_journal(index, commits, nullptr);
      if (!s && !member_in_commit(index, p.salt)) {
        *left = s;
        s = Status::ok();
      }
      if (!s) return s;
      continue;
    }
    int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Status::system_error("open " + index, errno);
    Status s = lock_member(fd, index);
    if (s && member_in_commit(index, p.salt)) {
      s = roll_back_journal(journal_path_for(index), commits, nullptr, p.own_commit);
      if (!s && !member_in_commit(index, p.salt)) {
        *left = s;
        s = Status::ok();
      }
    }
    if (s) s = unlock_range(fd, lock_offsets::kIndex, 1);
    env().close(fd);  // drops the lock too
    if (!s) return s;
  }
  return Status::ok();
}

// An index named by an 'F' record: its counter, and (read under the lock)
// its mark. Without the mark the commit was finished (its journal left as
// it was) or its writer died before its first write: nothing to undo.
Status read_index_head(Target& t, const std::string& damaged) {
  std::string h;
  const size_t head = cdx::kCommitMarkAt + 1 - cdx::kCounterAt;
  if (Status r = read_some_raw(t.fd, cdx::kCounterAt, head, h); !r) return r;
  if (h.size() < 4) return Status::corruption(damaged + ": " + t.path + " is cut short");
  t.counter = core::get_le32(h.data());
  t.marked = h.size() < head || static_cast<uint8_t>(h[head - 1]) == cdx::kCommitMark;
  return Status::ok();
}

Status parse_group(const std::string& data, const Record& r, Group* g) {
  if (r.flags != rollback::kGroupLead && r.flags != rollback::kGroupMember) return Status::corruption("");
  g->role = r.flags;
  g->salt = static_cast<uint32_t>(r.offset);
  std::string names = data.substr(r.payload_at, r.payload_length);
  if (g->role == rollback::kGroupMember) names += '\0';
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find('\0', at);
    if (end == std::string::npos) return Status::corruption("");
    std::string name = names.substr(at, end - at);
    if (name.empty() || name.find('/') != std::string::npos) return Status::corruption("");
    g->names.push_back(std::move(name));
    at = end + 1;
  }
  if (g->role == rollback::kGroupMember && g->names.size() != 1) return Status::corruption("");
  return Status::ok();
}

// Reads the records after the header (the tail a dying writer cut short
// ends them) and, `open_files`, opens the files they name (the index may
// be gone where `p` says so).
Status parse(const std::string& data, const std::string& journal_path, Sum sum, Parsed* p, bool open_files) {
  const std::string damaged = damaged_text(journal_path);
  p->dir = dir_of(journal_path);
  p->salt = rollback::header_salt(data);
  Record r;
  for (size_t at = kHeaderSize; read_record(sum, data, at, p->salt, &r); at = r.next) {
    if (r.kind == 'G') {
      if (at != kHeaderSize || !parse_group(data, r, &p->group)) return Status::corruption(damaged);
    } else if (r.kind == 'F') {
      std::string name = data.substr(r.payload_at, r.payload_length);
      if (r.number != p->targets.size() || name.empty() || name.find('/') != std::string::npos) {
        return Status::corruption(damaged);
      }
      Target& t = p->targets.emplace_back();
      t.path = p->dir + "/" + name;
      t.size = r.offset;
      t.is_index = (r.flags & rollback::kFlagIndex) != 0;
      t.is_table = (r.flags & rollback::kFlagTable) != 0;
      if (!open_files) continue;
      t.fd = env().open(t.path.c_str(), O_RDWR | O_CLOEXEC);
      if (t.fd < 0 && errno == ENOENT && t.is_index && p->index_lost) {
        t.lost = true;
        continue;
      }
      if (t.fd < 0) {
        return errno == ENOENT ? Status::corruption(damaged + ": " + t.path + " is missing")
                               : Status::system_error("open " + t.path, errno);
      }
      if (t.is_index) {
        if (Status s = read_index_head(t, damaged); !s) return s;
      }
    } else if (r.kind == 'B') {
      if (r.number >= p->targets.size() || r.payload_length > kBlockBytes) return Status::corruption(damaged);
      p->images.push_back(Image{r.number, r.offset, r.payload_at, r.payload_length});
    } else if (r.kind == 'W') {
      if (r.number >= p->targets.size()) return Status::corruption(damaged);
      p->wrote.push_back(Wrote{r.number, r.offset, data.substr(r.payload_at, r.payload_length)});
    } else {
      return Status::corruption(damaged);
    }
  }
  return Status::ok();
}

// What a rollback finds of one file, byte by byte: a byte the commit
// wrote is still the commit's while it holds what it held before the
// commit or what one of the commit's writes put there. A write cut short,
// writes of the commit over one another and a rollback cut short (what it
// put back is the old bytes) leave nothing else; any other byte is another
// program's, written after the writer died.
class Judge {
 public:
  Judge(const Parsed& p, const std::string& data, const Target& t, size_t number) : data_(data), t_(t) {
    for (const Image& i : p.images) {
      if (i.number == number) images_.push_back(&i);
    }
    for (const Wrote& w : p.wrote) {
      if (w.number == number) wrote_.push_back(&w);
    }
  }

  // Whether [from, to), as the file holds it now, is still the commit's.
  // Of the bytes no write of the commit covered, only those past the
  // file's old end count (a hole reads as zeros); a byte past the file's
  // end is a write not made yet, or taken back already, unless the file
  // was cut below its old end.
  bool range_ours(uint64_t from, uint64_t to) const {
    if (from >= to) return true;
    std::string now;
    if (!read_some_raw(t_.fd, from, static_cast<size_t>(to - from), now)) return false;
    std::vector<const Image*> olds;
    for (const Image* i : images_) {
      if (i->offset < to && from < i->offset + i->length) olds.push_back(i);
    }
    std::vector<const Wrote*> writes;
    for (const Wrote* w : wrote_) {
      if (w->offset < to && from < w->end()) writes.push_back(w);
    }
    for (uint64_t x = from; x < to; ++x) {
      if (x - from >= now.size()) return x >= t_.size;
      const char c = now[static_cast<size_t>(x - from)];
      bool covered = false, fits = false;
      for (const Wrote* w : writes) {
        if (x < w->offset || x >= w->end()) continue;
        covered = true;
        if (w->bytes[static_cast<size_t>(x - w->offset)] == c) {
          fits = true;
          break;
        }
      }
      if (fits) continue;
      if (!covered) {
        if (x >= t_.size && c != '\0') return false;
        continue;
      }
      // The first image of a byte holds its old value.
      const Image* old = nullptr;
      for (const Image* i : olds) {
        if (x >= i->offset && x < i->offset + i->length) {
          old = i;
          break;
        }
      }
      if (old == nullptr || data_[old->at + static_cast<size_t>(x - old->offset)] != c) return false;
    }
    return true;
  }

  // The range the old bytes of `i` go back to: with every write of the
  // commit that reaches into it (a record is taken back whole or not at
  // all).
  std::pair<uint64_t, uint64_t> reach(const Image& i) const {
    uint64_t from = i.offset, to = i.offset + i.length;
    for (const Wrote* w : wrote_) {
      if (w->offset < i.offset + i.length && i.offset < w->end()) {
        from = std::min(from, w->offset);
        to = std::max(to, w->end());
      }
    }
    return {from, to};
  }

  // The old bytes of [from, to), where the journal holds all of them.
  bool old_bytes(uint64_t from, uint64_t to, std::string* out) const {
    out->assign(static_cast<size_t>(to - from), '\0');
    std::vector<bool> have(out->size(), false);
    for (const Image* i : images_) {
      const uint64_t a = std::max(from, i->offset), b = std::min(to, i->offset + i->length);
      for (uint64_t x = a; x < b; ++x) {
        if (have[x - from]) continue;  // the first image of a byte is its old one
        (*out)[x - from] = data_[i->at + (x - i->offset)];
        have[x - from] = true;
      }
    }
    return std::all_of(have.begin(), have.end(), [](bool b) { return b; });
  }

  const std::vector<const Image*>& images() const { return images_; }

  // The end of the commit's writes (at least the file's size at its start).
  uint64_t end() const {
    uint64_t e = t_.size;
    for (const Wrote* w : wrote_) e = std::max(e, w->end());
    return e;
  }

  // The index's counter is still the one the commit found or one it
  // wrote: nobody else changed the index since (every writer moves it).
  // Exactly one of them, not any below the highest: a commit that changes
  // keys moves the counter once, with its mark, so the next writer after
  // the death (which moves it by one) never lands on a value of the
  // commit's.
  bool counter_ours() const {
    std::string old;
    if (!old_bytes(cdx::kCounterAt, cdx::kCounterAt + 4, &old)) return true;  // never written
    if (t_.counter == core::get_le32(old.data())) return true;
    for (const Wrote* w : wrote_) {
      if (w->offset > cdx::kCounterAt || w->end() < cdx::kCounterAt + 4) continue;
      if (core::get_le32(w->bytes.data() + (cdx::kCounterAt - w->offset)) == t_.counter) return true;
    }
    return false;
  }

 private:
  const std::string& data_;
  const Target& t_;
  std::vector<const Image*> images_;  // in the journal's order
  std::vector<const Wrote*> wrote_;
};

// Writes `image` back, all of it or the part of [from, to) it holds.
Status put_back(const Target& t, const std::string& data, const Image& i, uint64_t from, uint64_t to) {
  const uint64_t a = std::max(from, i.offset), b = std::min(to, i.offset + i.length);
  if (a >= b) return Status::ok();
  return write_all_raw(t.fd, a, data.data() + i.at + (a - i.offset), static_cast<size_t>(b - a));
}

// The table's file or its memo file: the bytes still the commit's go
// back, a record (or memo block) whole or not at all. Bytes another
// program wrote since stay, and so do the records it holds locked
// (`busy`: it may be writing them now), and everything the commit added at
// the file's end, with the header (the count, the next free block), once
// another program wrote there or past it, or moved the header: then the
// file is not cut. True in `left` when a record the commit wrote or
// appended stays.
Status undo_file(const Parsed& p, const std::string& data, size_t n, const std::vector<uint32_t>& busy,
                 bool* left) {
  const Target& t = p.targets[n];
  const Judge judge(p, data, t, n);
  constexpr uint64_t kHeader = 32;  // the count, the next free block
  const uint64_t end = judge.end();
  const bool appended = end > t.size;
  // Whether [from, to) touches a record another program holds locked.
  auto in_busy = [&](uint64_t from, uint64_t to) {
    if (busy.empty() || !t.is_table || from >= to) return false;
    for (uint32_t r : repair_note::records_in(t.fd, {{from, to}})) {
      if (std::find(busy.begin(), busy.end(), r) != busy.end()) return true;
    }
    return false;
  };
  const bool take_back = !appended || (t.now <= end && judge.range_ours(0, kHeader) &&
                                       judge.range_ours(t.size, t.now) && !in_busy(t.size, end));
  for (const Image* i : judge.images()) {
    // What stays at the end stays with its end-of-file byte and the
    // header that counts it.
    if (!take_back && (i->offset < kHeader || i->offset + 1 >= t.size)) continue;
    const auto [from, to] = judge.reach(*i);
    if (!judge.range_ours(from, to) || in_busy(from, to)) {
      *left = *left || i->offset >= kHeader;
      continue;
    }
    if (Status s = put_back(t, data, *i, 0, take_back ? ~uint64_t{0} : t.size - 1); !s) return s;
  }
  if (appended && take_back && t.now > t.size) {
    if (env().truncate(t.fd, static_cast<off_t>(t.size)) != 0) {
      return Status::system_error("truncate " + t.path, errno);
    }
  }
  if (!take_back) *left = true;
  return Status::ok();
}

// The index: all of the commit's changes go back while its counter shows
// that nobody else changed it since; else nothing does. Its header goes
// last, the counter moved past every value it had and the mark cleared
// (what could not be taken back whole is noted as a repair owed first),
// or left as damaged (`damaged`: a commit across tables could not be
// taken back whole).
Status undo_index(const Parsed& p, const std::string& data, size_t n, bool damaged) {
  const Target& t = p.targets[n];
  const uint64_t head = rollback::kIndexHead;
  const bool ours = !p.checked || Judge(p, data, t, n).counter_ours();
  if (ours) {
    for (const Image& i : p.images) {
      if (i.number != n) continue;
      if (Status s = put_back(t, data, i, head, ~uint64_t{0}); !s) return s;
    }
    if (t.now > t.size && env().truncate(t.fd, static_cast<off_t>(t.size)) != 0) {
      return Status::system_error("truncate " + t.path, errno);
    }
  }
  if (t.size < cdx::kHeadBytes) return Status::ok();
  std::string h;
  if (Status s = read_some_raw(t.fd, 0, head, h); !s) return s;
  h.resize(head, '\0');
  if (ours) {
    for (const Image& i : p.images) {
      if (i.number != n || i.offset >= head) continue;
      const uint64_t b = std::min<uint64_t>(head, i.offset + i.length);
      h.replace(i.offset, b - i.offset, data, i.at, b - i.offset);
    }
  }
  core::put_le32(h.data() + cdx::kCounterAt, t.counter + 1);
  h[cdx::kCommitMarkAt] = static_cast<char>(damaged ? cdx::kDamagedMark : 0);
  const size_t length = t.size > cdx::kCommitMarkAt ? head : cdx::kHeadBytes;
  return write_all_raw(t.fd, 0, h.data(), length);
}

// The table's records the commit wrote.
std::vector<uint32_t> records_written(const Parsed& p) {
  std::vector<uint32_t> out;
  for (size_t n = 0; n < p.targets.size(); ++n) {
    if (!p.targets[n].is_table) continue;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const Wrote& w : p.wrote) {
      if (w.number == n) spans.emplace_back(w.offset, w.end());
    }
    out = repair_note::records_in(p.targets[n].fd, spans);
  }
  return out;
}

// Undoes the commit: the table's and memo file's bytes first, then the
// index's (its header, with the mark, last). Where something had to stay
// (another program changed it since), the index owes a repair of the
// records the commit wrote (cdx_repair_note.h), noted before its mark is
// cleared, and synced when `sync`; but a commit across tables that
// cannot be taken back whole leaves one table with its part and another
// without, which no index mends: `damaged`, and the index says so.
Status undo(Parsed& p, const std::string& data, bool sync, bool* damaged) {
  *damaged = false;
  OthersHeldOut held_out(p.own_commit);  // until the bytes are back
  for (Target& t : p.targets) {
    if (t.lost) continue;
    if (!t.is_index) {
      if (Status s = held_out.add(t.fd, is_table_name(t.path), t.path); !s) return s;
    }
    // Read once the other program is held out: what it appended before
    // is its own. (The index's size holds still under the index lock.)
    auto now = file_size_raw(t.fd);
    if (!now.is_ok()) return now.status();
    t.now = now.value();
  }
  const std::vector<uint32_t> records = records_written(p);
  std::vector<uint32_t> busy;  // held by another program: left to it
  for (const Target& t : p.targets) {
    if (!t.is_table) continue;
    for (uint32_t r : records) {
      bool in_use = false;
      if (Status s = held_out.add_record(t.fd, r, &in_use); !s) return s;
      if (in_use) busy.push_back(r);
    }
  }
  for (size_t n = 0; n < p.targets.size(); ++n) {
    if (p.targets[n].is_index) continue;
    bool left = false;
    if (!p.checked) {
      for (const Image& i : p.images) {
        if (i.number != n) continue;
        if (Status s = put_back(p.targets[n], data, i, 0, ~uint64_t{0}); !s) return s;
      }
      if (env().truncate(p.targets[n].fd, static_cast<off_t>(p.targets[n].size)) != 0) {
        return Status::system_error("truncate " + p.targets[n].path, errno);
      }
    } else if (Status s = undo_file(p, data, n, busy, &left); !s) {
      return s;
    }
    *damaged = *damaged || (left && p.targets[n].is_table);
  }
  for (size_t n = 0; n < p.targets.size(); ++n) {
    if (!p.targets[n].is_index || p.targets[n].lost) continue;
    const bool ours = !p.checked || Judge(p, data, p.targets[n], n).counter_ours();
    *damaged = *damaged || !ours;
  }
  if (*damaged && p.group.role == 0) {
    *damaged = false;
    // A commit that wrote no record wrote no page either (its pages go
    // out after its records): nothing of it is left to mend. One that
    // wrote pages and no record (a tag's build) leaves every record owed.
    const bool pages = std::any_of(p.images.begin(), p.images.end(), [&](const Image& i) {
      return p.targets[i.number].is_index && i.offset >= rollback::kIndexHead;
    });
    for (const Target& t : p.targets) {
      if (!t.is_index || t.lost || (records.empty() && !pages)) continue;
      // Noted (and synced, with synced commits) before the mark goes: a
      // death in between rolls back again and notes again.
      if (Status s = repair_note::note(t.fd, t.path, records, sync); !s) return s;
    }
  }
  for (size_t n = 0; n < p.targets.size(); ++n) {
    if (!p.targets[n].is_index || p.targets[n].lost) continue;
    if (Status s = undo_index(p, data, n, *damaged); !s) return s;
  }
  for (auto& t : p.targets) {
    if (t.lost) continue;
    if (Status s = sync_fd(t.fd, t.path); !s) return s;
  }
  return Status::ok();
}

// A member's commit that is whole (the coordinator passed its commit
// point): only its mark is left to clear; its pages and records are in.
Status clear_member_mark(Parsed& p) {
  for (auto& t : p.targets) {
    if (!t.is_index || !t.marked || t.lost) continue;
    const char zero = 0;
    if (Status s = write_all_raw(t.fd, cdx::kCommitMarkAt, &zero, 1); !s) return s;
  }
  return Status::ok();
}

// Its header zeroed, not removed: a writer may be about to open it.
Status zero_header(const std::string& journal_path, bool nonempty) {
  int fd = env().open(journal_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::system_error("open " + journal_path, errno);
  Status s;
  if (nonempty) s = write_all(fd, 0, std::string(kHeaderSize, '\0'));
  if (s) s = sync_fd(fd, journal_path);
  env().close(fd);
  return s;
}

// The whole file at `path`; `missing`: there is none.
Status read_whole(const std::string& path, std::string* data, bool* missing) {
  *missing = false;
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return *missing ? Status::ok() : Status::system_error("open " + path, errno);
  }
  auto size = file_size(fd);
  Status s = size.is_ok() ? read_exact(fd, 0, size.value(), *data) : size.status();
  env().close(fd);
  return s;
}

// Whether the commit of `p` is whole: its index carries no mark (its
// writer finished it, or died before its first write; of an index that is
// gone, the journal holds the write that ends the commit), or it is a
// member's part of a commit across tables that passed its point (its mark
// is cleared here).
Status commit_whole(const std::string& journal_path, Parsed& p, bool* whole) {
  for (Target& t : p.targets) {
    if (!t.lost) continue;
    // A journal of an earlier version does not hold that write.
    if (!p.checked) {
      return Status::corruption(journal_path + ": whether the commit it holds was finished cannot be told"
                                " without its index");
    }
    t.marked = !reached_end(p);
  }
  *whole = std::any_of(p.targets.begin(), p.targets.end(), [](const Target& t) { return !t.marked; });
  if (*whole || p.group.role != rollback::kGroupMember ||
      coordinator_in_commit(p.dir + "/" + p.group.names[0], p.group.salt)) {
    return Status::ok();
  }
  // The commit across tables passed its point: this part stands.
  if (Status s = clear_member_mark(p); !s) return s;
  *whole = true;
  return Status::ok();
}

// The journal is done with (its header zeroed); the rollback fails when a
// commit across tables had to leave something another program changed
// (`damaged`), or with what a member's rollback had to leave (`left`).
Status close_rollback(const std::string& journal_path, bool damaged, const Status& left) {
  if (Status z = zero_header(journal_path, true); !z) return z;
  if (damaged) {
    return damage(Fault::kCommitCutShort, dir_of(journal_path),
                  "a commit across tables cut short could not be undone whole: another program changed the table"
                  " since; xbtool check shows the damage, xbtool reindex rebuilds the index");
  }
  return left;
}

// A rollback journal `data` with a header: its commit undone unless it is
// whole, the members of a commit across tables it coordinates first.
// `index_lost`: the journal's index is gone, and the table's and memo
// files are recovered alone.
Status roll_back_commit(const std::string& journal_path, const std::string& data, const CommitOptions& commits,
                        bool* rolled_back, bool own_commit, bool index_lost) {
  Sum sum = kSum;
  Parsed p;
  p.own_commit = own_commit;
  p.index_lost = index_lost;
  if (!rollback::header_ok(data, &sum, &p.checked)) return Status::corruption(damaged_text(journal_path));
  if (Status s = parse(data, journal_path, sum, &p, true); !s) return s;
  bool whole = false;
  if (Status s = commit_whole(journal_path, p, &whole); !s) return s;
  Status left;  // what a member's rollback had to leave
  bool damaged = false;
  if (!whole) {
    if (p.group.role == rollback::kGroupLead) {
      if (Status s = roll_back_members(p, commits, &left); !s) return s;
    }
    if (Status s = undo(p, data, commits.synced, &damaged); !s) return s;
  }
  if (rolled_back) *rolled_back = !whole && !p.targets.empty();
  return close_rollback(journal_path, damaged, left);
}

}  // namespace

Status roll_back_journal(const std::string& journal_path, const CommitOptions& commits, bool* rolled_back,
                         bool own_commit) {
  if (rolled_back) *rolled_back = false;
  std::string data;
  bool missing = false;
  if (Status s = read_whole(journal_path, &data, &missing); !s || missing) return s;
  if (redo::is_redo_header(data)) {
    // With synced commits off, a checkpoint: the next commit is journaled
    // the other way.
    return redo::recover(journal_path, !commits.synced, commits.checkpoint_bytes, rolled_back);
  }
  // Cut short before its header was whole, or zeroed by a recovery:
  // nothing to undo.
  if (data.size() < kHeaderSize || data.find_first_not_of('\0') >= kHeaderSize) {
    return zero_header(journal_path, !data.empty());
  }
  return roll_back_commit(journal_path, data, commits, rolled_back, own_commit, false);
}

Status recover_lost_index_journal(const std::string& index_path, const CommitOptions& commits, bool* rolled_back) {
  if (rolled_back) *rolled_back = false;
  const std::string journal_path = journal_path_for(index_path);
  int fd = -1;
  Status s = lock_lost_journal(journal_path, &fd);
  if (!s || fd < 0) return s;
  std::string data;
  bool missing = false;
  s = read_whole(journal_path, &data, &missing);
  if (s && !missing) {
    if (redo::is_redo_header(data)) {
      // Checkpointed: nothing appends to it before the index is made
      // anew, and the new index must find none of its batches.
      s = redo::recover(journal_path, true, commits.checkpoint_bytes, rolled_back, nullptr, true);
    } else if (data.size() < kHeaderSize || data.find_first_not_of('\0') >= kHeaderSize || !rollback::magic_ok(data)) {
      // Cut short before its header was whole, zeroed by a recovery, or
      // no journal of this system's (no version of its magic): with no
      // index, nothing says it counts.
      s = zero_header(journal_path, !data.empty());
    } else {
      s = roll_back_commit(journal_path, data, commits, rolled_back, false, true);
    }
  }
  env().close(fd);  // drops the lock
  return s;
}

}  // namespace xbase
