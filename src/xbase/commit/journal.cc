// The rollback journal (format in journal.h): a commit's old bytes saved
// before its writes, its mark, its end and its abort; and the journal file
// at the open of a table and at the close of its index. The synced commit's
// side, the redo log, is in redo_commit.cc.
#include "xbase/commit/journal.h"

#include <algorithm>
#include <cerrno>

#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/commit/journal_rollback.h"
#include "xbase/commit/journal_salt.h"
#include "xbase/commit/open_journals.h"
#include "xbase/commit/redo_log.h"
#include "xbase/format/cdx_format.h"
#include "xbase/io/env.h"
#include "xbase/io/file_lock.h"

namespace xbase {
namespace {

using core::Result;
using core::Status;
using namespace jcodec;

using rollback::kFlagIndex;
using rollback::kGroupLead;
using rollback::kGroupMember;
using rollback::kHeaderSize;
constexpr uint64_t kBlock = 512;
// The payloads of a commit's writes kept to find one written again the
// same (a few records and headers in an ordinary commit).
constexpr uint64_t kWrittenKept = uint64_t{1} << 20;

}  // namespace

std::string journal_path_for(const std::string& index_path) {
  char last = index_path.empty() ? 'X' : index_path.back();
  return index_path + ((last >= 'a' && last <= 'z') ? ".jnl" : ".JNL");
}

namespace {

// A rollback journal with header `h` for an index whose commit mark is
// `index_mark`: it counts only while the index carries the mark (a
// finished commit leaves its header as it was).
bool header_needs_recovery(const std::string& h, uint8_t index_mark) {
  return index_mark == cdx::kCommitMark &&
         h.substr(0, kHeaderSize).find_first_not_of('\0') != std::string::npos;
}

}  // namespace

bool journal_present(const std::string& journal_path, uint8_t index_mark, const CommitOptions& commits) {
  int fd = env().open(journal_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string h;
  Status s = read_some_raw(fd, 0, redo::kHeadBytes, h);
  if (s && redo::is_redo_header(h)) {
    redo::Head head = redo::parse_head(h);
    // A log of the version before is recovered and checkpointed, never
    // appended to.
    bool needed = !commits.synced || !head.current() || !head.same_boot;
    if (!needed) {
      // The log's batches tell whether the last one is settled.
      redo::Walk w;
      s = redo::walk(fd, head.salt, redo::kFirstBatch, &w);
      needed = !w.settled || w.tail;
    }
    env().close(fd);
    return !s || needed;
  }
  env().close(fd);
  return !s || header_needs_recovery(h, index_mark);
}

Status recover_index_journal(const std::string& index_path, const CommitOptions& commits, bool* rolled_back) {
  if (rolled_back) *rolled_back = false;
  // An index without a commit mark has no journal that counts (cdx_format.h).
  int rfd = env().open(index_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd < 0) {
    if (errno == ENOENT) return Status::ok();  // the table's own open tells
    return Status::system_error("open " + index_path, errno);
  }
  std::string mark;
  Status r = read_some_raw(rfd, cdx::kCommitMarkAt, 1, mark);
  env().close(rfd);
  if (!r) return r;
  if (mark.empty() || mark[0] == '\0') return Status::ok();
  std::string jpath = journal_path_for(index_path);
  if (!journal_present(jpath, static_cast<uint8_t>(mark[0]), commits)) return Status::ok();
  int fd = env().open(index_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::system_error("open " + index_path, errno);
  Status s = lock_range(fd, lock_offsets::kIndex, 1, LockMode::kExclusive);
  if (s.code() == core::Status::Code::kLocked) {
    // Its writer is alive and finishes (or undoes) the commit itself.
    env().close(fd);
    return Status::ok();
  }
  if (s) {
    s = roll_back_journal(jpath, commits, rolled_back);
    unlock_range(fd, lock_offsets::kIndex, 1).ignore_error();  // closing drops it too
  }
  env().close(fd);
  // Another station holds the table's append lock and waits for the index
  // lock: its commit recovers first, or the first lock here after it.
  if (s.code() == Status::Code::kLocked) return Status::ok();
  return s;
}

namespace {

// Whether the journal at `path` has been settled: none, or its header
// zeroed (every recovery that finishes zeroes it).
bool journal_settled(const std::string& path) {
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string h;
  const bool read = read_some_raw(fd, 0, kHeaderSize, h).is_ok();
  env().close(fd);
  return read && h.find_first_not_of('\0') == std::string::npos;
}

// Whether the file at `path` is a journal or log of this system's (of any
// version, whole or not): another file under its name protects nothing a
// rebuild could keep, and goes with the index it replaces.
bool journal_is_ours(const std::string& path) {
  int fd = env().open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  std::string h;
  const bool read = read_some_raw(fd, 0, redo::kHeadBytes, h).is_ok();
  env().close(fd);
  return !read || redo::is_redo_header(h) || rollback::magic_ok(h);
}

}  // namespace

Status settle_journal_for_rebuild(const std::string& index_path, bool index_gone, const CommitOptions& commits,
                                  Status* damage, bool* recovered) {
  *damage = Status();  // nothing to look at unless a recovery reports damage
  bool undone = false;
  const std::string jpath = journal_path_for(index_path);
  Status s;
  if (index_gone) {
    s = recover_lost_index_journal(index_path, commits, &undone);
  } else {
    int fd = env().open(index_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Status::system_error("open " + index_path, errno);
    s = lock_range(fd, lock_offsets::kIndex, 1, LockMode::kExclusive);
    if (s.code() == Status::Code::kLocked) s = Status::locked(index_path + " is in use");
    std::string mark;
    if (s) s = read_some_raw(fd, cdx::kCommitMarkAt, 1, mark);
    // A redo log counts whatever the mark (it is checkpointed); a rollback
    // journal only while the index carries the mark of a commit.
    CommitOptions checkpointed = commits;
    checkpointed.synced = false;
    if (s && journal_present(jpath, mark.empty() ? 0 : static_cast<uint8_t>(mark[0]), checkpointed) &&
        journal_is_ours(jpath)) {
      s = roll_back_journal(jpath, checkpointed, &undone);
    }
    env().close(fd);  // drops the lock
  }
  if (recovered) *recovered = undone;
  if (s.code() == Status::Code::kCorruption && journal_settled(jpath)) {
    *damage = s;
    s = Status::ok();
  }
  return s;
}

// ------------------------------------------------------------------ writer

Journal::Journal(std::string path, const CommitOptions& commits)
    : path_(std::move(path)), dir_(dir_of(path_)), commits_(commits) {}

Journal::~Journal() {
  if (jfd_ >= 0) env().close(jfd_);
  set_active(false);
  open_journals::remove(this);
}

void Journal::attach(int fd, const std::string& file_path, bool is_index, bool is_table) {
  File f;
  f.fd = fd;
  f.name = base_of(file_path);
  f.is_index = is_index;
  f.is_table = is_table;
  files_.push_back(std::move(f));
  open_journals::add(fd, this);
}

void Journal::set_image_source(int fd, ImageSource source) {
  if (File* f = find(fd)) f->image = std::move(source);
}

void Journal::set_size_source(int fd, std::function<bool(uint64_t*)> source) {
  if (File* f = find(fd)) f->known_size = std::move(source);
}

void Journal::set_old_source(int fd, PendingFile::OldBytes source) {
  if (File* f = find(fd)) f->old_source = std::move(source);
}

void Journal::mark_commits(uint64_t offset, std::function<Status()> set_mark,
                           std::function<std::string()> mark_bytes, uint64_t mark_bytes_at) {
  mark_at_ = offset;
  set_mark_ = std::move(set_mark);
  mark_bytes_ = std::move(mark_bytes);
  mark_bytes_at_ = mark_bytes_at;
}

bool Journal::covers_table() const {
  bool index = false, other = false;
  for (const auto& f : files_) (f.is_index ? index : other) = true;
  return index && other;
}

bool Journal::mark_comes_first() const {
  return active_ && !redo_ && !commits_.synced && set_mark_ && !marked_ && covers_table();
}

void Journal::set_active(bool on) {
  if (on == active_) return;
  active_ = on;
  if (redo_) open_journals::redo_commits(on ? 1 : -1);
}

void Journal::begin() {
  set_active(false);
  redo_ = commits_.synced;
  salt_ = new_salt();
  set_active(true);
  marked_ = false;
  next_number_ = 0;
  for (auto& f : files_) {
    f.number = -1;
    f.saved.clear();
    f.written.clear();
    f.written_bytes = 0;
    f.pending_on = false;
    f.pending = PendingFile();
  }
}

// Never synced: the rollback journal serves commits that survive the death
// of their process (the kernel keeps what was written); synced commits
// take the redo log.
Status Journal::append(const std::string& records, bool images) {
  (void)images;
  if (jend_ == 0) {
    // The commit's first records go out with its header, in one write.
    bool created = false;
    if (Status s = open_file(&created); !s) return s;
    std::string h = rollback::header(salt_);
    if (in_group()) h += group_record();
    h += records;
    if (Status s = write_all_raw(jfd_, 0, h.data(), h.size()); !s) return s;
    jend_ = h.size();
    return Status::ok();
  }
  if (Status s = write_all_raw(jfd_, jend_, records.data(), records.size()); !s) return s;
  jend_ += records.size();
  return Status::ok();
}

// The file stays open from commit to commit (a finished commit's header
// left in it: without the index's mark it is no journal, and a file that
// stays costs no directory change per commit). Once a hold of the index lock it
// is checked to be the file at its path still: one that was removed or
// replaced is opened again.
Status Journal::open_file(bool* created, bool create) {
  *created = false;
  if (jfd_ >= 0 && checked_) return Status::ok();
  if (jfd_ >= 0) {
    auto links = file_links(jfd_);
    if (!links.is_ok() || links.value() == 0) {
      env().close(jfd_);
      jfd_ = -1;
    }
  }
  if (jfd_ < 0) {
    jfd_ = env().open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (jfd_ < 0 && errno == ENOENT) {
      if (!create) return Status::not_found(path_);
      jfd_ = env().open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      *created = jfd_ >= 0;
    }
    if (jfd_ < 0) return Status::system_error("create " + path_, errno);
  }
  checked_ = true;
  return Status::ok();
}

Result<bool> Journal::present(uint8_t index_mark) {
  bool created = false;
  // Looking creates nothing: no file is no journal.
  if (Status s = open_file(&created, false); !s) {
    if (s.code() == Status::Code::kNotFound) return false;
    return s;
  }
  std::string h;
  // Where this process left the log's end is read with the header: the
  // two in one call where the kernel takes a batch.
  std::string next;
  Status s = log_end_ != 0 ? read_head_and_end(h, next) : read_some_raw(jfd_, 0, redo::kHeadBytes, h);
  if (!s) return s;
  if (!redo::is_redo_header(h)) return header_needs_recovery(h, index_mark);
  redo::Head head = redo::parse_head(h);
  if (!commits_.synced || !head.current() || !head.same_boot) return true;
  bool settled = true;
  if (s = locate_end(head.salt, &settled, log_end_ != 0 ? &next : nullptr); !s) return s;
  if (!settled) return true;
  // What a synced commit of this hold finds at its end, unless it was
  // recovered meanwhile.
  seen_head_ = std::move(h);
  return false;
}

namespace {

// The parts of [from, to) not in `saved` (start -> end), which takes them.
std::vector<std::pair<uint64_t, uint64_t>> take_unsaved(std::map<uint64_t, uint64_t>& saved, uint64_t from, uint64_t to) {
  std::vector<std::pair<uint64_t, uint64_t>> parts;
  if (from >= to) return parts;
  auto it = saved.upper_bound(from);
  if (it != saved.begin() && std::prev(it)->second > from) --it;
  uint64_t at = from;
  for (; it != saved.end() && it->first < to; ++it) {
    if (it->first > at) parts.emplace_back(at, it->first);
    at = std::max(at, it->second);
  }
  if (at < to) parts.emplace_back(at, to);
  // One entry for the whole run from here on.
  uint64_t lo = from, hi = to;
  auto first = saved.upper_bound(from);
  if (first != saved.begin() && std::prev(first)->second >= from) --first;
  auto last = first;
  while (last != saved.end() && last->first <= to) {
    lo = std::min(lo, last->first);
    hi = std::max(hi, last->second);
    ++last;
  }
  saved.erase(first, last);
  saved.emplace(lo, hi);
  return parts;
}

}  // namespace

Status Journal::save(File& f, const std::vector<JournalSpan>& spans, std::string& out, bool* images) {
  if (f.number < 0) {
    if (!(f.known_size && f.known_size(&f.start_size))) {
      auto size = file_size(f.fd);
      if (!size.is_ok()) return size.status();
      f.start_size = size.value();
    }
    f.number = next_number_++;
    const uint8_t flags = (f.is_index ? kFlagIndex : 0) | (f.is_table ? rollback::kFlagTable : 0);
    out += record(kSum, salt_, 'F', f.number, flags, f.start_size, f.name);
  }
  // The old bytes the writes cover (below the file's size at the commit's
  // start) not saved yet, in the order of the writes: from the caller's
  // memory where it has them, the others read together (an append's
  // record and its header's count: one call).
  struct Old {
    uint64_t at;
    std::string bytes;
  };
  std::vector<Old> todo;
  std::vector<size_t> unread;  // of `todo`: the parts read from the file
  for (const JournalSpan& sp : spans) {
    const uint64_t end = std::min(sp.offset + sp.length, f.start_size);
    for (const auto& [from, to] : take_unsaved(f.saved, sp.offset, end)) {
      Old& o = todo.emplace_back(Old{from, std::string()});
      std::string block;
      const uint64_t b = from / kBlock * kBlock;
      if (to <= b + kBlock && f.image && f.image(b, 0, 0, &block) && block.size() >= to - b) {
        o.bytes = block.substr(static_cast<size_t>(from - b), static_cast<size_t>(to - from));
        continue;
      }
      o.bytes.assign(static_cast<size_t>(to - from), '\0');
      unread.push_back(todo.size() - 1);
    }
  }
  std::vector<ReadSpan> reads;
  reads.reserve(unread.size());
  for (size_t i : unread) reads.push_back(ReadSpan{todo[i].at, todo[i].bytes.size(), todo[i].bytes.data()});
  // (A read that fails fails the commit: it is rolled back.)
  if (Status s = read_exact_many(f.fd, reads.data(), reads.size(), read_batch_); !s) return s;
  for (const Old& o : todo) {
    for (size_t done = 0; done < o.bytes.size(); done += kBlock) {
      append_record(out, kSum, salt_, 'B', f.number, 0, o.at + done, o.bytes.data() + done,
                    std::min<size_t>(kBlock, o.bytes.size() - done));
    }
    *images = true;
  }
  // What the writes put there: a rollback undoes a range only while it
  // holds this commit's bytes (or still its old ones). The index is judged
  // by its change counter: its header's writes are enough.
  for (const JournalSpan& sp : spans) {
    if (sp.data == nullptr || sp.length == 0) continue;
    if (f.is_index && sp.offset >= rollback::kIndexHead) continue;
    std::string payload(static_cast<const char*>(sp.data), static_cast<size_t>(sp.length));
    // The writes kept only spare the journal one it holds already: a long
    // exclusive run writes each record once, and would keep them all.
    if (f.written_bytes > kWrittenKept) {
      f.written.clear();
      f.written_bytes = 0;
    }
    auto [last, first] = f.written.try_emplace({sp.offset, sp.length});
    if (!first && last->second == payload) continue;
    if (first) f.written_bytes += payload.size();
    last->second = payload;
    append_record(out, kSum, salt_, 'W', f.number, 0, sp.offset, payload.data(), payload.size());
  }
  return Status::ok();
}

Journal::File* Journal::index_file() {
  for (auto& x : files_) {
    if (x.is_index) return &x;
  }
  return nullptr;
}

bool Journal::mark_pending() const { return set_mark_ && !marked_ && !commits_.synced; }

JournalSpan Journal::mark_span(std::string& bytes) const {
  if (!mark_bytes_) return JournalSpan{mark_at_, 1, nullptr};
  bytes = mark_bytes_();
  return JournalSpan{mark_bytes_at_, bytes.size(), bytes.data()};
}

Status Journal::before_writes(int fd, const std::vector<JournalSpan>& spans) {
  if (!active_ || redo_) return Status::ok();
  File* f = find(fd);
  if (f == nullptr) return Status::ok();
  // A member of a commit across tables: the coordinator's mark first.
  if (coordinator_ != nullptr && mark_pending()) {
    if (Status s = coordinator_->mark_first(); !s) return s;
  }
  std::string out;
  bool images = false;
  File* mark_in = mark_pending() ? index_file() : nullptr;
  if (mark_in) {
    std::string bytes;
    if (Status s = save(*mark_in, {mark_span(bytes)}, out, &images); !s) return s;
  }
  if (Status s = save(*f, spans, out, &images); !s) return s;
  if (out.empty()) return Status::ok();
  if (Status s = append(out, images); !s) return s;
  if (mark_in == nullptr) return Status::ok();
  marked_ = true;
  return set_mark_();
}

Status Journal::mark_first() {
  if (!active_ || redo_ || !mark_pending()) return Status::ok();
  File* mark_in = index_file();
  if (mark_in == nullptr) return Status::ok();
  std::string out;
  bool images = false;
  std::string bytes;
  if (Status s = save(*mark_in, {mark_span(bytes)}, out, &images); !s) return s;
  if (Status s = append(out, images); !s) return s;
  marked_ = true;
  return set_mark_();
}

void Journal::lead(const std::vector<Journal*>& members) {
  members_ = members;
  for (Journal* m : members_) m->coordinator_ = this;
}

void Journal::leave_group() {
  for (Journal* m : members_) m->coordinator_ = nullptr;
  members_.clear();
}

std::string Journal::group_record() const {
  auto index_name = [](const Journal& j) {
    for (const auto& f : j.files_) {
      if (f.is_index) return f.name;
    }
    return std::string();
  };
  if (coordinator_ != nullptr) {
    return record(kSum, salt_, 'G', 0, kGroupMember, coordinator_->salt_, index_name(*coordinator_));
  }
  std::string names;
  for (const Journal* m : members_) names += index_name(*m) + '\0';
  return record(kSum, salt_, 'G', 0, kGroupLead, 0, names);
}

Status Journal::end(bool again) {
  Status s;
  if (redo_) {
    s = commit_redo();
    finish_redo();
    set_active(false);
    if (again) begin();
    return s;
  }
  // The commit is whole once its mark is cleared (the caller's header
  // write): from then on the journal is no longer read, so its header is
  // left as it is (the next commit writes its own over it).
  if (jend_ > kJournalKeepBytes && !in_group()) {
    // A large commit (a reindex journals every page of the index) would
    // leave a journal as large as the index for commits of a few pages.
    // Still under the index's lock: no other commit writes it meanwhile.
    // A cut that fails leaves only a longer file.
    [[maybe_unused]] const bool cut = env().truncate(jfd_, 0) == 0;
  }
  jend_ = 0;
  release_kept_locks();
  set_active(false);
  if (again) begin();
  return s;
}

Status Journal::abort() {
  if (redo_) {
    // Nothing reached the files.
    finish_redo();
    set_active(false);
    return Status::ok();
  }
  jend_ = 0;
  Status s = roll_back_journal(path_, commits_, nullptr, true);
  release_kept_locks();
  set_active(false);
  return s;
}

Journal::File* Journal::find(int fd) {
  for (auto& x : files_) {
    if (x.fd == fd) return &x;
  }
  return nullptr;
}

Status Journal::write(int fd, uint64_t offset, const void* data, size_t length, bool* absorbed) {
  *absorbed = false;
  if (!active_) return Status::ok();
  File* f = find(fd);
  if (f == nullptr) return Status::ok();
  if (!redo_) return before_writes(fd, {JournalSpan{offset, length, data}});
  if (Status s = touch(*f); !s) return s;
  *absorbed = true;
  return f->pending.write(offset, static_cast<const char*>(data), length, old_bytes(*f));
}

// What a file holds under a write of the synced commit, where it is known
// without a read: as the caller read it under the commit's locks
// (set_old_source()), or, of the index, its blocks as the cache holds
// them (the index locked exclusive from before the commit's first write
// to its end: its bytes that no write of the commit covers are the file's,
// and so is its length at the commit's first touch).
PendingFile::OldBytes Journal::old_bytes(File& f) {
  if (f.old_source) return f.old_source;
  if (!f.is_index || !f.image) return {};
  return [&f](uint64_t off, uint64_t n, std::string* out) {
    out->clear();
    const uint64_t end = std::min(off + n, f.pending.base());
    std::string block;
    for (uint64_t at = off; at < end;) {
      const uint64_t b = at / kBlock * kBlock, to = std::min(end, b + kBlock);
      if (!f.image(b, 0, 0, &block) || block.size() < to - b) return false;
      out->append(block, static_cast<size_t>(at - b), static_cast<size_t>(to - at));
      at = to;
    }
    return true;
  };
}


bool Journal::keep_lock(int fd, uint64_t offset) {
  if (!active_ || find(fd) == nullptr) return false;
  const std::pair<int, uint64_t> lock{fd, offset};
  if (std::find(kept_locks_.begin(), kept_locks_.end(), lock) == kept_locks_.end()) kept_locks_.push_back(lock);
  return true;
}

void Journal::release_kept_locks() {
  // The commit's writes are in the files for good (or undone): others may
  // append again.
  for (const auto& [fd, offset] : kept_locks_) {
    unlock_range(fd, offset, 1).ignore_error();  // closing the file drops it too
  }
  kept_locks_.clear();
}

namespace {

// Cuts the file at `path` to `length` bytes once its first `zeroed` bytes
// are zeros: an empty log or journal is cut back to its header, so that a
// table at rest costs its own size on disk. A cut that fails leaves a
// longer file, nothing more; zeros that fail, the file as it was.
void cut_to(const std::string& path, uint64_t length, size_t zeroed = 0) {
  int fd = env().open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  if (zeroed == 0 || write_all_raw(fd, 0, std::string(zeroed, '\0').data(), zeroed)) {
    [[maybe_unused]] const bool cut = env().truncate(fd, static_cast<off_t>(length)) == 0;
  }
  env().close(fd);
}

}  // namespace

void Journal::close_checkpoint(int index_fd) {
  std::string h;
  int fd = env().open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Status s = read_some_raw(fd, 0, kHeaderSize, h);
  Result<uint64_t> size = file_size_raw(fd);
  env().close(fd);
  // The header of this process's last rollback commit is zeroed too, so
  // that the file is empty for a build that zeroes it after each commit
  // (and takes nothing else for an empty log).
  const bool finished = jfd_ >= 0 && rollback::header_ok(h);
  // A log that a checkpoint emptied keeps the length the next round
  // would fill again; once the table is closed, nobody fills it.
  auto zeroed = [](const std::string& head) {
    return head.size() == kHeaderSize && head.find_first_not_of('\0') == std::string::npos;
  };
  // (A size that cannot be read is no emptied log.)
  const bool emptied = size && zeroed(h) && *size > redo::kBlock;
  if (!s || !(redo::is_redo_header(h) || finished || emptied)) return;
  // Another process at work keeps the log for its own checkpoint.
  if (!lock_range(index_fd, lock_offsets::kIndex, 1, LockMode::kExclusive)) return;
  // A close has no one left to tell; the log stays for the next one,
  // empty and cut to its header.
  if (emptied) {
    // Still empty under the lock: no commit began since the look above.
    fd = env().open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (read_some_raw(fd, 0, kHeaderSize, h) && zeroed(h)) cut_to(path_, redo::kBlock);
      env().close(fd);
    }
  } else if (!finished) {
    if (redo::recover(path_, true, commits_.checkpoint_bytes)) cut_to(path_, redo::kBlock);
  } else {
    // Under the lock, and without the index's mark: no commit needs it.
    std::string mark;
    if (read_some_raw(index_fd, cdx::kCommitMarkAt, 1, mark) && mark.size() == 1 && mark[0] == '\0') {
      // Empty, the file needs no more than its header.
      cut_to(path_, kHeaderSize, kHeaderSize);
    }
  }
  unlock_range(index_fd, lock_offsets::kIndex, 1).ignore_error();
}

}  // namespace xbase
