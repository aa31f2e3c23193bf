// The rollback journal (format in journal.h).
#include "xbase/journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/byte_order.h"
#include "xbase/cdx_format.h"
#include "xbase/dbf_io.h"
#include "xbase/env.h"
#include "xbase/file_lock.h"
#include "xbase/journal_codec.h"
#include "xbase/journal_rollback.h"
#include "xbase/redo_log.h"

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

bool rollback_header(const std::string& h) { return rollback::header_ok(h); }

std::atomic<bool> g_synced{false};
// Synced commits under way in this process: the read hooks cost one load
// while there are none.
std::atomic<int> g_redo_active{0};

std::mutex g_mu;
std::vector<std::pair<int, Journal*>> g_attached;

Journal* owner_of(int fd) {
  std::lock_guard<std::mutex> g(g_mu);
  for (const auto& [f, owner] : g_attached) {
    if (f == fd) return owner;
  }
  return nullptr;
}

Journal* redo_owner_of(int fd) {
  if (g_redo_active.load(std::memory_order_relaxed) == 0) return nullptr;
  Journal* j = owner_of(fd);
  return j != nullptr && j->redo() ? j : nullptr;
}

}  // namespace

void set_synced_commits(bool on) { g_synced = on; }
bool synced_commits() { return g_synced; }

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

bool journal_present(const std::string& journal_path, uint8_t index_mark) {
  int fd = env().open(journal_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string h;
  Status s = read_some_raw(fd, 0, redo::kHeadBytes, h);
  if (s && redo::is_redo_header(h)) {
    redo::Head head = redo::parse_head(h);
    // A log of the version before is recovered and checkpointed, never
    // appended to.
    bool needed = !g_synced || !head.current() || !head.same_boot;
    if (!needed) {
      // The log's batches tell whether the last one is settled.
      redo::Walk w;
      s = redo::walk(fd, head.salt, redo::kFirstBatch, &w);
      needed = !w.settled;
    }
    env().close(fd);
    return !s || needed;
  }
  env().close(fd);
  return !s || header_needs_recovery(h, index_mark);
}

Status recover_index_journal(const std::string& index_path, bool* rolled_back) {
  if (rolled_back) *rolled_back = false;
  // An index without a commit mark has no journal that counts (cdx_format.h).
  int rfd = env().open(index_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd < 0) {
    if (errno == ENOENT) return Status::ok();  // the table's own open tells
    return Status::io(errno_text(("open " + index_path).c_str()));
  }
  std::string mark;
  Status r = read_some_raw(rfd, cdx::kCommitMarkAt, 1, mark);
  env().close(rfd);
  if (!r) return r;
  if (mark.empty() || mark[0] == '\0') return Status::ok();
  std::string jpath = journal_path_for(index_path);
  if (!journal_present(jpath, static_cast<uint8_t>(mark[0]))) return Status::ok();
  int fd = env().open(index_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::io(errno_text(("open " + index_path).c_str()));
  Status s = lock_range(fd, lock_offsets::kIndex, 1, LockMode::kExclusive);
  if (s.code() == core::Status::Code::kLocked) {
    // Its writer is alive and finishes (or undoes) the commit itself.
    env().close(fd);
    return Status::ok();
  }
  if (s) {
    s = roll_back_journal(jpath, rolled_back);
    unlock_range(fd, lock_offsets::kIndex, 1).ignore_error();  // closing drops it too
  }
  env().close(fd);
  return s;
}

// ------------------------------------------------------------------ writer

Journal::Journal(std::string path) : path_(std::move(path)), dir_(dir_of(path_)) {}

Journal::~Journal() {
  if (jfd_ >= 0) env().close(jfd_);
  set_active(false);
  std::lock_guard<std::mutex> g(g_mu);
  for (auto it = g_attached.begin(); it != g_attached.end();) {
    it = it->second == this ? g_attached.erase(it) : std::next(it);
  }
}

void Journal::attach(int fd, const std::string& file_path, bool is_index, bool is_table) {
  File f;
  f.fd = fd;
  f.name = base_of(file_path);
  f.is_index = is_index;
  f.is_table = is_table;
  files_.push_back(std::move(f));
  std::lock_guard<std::mutex> g(g_mu);
  g_attached.emplace_back(fd, this);
}

void Journal::set_image_source(int fd, ImageSource source) {
  if (File* f = find(fd)) f->image = std::move(source);
}

void Journal::set_size_source(int fd, std::function<bool(uint64_t*)> source) {
  if (File* f = find(fd)) f->known_size = std::move(source);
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
  return active_ && !redo_ && !g_synced && set_mark_ && !marked_ && covers_table();
}

// A key drawn from the kernel once a process (and again in the child of
// every fork, which would otherwise share its parent's sequence), mixed
// with a count of the commits: two commits, of one process or of two,
// share a salt only by a chance of one in 2^32, as with a draw for each,
// so a commit does not take the records an earlier, longer one left
// further on in the journal for its own. One draw per process, not one
// per commit.
namespace {

std::atomic<uint64_t> g_salt_key{0};  // 0: draw one
std::atomic<uint64_t> g_salt_count{0};

void forget_salt_key() { g_salt_key.store(0, std::memory_order_relaxed); }

uint64_t draw_salt_key() {
  uint64_t key = 0;
  while (::getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
    if (errno != EINTR) {
      // No kernel source: this process's own id and the clock still set
      // it apart from every other writer.
      auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      key = static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(::getpid()) << 32);
      break;
    }
  }
  return key | 1;  // never 0
}

// splitmix64's finalizer: a bijection, so distinct counts give distinct
// mixes.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

static uint32_t new_salt() {
  static const bool watched = ::pthread_atfork(nullptr, nullptr, forget_salt_key) == 0;
  uint64_t key = g_salt_key.load(std::memory_order_relaxed);
  if (key == 0 || !watched) {
    key = draw_salt_key();
    g_salt_key.store(key, std::memory_order_relaxed);
  }
  const uint64_t n = g_salt_count.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint32_t>(mix(key + n * 0x9E3779B97F4A7C15ull) >> 16);
}

void Journal::set_active(bool on) {
  if (on == active_) return;
  active_ = on;
  if (redo_) g_redo_active.fetch_add(on ? 1 : -1);
}

void Journal::begin() {
  set_active(false);
  redo_ = g_synced;
  salt_ = new_salt();
  set_active(true);
  marked_ = false;
  next_number_ = 0;
  for (auto& f : files_) {
    f.number = -1;
    f.saved.clear();
    f.written.clear();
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
    if (jfd_ < 0) return Status::io(errno_text(("create " + path_).c_str()));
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
  if (!g_synced || !head.current() || !head.same_boot) return true;
  bool settled = true;
  if (s = locate_end(head.salt, &settled, log_end_ != 0 ? &next : nullptr); !s) return s;
  if (!settled) return true;
  // What a synced commit of this hold finds at its end, unless it was
  // recovered meanwhile.
  seen_head_ = std::move(h);
  return false;
}

Status Journal::read_head_and_end(std::string& head, std::string& next) {
  head.resize(redo::kHeadBytes);
  next.resize(redo::kGuard);
  Env::Read reads[2];
  reads[0].buf = head.data();
  reads[0].n = head.size();
  reads[1].buf = next.data();
  reads[1].n = next.size();
  reads[1].offset = static_cast<off_t>(log_end_);
  env().pread_many(jfd_, reads, 2);
  std::string* out[2] = {&head, &next};
  for (int i = 0; i < 2; ++i) {
    const Env::Read& r = reads[i];
    if (r.done < 0) {
      errno = r.error;
      return Status::io(errno_text("read"));
    }
    // Cut short: read again the plain way (the end of the file says so).
    if (static_cast<size_t>(r.done) < r.n) {
      if (Status s = read_some_raw(jfd_, static_cast<uint64_t>(r.offset), r.n, *out[i]); !s) return s;
    }
  }
  return Status::ok();
}

// Where the next batch of the log (of `salt`) goes: the end this process
// knew, when nothing was written there since (a writer leaves zeros after
// its batch's slot), else found by a walk from there (or from the first
// batch). `settled`: false when the last batch's writer died before it
// marked it applied. `read_next`: the bytes at that end, read already.
Status Journal::locate_end(uint32_t salt, bool* settled, const std::string* read_next) {
  *settled = true;
  uint64_t from = redo::kFirstBatch;
  if (log_end_ != 0 && log_salt_ == salt) {
    std::string next;
    if (read_next != nullptr) {
      next = *read_next;
    } else if (Status s = read_some_raw(jfd_, log_end_, redo::kGuard, next); !s) {
      return s;
    }
    if (next.find_first_not_of('\0') == std::string::npos) {
      end_checked_ = true;
      return Status::ok();
    }
    from = log_end_;
  }
  log_end_ = 0;
  end_checked_ = false;
  // A batch this process did not write, or one it left unsettled.
  round_own_ = false;
  redo::Walk w;
  if (Status s = redo::walk(jfd_, salt, from, &w); !s) return s;
  *settled = w.settled;
  if (!w.settled) return Status::ok();
  log_salt_ = salt;
  log_end_ = w.end;
  end_checked_ = true;
  return Status::ok();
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
      out += record(kSum, salt_, 'B', f.number, 0, o.at + done, o.bytes.substr(done, kBlock));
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
    std::string& last = f.written[{sp.offset, sp.length}];
    if (last == payload) continue;
    last = payload;
    out += record(kSum, salt_, 'W', f.number, 0, sp.offset, payload);
  }
  return Status::ok();
}

Journal::File* Journal::index_file() {
  for (auto& x : files_) {
    if (x.is_index) return &x;
  }
  return nullptr;
}

bool Journal::mark_pending() const { return set_mark_ && !marked_ && !g_synced; }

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
    (void)env().truncate(jfd_, 0);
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
  Status s = roll_back_journal(path_);
  release_kept_locks();
  set_active(false);
  return s;
}

// ------------------------------------------------------- synced: redo log

Journal::File* Journal::find(int fd) {
  for (auto& x : files_) {
    if (x.fd == fd) return &x;
  }
  return nullptr;
}

Status Journal::touch(File& f) {
  if (f.pending_on) return Status::ok();
  uint64_t size = 0;
  if (!(f.known_size && f.known_size(&size))) {
    auto now = file_size_raw(f.fd);
    if (!now.is_ok()) return now.status();
    size = now.value();
  }
  f.pending = PendingFile();
  f.pending.name = f.name;
  f.pending.is_index = f.is_index;
  f.pending.base = f.pending.size = size;
  f.pending_on = true;
  return Status::ok();
}

Status Journal::write(int fd, uint64_t offset, const void* data, size_t length, bool* absorbed) {
  *absorbed = false;
  if (!active_) return Status::ok();
  File* f = find(fd);
  if (f == nullptr) return Status::ok();
  if (!redo_) return before_writes(fd, {JournalSpan{offset, length, data}});
  if (Status s = touch(*f); !s) return s;
  *absorbed = true;
  return f->pending.write(offset, static_cast<const char*>(data), length);
}

Status Journal::wrote_through(int fd, uint64_t offset, const void* data, size_t length) {
  File* f = redo() ? find(fd) : nullptr;
  if (f == nullptr || !f->pending_on) return Status::ok();
  return f->pending.write(offset, static_cast<const char*>(data), length);
}

Status Journal::read(int fd, uint64_t offset, void* out, size_t length, size_t* got, bool* handled) {
  *handled = false;
  File* f = redo() ? find(fd) : nullptr;
  if (f == nullptr || !f->pending_on) return Status::ok();
  *handled = true;
  return f->pending.read(fd, offset, static_cast<char*>(out), length, got);
}

bool Journal::size(int fd, uint64_t* out) {
  File* f = redo() ? find(fd) : nullptr;
  if (f == nullptr || !f->pending_on) return false;
  if (f->pending.cut != PendingFile::kNoCut) {
    *out = f->pending.size;
    return true;
  }
  // Another program may have made the file longer meanwhile.
  auto now = file_size_raw(fd);
  if (!now.is_ok()) return false;  // the caller asks the file system, and hears its error
  *out = f->pending.length(now.value());
  return true;
}

Status Journal::truncate(int fd, uint64_t length, bool* absorbed) {
  *absorbed = false;
  File* f = redo() ? find(fd) : nullptr;
  if (f == nullptr) return Status::ok();
  if (Status s = touch(*f); !s) return s;
  f->pending.truncate(length);
  *absorbed = true;
  return Status::ok();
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

void Journal::finish_redo() {
  for (auto& f : files_) {
    f.pending_on = false;
    f.pending = PendingFile();
  }
  release_kept_locks();
}

// The files a synced commit changed, the index first: its change counter
// moves before any record of the commit reaches the table (readers
// without the lock check it after). Every batch keeps the index's mark of
// a live log (a batch may carry the index's first block as the commit
// found it or wrote it whole).
std::vector<Journal::File*> Journal::changed_files() {
  std::vector<File*> order;
  for (auto& f : files_) {
    if (f.pending_on) order.push_back(&f);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const File* a, const File* b) { return a->is_index && !b->is_index; });
  for (File* f : order) {
    if (!f->is_index) continue;
    auto b0 = f->pending.extents.begin();
    if (b0 != f->pending.extents.end() && b0->first <= cdx::kCommitMarkAt &&
        b0->first + b0->second.size() > cdx::kCommitMarkAt) {
      b0->second[cdx::kCommitMarkAt - b0->first] = static_cast<char>(cdx::kRedoMark);
    }
  }
  return order;
}

Status Journal::batch_of(const Place& p, const std::vector<File*>& order, const std::string& prefix,
                         std::string* out) {
  std::vector<const PendingFile*> changed;
  for (File* f : order) {
    // What the commit's bytes go over, as the files hold it now under the
    // commit's locks: should its writer die before the batch is marked
    // applied, the recovery tells by it what another program wrote since.
    if (Status s = f->pending.read_old(f->fd); !s) return s;
    changed.push_back(&f->pending);
  }
  *out = redo::batch(p.salt, changed, prefix);
  return Status::ok();
}

// Where the next batch goes: the log's end, or the start of a new round
// (its index marked first).
Status Journal::place_batch(Place* p) {
  bool created = false;
  if (Status s = open_file(&created); !s) return s;
  if (created) {
    if (Status s = sync_dir(dir_); !s) return s;
  }
  std::string head;
  if (!seen_head_.empty()) {
    head = std::move(seen_head_);
    seen_head_.clear();
  } else if (Status s = read_some_raw(jfd_, 0, redo::kHeadBytes, head); !s) {
    return s;
  }
  redo::Head h = redo::parse_head(head);
  p->salt = h.salt;
  p->at = redo::kFirstBatch;
  p->start.clear();
  if (!h.valid) {
    // The log starts (over): the header is synced with the first batch.
    // Zeros, or the header a finished rollback commit left: its mark is
    // clear (the lock's recovery looked), so it holds nothing to undo.
    if (head.substr(0, kHeaderSize).find_first_not_of('\0') != std::string::npos &&
        !rollback_header(head)) {
      return Status::corruption(path_ + ": the journal is not empty at the start of a commit");
    }
    p->salt = new_salt();
    p->start = redo::header(p->salt);
    round_own_ = true;
    round_files_.clear();
    round_members_.clear();
    // The index says that a log is live before any batch of it is durable,
    // so that a process after a power cut looks at the log.
    return mark_redo();
  }
  bool settled = h.same_boot && h.current();
  if (settled && !(end_checked_ && log_salt_ == p->salt && log_end_ != 0)) {
    if (Status s = locate_end(p->salt, &settled); !s) return s;
  }
  // Recovery settles the log before a commit begins (at the lock).
  if (!settled) return Status::corruption(path_ + ": the log of synced commits was not recovered");
  p->at = log_end_;
  return Status::ok();
}

// The batch, its slot and the zeros after it (nothing before the batch is
// written, so the sync writes the batch alone), synced: durable. `slot`
// gets where its 'A' record goes.
Status Journal::write_batch(const Place& p, std::string batch, uint64_t* slot) {
  *slot = p.at + batch.size();
  batch.resize(batch.size() + redo::kSlot + redo::kGuard, '\0');
  log_end_ = 0;
  end_checked_ = false;
  Status s;
  if (!p.start.empty()) {
    // A new round: header and the first batch in one write.
    std::string start = p.start;
    start.resize(redo::kFirstBatch, '\0');
    start += batch;
    s = write_all_raw(jfd_, 0, start.data(), start.size());
  } else {
    s = write_all_raw(jfd_, p.at, batch.data(), batch.size());
  }
  if (s) s = sync_fd(jfd_, path_);
  if (!s) void_batch(p);
  return s;
}

// Not durable, or of a commit across tables that did not reach its point:
// not to be replayed. The batch's first record says so (and it is where
// the next batch goes, once that is written).
void Journal::void_batch(const Place& p) {
  log_end_ = 0;
  end_checked_ = false;
  if (write_all_raw(jfd_, p.at, std::string(jcodec::kRecordHead, '\0').data(), jcodec::kRecordHead)) {
    log_salt_ = p.salt;
    log_end_ = p.at;
    end_checked_ = true;
  }
}

// The durable batch into the files, then marked applied.
Status Journal::apply_batch(const Place& p, uint64_t slot, const std::vector<File*>& order) {
  for (File* f : order) {
    // Should a write fail here, the batch stays unsettled in the log and
    // the next recovery writes it again: the commit is durable.
    if (Status s = f->pending.apply(f->fd, f->name); !s) return s;
    round_files_[f->name] = f->fd;
  }
  log_salt_ = p.salt;
  log_end_ = slot + redo::kSlot;
  end_checked_ = true;
  std::string a = redo::applied(p.salt, p.at);
  // Left unfilled, the slot only makes the next recovery write this batch
  // again while it is the last.
  write_all_raw(jfd_, slot, a.data(), a.size()).ignore_error();
  return Status::ok();
}

// Past its length the log is checkpointed; `settled`: the members' logs
// (by their index names) this process settled under the locks it holds.
void Journal::checkpoint_if_long(const std::map<std::string, int>& settled) {
  if (log_end_ <= redo::checkpoint_bytes()) return;
  log_end_ = 0;
  end_checked_ = false;
  const bool own = round_own_;
  round_own_ = false;
  // Every batch of the round is this process's and in the files: the log
  // need not be read back to know which files to sync.
  Status c = own ? redo::checkpoint(jfd_, path_, round_files_, round_members_, settled)
                 : redo::recover(path_, true, nullptr, &settled);
  // The commit is durable and in the files whatever becomes of the
  // checkpoint: the log is emptied only once the files are synced, and
  // the next commit past the mark tries again.
  c.ignore_error();
}

// One batch to the log, one sync: the commit is durable. Then the files.
Status Journal::commit_redo() {
  if (coordinator_ != nullptr) {
    // A member's batch goes with its coordinator's (commit_group_redo()).
    return changed_files().empty()
               ? Status::ok()
               : Status::invalid(path_ + ": a part of a commit across tables ended before its coordinator");
  }
  if (!members_.empty()) return commit_group_redo();
  std::vector<File*> order = changed_files();
  if (order.empty()) return Status::ok();
  Place p;
  if (Status s = place_batch(&p); !s) return s;
  uint64_t slot = 0;
  std::string batch;
  if (Status s = batch_of(p, order, std::string(), &batch); !s) return s;
  if (Status s = write_batch(p, batch, &slot); !s) return s;
  if (Status s = apply_batch(p, slot, order); !s) return s;
  checkpoint_if_long({});
  return Status::ok();
}

// A commit across tables: each member's batch (naming where this one
// goes) written and synced, then this one's: its sync is the commit's
// point. Then every batch goes into its files.
Status Journal::commit_group_redo() {
  struct Written {
    Journal* j = nullptr;
    Place place;
    uint64_t slot = 0;
    std::vector<File*> order;
  };
  Place mine;
  if (Status s = place_batch(&mine); !s) return s;
  redo::Group lead;
  lead.role = redo::Group::kLead;
  lead.id = (uint64_t{new_salt()} << 32) | new_salt();
  const std::string my_name = index_file() != nullptr ? index_file()->name : std::string();
  std::vector<Written> done;
  auto void_members = [&] {
    for (Written& w : done) w.j->void_batch(w.place);
  };
  std::map<std::string, int> settled;
  for (Journal* m : members_) {
    Written w;
    w.j = m;
    w.order = m->changed_files();
    if (w.order.empty()) continue;
    redo::Group g;
    g.role = redo::Group::kMember;
    g.id = lead.id;
    g.lead_salt = mine.salt;
    g.lead_at = mine.at;
    g.names = {my_name};
    Status s = m->place_batch(&w.place);
    std::string batch;
    if (s) s = m->batch_of(w.place, w.order, redo::group_record(w.place.salt, g), &batch);
    if (s) s = m->write_batch(w.place, batch, &w.slot);
    if (!s) {
      void_members();
      return s;
    }
    const std::string name = m->index_file() != nullptr ? m->index_file()->name : std::string();
    lead.names.push_back(name);
    settled[name] = m->jfd_;
    done.push_back(std::move(w));
  }
  std::vector<File*> order = changed_files();
  uint64_t slot = 0;
  std::string batch;
  Status s = batch_of(mine, order, redo::group_record(mine.salt, lead), &batch);
  if (s) s = write_batch(mine, batch, &slot);
  if (!s) {
    void_members();
    return s;
  }
  // The commit's point is passed: it stands. A write into the files that
  // fails leaves its batch unsettled, for the next process to lock the
  // table to write again.
  round_members_.insert(lead.names.begin(), lead.names.end());
  const bool applied = apply_batch(mine, slot, order).is_ok();
  for (Written& w : done) {
    if (w.j->apply_batch(w.place, w.slot, w.order)) w.j->checkpoint_if_long({});
    w.j->finish_redo();
  }
  if (applied) checkpoint_if_long(settled);
  return Status::ok();
}

// The index's mark of a live log (a commit that changed the table alone
// still marks the index).
Status Journal::mark_redo() {
  for (File& f : files_) {
    if (!f.is_index) continue;
    const char m = static_cast<char>(cdx::kRedoMark);
    Status s = write_all_raw(f.fd, cdx::kCommitMarkAt, &m, 1);
    if (s) s = sync_fd(f.fd, f.name);
    return s;
  }
  return Status::ok();
}

namespace {
// An empty log or journal is cut back to its header, so that a table at
// rest costs its own size on disk. A cut that fails leaves a longer file,
// nothing more.
void cut_to(const std::string& path, uint64_t length) {
  int fd = env().open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  (void)env().truncate(fd, static_cast<off_t>(length));
  env().close(fd);
}
}  // namespace

void Journal::close_checkpoint(int index_fd) {
  std::string h;
  int fd = env().open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Status s = read_some_raw(fd, 0, kHeaderSize, h);
  env().close(fd);
  // The header of this process's last rollback commit is zeroed too, so
  // that the file is empty for a build that zeroes it after each commit
  // (and takes nothing else for an empty log).
  const bool finished = jfd_ >= 0 && rollback_header(h);
  if (!s || !(redo::is_redo_header(h) || finished)) return;
  // Another process at work keeps the log for its own checkpoint.
  if (!lock_range(index_fd, lock_offsets::kIndex, 1, LockMode::kExclusive)) return;
  // A close has no one left to tell; the log stays for the next one,
  // empty and cut to its header.
  if (!finished) {
    if (redo::recover(path_, true)) cut_to(path_, redo::kBlock);
  } else {
    // Under the lock, and without the index's mark: no commit needs it.
    std::string mark;
    if (read_some_raw(index_fd, cdx::kCommitMarkAt, 1, mark) && mark.size() == 1 && mark[0] == '\0') {
      int wfd = env().open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (wfd >= 0) {
        if (write_all_raw(wfd, 0, std::string(kHeaderSize, '\0').data(), kHeaderSize)) {
          // Empty, the file needs no more than its header.
          (void)env().truncate(wfd, kHeaderSize);
        }
        env().close(wfd);
      }
    }
  }
  unlock_range(index_fd, lock_offsets::kIndex, 1).ignore_error();
}

Status journal_before_write(int fd, uint64_t offset, const void* data, uint64_t length,
                            bool* absorbed) {
  *absorbed = false;
  Journal* j = owner_of(fd);
  if (j == nullptr || !j->active()) return Status::ok();
  return j->write(fd, offset, data, length, absorbed);
}

Status journal_before_writes(int fd, const std::vector<JournalSpan>& spans) {
  Journal* j = owner_of(fd);
  if (j == nullptr || !j->active()) return Status::ok();
  return j->before_writes(fd, spans);
}

Status journal_read(int fd, uint64_t offset, size_t length, std::string& out, bool* handled) {
  *handled = false;
  Journal* j = redo_owner_of(fd);
  if (j == nullptr) return Status::ok();
  out.resize(length);
  size_t got = 0;
  Status s = j->read(fd, offset, out.data(), length, &got, handled);
  out.resize(*handled ? got : 0);
  return s;
}

bool journal_size(int fd, uint64_t* size) {
  Journal* j = redo_owner_of(fd);
  return j != nullptr && j->size(fd, size);
}

Status journal_truncate(int fd, uint64_t length, bool* absorbed) {
  *absorbed = false;
  Journal* j = redo_owner_of(fd);
  if (j == nullptr) return Status::ok();
  return j->truncate(fd, length, absorbed);
}

bool journal_keep_lock(int fd, uint64_t offset) {
  Journal* j = owner_of(fd);
  return j != nullptr && j->keep_lock(fd, offset);
}

}  // namespace xbase
