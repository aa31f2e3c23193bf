// Recovery of the rollback journal (format in journal.h): the commit of a
// writer that died is undone, or, of a table in a commit across tables
// whose coordinator passed its commit point, finished.
#include "xbase/journal_rollback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/byte_order.h"
#include "xbase/cdx_format.h"
#include "xbase/dbf_io.h"
#include "xbase/env.h"
#include "xbase/file_lock.h"
#include "xbase/journal.h"
#include "xbase/redo_log.h"

namespace xbase {

using core::Status;
using namespace jcodec;

namespace rollback {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '2'};
// The version before, checked with its own checksum (journal.h).
constexpr char kOldMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '1'};

}  // namespace

std::string header(uint32_t salt) {
  std::string h(kHeaderSize, '\0');
  std::memcpy(h.data(), kMagic, sizeof kMagic);
  core::put_le32(h.data() + 8, salt);
  core::put_le32(h.data() + 12, checksum(kSum, 0, h.data(), 12));
  return h;
}

bool header_ok(const std::string& h, Sum* sum) {
  if (h.size() < kHeaderSize) return false;
  Sum by = kSum;
  if (std::memcmp(h.data(), kOldMagic, sizeof kOldMagic) == 0) {
    by = Sum::kFnv1a;
  } else if (std::memcmp(h.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  if (core::get_le32(h.data() + 12) != checksum(by, 0, h.data(), 12)) return false;
  if (sum != nullptr) *sum = by;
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
  bool is_index = false;
  uint32_t counter = 0;
  bool marked = true;       // the index carries the commit mark
  std::string first_block;  // the index's block 0 as it was
};

// An old image: its bytes are data[at, at + length).
struct Image {
  size_t number;
  uint64_t offset;
  size_t at, length;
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
  std::vector<Target> targets;
  std::vector<Image> images;
  Group group;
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

// Looks taking no lock (journal.h says why they may): the coordinator's
// commit of `salt` is not whole yet.
bool coordinator_in_commit(const std::string& index_path, uint32_t salt) {
  if (!index_marked(index_path)) return false;
  std::string h = head_of(journal_path_for(index_path), kHeaderSize);
  return rollback::header_ok(h) && rollback::header_salt(h) == salt;
}

// A member's journal hot with the coordinator's commit of `salt`.
bool member_in_commit(const std::string& index_path, uint32_t salt) {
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
// coordinator's mark tells them that the commit is not whole.
Status roll_back_members(const Parsed& p) {
  for (const std::string& name : p.group.names) {
    const std::string index = p.dir + "/" + name;
    if (!member_in_commit(index, p.salt)) continue;
    int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Status::io(errno_text(("open " + index).c_str()));
    Status s = lock_member(fd, index);
    if (s && member_in_commit(index, p.salt)) s = roll_back_journal(journal_path_for(index));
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
// ends them) and opens the files they name.
Status parse(const std::string& data, const std::string& journal_path, Sum sum, Parsed* p) {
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
      t.fd = env().open(t.path.c_str(), O_RDWR | O_CLOEXEC);
      if (t.fd < 0) {
        return errno == ENOENT ? Status::corruption(damaged + ": " + t.path + " is missing")
                               : Status::io(errno_text(("open " + t.path).c_str()));
      }
      if (t.is_index) {
        if (Status s = read_index_head(t, damaged); !s) return s;
      }
    } else if (r.kind == 'B') {
      if (r.number >= p->targets.size() || r.payload_length > kBlockBytes) return Status::corruption(damaged);
      p->images.push_back(Image{r.number, r.offset, r.payload_at, r.payload_length});
    } else {
      return Status::corruption(damaged);
    }
  }
  return Status::ok();
}

// Writes the old images back, cuts the files to their sizes at the
// commit's start, and writes each index's first block (its mark cleared,
// its counter moved past every value it had) last.
Status undo(Parsed& p, const std::string& data) {
  for (const Image& i : p.images) {
    Target& t = p.targets[i.number];
    if (t.is_index && i.offset == 0) {
      // The block with the index's commit mark goes back last: until the
      // rest is undone, the mark sends the next locker here.
      t.first_block = data.substr(i.at, i.length);
      continue;
    }
    if (Status w = write_all(t.fd, i.offset, data.substr(i.at, i.length)); !w) return w;
  }
  for (auto& t : p.targets) {
    if (env().truncate(t.fd, static_cast<off_t>(t.size)) != 0) {
      return Status::io(errno_text(("truncate " + t.path).c_str()));
    }
  }
  for (auto& t : p.targets) {
    if (t.is_index && t.size >= cdx::kHeadBytes) {
      std::string& b = t.first_block;
      if (b.size() < cdx::kCommitMarkAt + 1) b.clear();
      if (b.empty()) b.resize(cdx::kHeadBytes);  // the counter alone
      core::put_le32(b.data() + cdx::kCounterAt, t.counter + 1);
      Status s = b.size() == cdx::kHeadBytes ? write_all(t.fd, cdx::kCounterAt, b.substr(cdx::kCounterAt))
                                             : write_all(t.fd, 0, b);
      if (!s) return s;
    }
    if (Status s = sync_fd(t.fd, t.path); !s) return s;
  }
  return Status::ok();
}

// A member's commit that is whole (the coordinator passed its commit
// point): only its mark is left to clear; its pages and records are in.
Status clear_member_mark(Parsed& p) {
  for (auto& t : p.targets) {
    if (!t.is_index || !t.marked) continue;
    const char zero = 0;
    if (Status s = write_all_raw(t.fd, cdx::kCommitMarkAt, &zero, 1); !s) return s;
  }
  return Status::ok();
}

// Its header zeroed, not removed: a writer may be about to open it.
Status zero_header(const std::string& journal_path, bool nonempty) {
  int fd = env().open(journal_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::io(errno_text(("open " + journal_path).c_str()));
  Status s;
  if (nonempty) s = write_all(fd, 0, std::string(kHeaderSize, '\0'));
  if (s) s = sync_fd(fd, journal_path);
  env().close(fd);
  return s;
}

}  // namespace

Status roll_back_journal(const std::string& journal_path, bool* rolled_back) {
  if (rolled_back) *rolled_back = false;
  int jfd = env().open(journal_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) {
    if (errno == ENOENT) return Status::ok();
    return Status::io(errno_text(("open " + journal_path).c_str()));
  }
  auto size = file_size(jfd);
  std::string data;
  Status s = size.is_ok() ? read_exact(jfd, 0, size.value(), data) : size.status();
  env().close(jfd);
  if (!s) return s;
  if (redo::is_redo_header(data)) {
    // With synced commits off, a checkpoint: the next commit is journaled
    // the other way.
    return redo::recover(journal_path, !synced_commits(), rolled_back);
  }
  // Cut short before its header was whole, or zeroed by a recovery:
  // nothing to undo.
  if (data.size() >= kHeaderSize && data.find_first_not_of('\0') < kHeaderSize) {
    Sum sum = kSum;
    if (!rollback::header_ok(data, &sum)) return Status::corruption(damaged_text(journal_path));
    Parsed p;
    if (s = parse(data, journal_path, sum, &p); !s) return s;
    bool whole = std::any_of(p.targets.begin(), p.targets.end(), [](const Target& t) { return !t.marked; });
    if (!whole && p.group.role == rollback::kGroupMember &&
        !coordinator_in_commit(p.dir + "/" + p.group.names[0], p.group.salt)) {
      // The commit across tables passed its point: this part stands.
      if (s = clear_member_mark(p); !s) return s;
      whole = true;
    }
    if (!whole && p.group.role == rollback::kGroupLead) s = roll_back_members(p);
    if (s && !whole) s = undo(p, data);
    if (!s) return s;
    if (rolled_back) *rolled_back = !whole && !p.targets.empty();
  }
  return zero_header(journal_path, !data.empty());
}

}  // namespace xbase
