// The compound index file itself: reading and writing its bytes, the index
// lock and the change counter, tag headers and the tag directory, the
// file-level calls (list, drop, flush) and opening or creating a file.
#include "xbase/index/cdx_internal.h"
#include "xbase/commit/dbf_io.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xbase {
namespace cdx_internal {
namespace {

// Tags this code writes record their key type in two bytes of the header
// that FoxPro and Harbour leave unused; other writers' tags get a guess.
using cdx::kTypeMark;
using cdx::kTypeMarkAt;
uint8_t type_letter(KeyType t) {
  switch (t) {
    case KeyType::kNumeric: return 'N';
    case KeyType::kDate: return 'D';
    case KeyType::kLogical: return 'L';
    default: return 'C';
  }
}

}  // namespace

// ---------------------------------------------------------------- file I/O

Status FileImpl::read_at(uint64_t off, void* buf, size_t n) {
  bool handled = false;
  if (journal_ && journal_->redo()) {
    if (Status s = read_pending(off, buf, n, &handled); !s || handled) return s;
  }
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = env().pread(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::system_error(path_ + ": read", errno);
    }
    if (r == 0) return damage(Fault::kIndexCut, path_, "index file ends inside a page");
    done += static_cast<size_t>(r);
  }
  return Status::ok();
}

// A synced commit under way: the pages it wrote are still in its memory.
Status FileImpl::read_pending(uint64_t off, void* buf, size_t n, bool* handled) {
  size_t got = 0;
  Status s = journal_->read(fd_, off, buf, n, &got, handled);
  if (s && *handled && got != n) return damage(Fault::kIndexCut, path_, "index file ends inside a page");
  return s;
}

Status FileImpl::write_at(uint64_t off, const void* buf, size_t n, bool journaled) {
  if (journal_ && journaled) {
    bool absorbed = false;
    Status j = journal_->write(fd_, off, buf, n, &absorbed);
    // (The synced commit writes it at its end, to the size noted here;
    // should that fail, the cache is dropped and the file asked again.)
    if (j && absorbed) note_written(off, buf, n);
    if (!j || absorbed) return j;
  }
  Status s = write_raw(off, buf, n);
  if (!s) return s;
  note_written(off, buf, n);
  if (journal_ && !journaled) return journal_->wrote_through(fd_, off, buf, n);
  return Status::ok();
}

Status FileImpl::write_raw(uint64_t off, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = env().pwrite(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return write_failed(errno);
    }
    done += static_cast<size_t>(r);
  }
  return Status::ok();
}

Status FileImpl::write_failed(int error) {
  // What reached the file is not known: nothing kept of it is trusted.
  images_.clear();
  block0_known_ = false;
  disk_size_known_ = false;
  return Status::system_error(path_ + ": write", error);
}

Status FileImpl::write_batch(Env::Write* writes, size_t count) {
  if (count == 0) return Status::ok();
  if (count == 1) {
    Status s = write_raw(static_cast<uint64_t>(writes[0].offset), writes[0].buf, writes[0].n);
    if (s) note_written(static_cast<uint64_t>(writes[0].offset), writes[0].buf, writes[0].n);
    return s;
  }
  env().pwrite_many(fd_, writes, count);
  for (size_t i = 0; i < count; ++i) {
    const Env::Write& w = writes[i];
    if (w.done < 0) return write_failed(w.error);
    const auto done = static_cast<size_t>(w.done);
    if (done < w.n) {
      Status s = write_raw(static_cast<uint64_t>(w.offset) + done,
                           static_cast<const uint8_t*>(w.buf) + done, w.n - done);
      if (!s) return s;
    }
    note_written(static_cast<uint64_t>(w.offset), w.buf, w.n);
  }
  return Status::ok();
}

// ------------------------------------------------------------- lock, cache

Status FileImpl::acquire(LockMode mode, bool checked_after) {
  if (lock_depth_ > 0) {
    if (mode == LockMode::kExclusive && lock_mode_ == LockMode::kShared) {
      return Status::invalid(path_ + ": index is locked shared; a change needs the exclusive lock");
    }
    if (mode == LockMode::kExclusive && hold_failed_) return hold_undone();
    ++lock_depth_;
    return Status::ok();
  }
  if (mode == LockMode::kExclusive && read_only_) {
    return Status::invalid(path_ + ": index is open read-only");
  }
  overtaken_ = false;
  announced_ = false;
  counter_owed_ = false;
  if (mode == LockMode::kShared && loaded_) {
    // A reader whose cache is as current as the file needs no lock: a
    // writer changes pages under its exclusive lock and bumps the counter
    // last, so an unchanged counter means no change has been completed
    // since the cache was filled.
    uint8_t h[cdx::kHeadBytes];
    if (!checked_after) {
      Status s = read_at(0, h, sizeof h);
      if (!s) return s;
    }
    if (checked_after || cdx::get_le32(h + cdx::kCounterAt) == counter_) {
      lock_depth_ = 1;
      lock_mode_ = mode;
      optimistic_ = true;
      return Status::ok();
    }
  }
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, mode, path_);
  if (!s) return s;
  lock_depth_ = 1;
  lock_mode_ = mode;
  if (journal_) journal_->new_hold();
  s = recover_then_refresh(mode);
  if (s && owed_.owed && can_repair()) s = repair_owed(mode);
  if (!s) {
    lock_depth_ = 0;
    unlock_range(fd_, lock_offsets::kIndex, 1).ignore_error();  // the failure is the news
    return s;
  }
  if (mode == LockMode::kExclusive && journal_) journal_->begin();
  return s;
}

// With the lock granted, a journal still there is a dead writer's: its
// commit is undone before anything is read. A shared holder lets go and
// comes back exclusive for it (and then shared again). The journal is
// looked at only when the index's header carries a mark (cdx_format.h): a
// commit sets it before it writes anything the journal must undo and
// clears it with the write that makes the commit whole; a log of synced
// commits keeps its own mark while it holds batches. `head` gets the
// header's first bytes; `fresh` tells whether they are still the file's
// (nothing was rolled back after they were read).
Status FileImpl::recover(LockMode held, uint8_t* head, bool* fresh, const uint8_t* read) {
  *fresh = false;
  // The head with the repair a recovery noted (cdx_format.h): one read.
  uint8_t full[cdx::kRepairAt + cdx::kRepairBytes];
  Status s;
  if (read != nullptr) {
    std::memcpy(full, read, kMarkedHeadBytes);
    s = read_at(cdx::kRepairAt, full + cdx::kRepairAt, cdx::kRepairBytes);
  } else {
    s = read_at(0, full, sizeof full);
  }
  if (!s) return s;
  std::memcpy(head, full, kMarkedHeadBytes);
  owed_ = repair_note::parse(full + cdx::kRepairAt);
  if (head[cdx::kCommitMarkAt] == 0) {
    *fresh = true;
    return Status::ok();
  }
  s = recover_marked(held, head, fresh);
  if (s && !*fresh) {
    // What the rollback left owed, if anything.
    s = read_at(cdx::kRepairAt, full + cdx::kRepairAt, cdx::kRepairBytes);
    if (s) owed_ = repair_note::parse(full + cdx::kRepairAt);
  }
  return s;
}

// recover() for a head whose mark is set.
Status FileImpl::recover_marked(LockMode held, const uint8_t* head, bool* fresh) {
  Status s;
  bool present = false;
  if (journal_) {
    Result<bool> p = journal_->present(head[cdx::kCommitMarkAt]);
    if (!p) return p.status();
    present = *p;
  } else {
    present = journal_present(journal_path_, head[cdx::kCommitMarkAt], commits_);
  }
  if (!present) {
    *fresh = true;
    return Status::ok();
  }
  if (held == LockMode::kExclusive) return roll_back_journal(journal_path_, commits_);
  // A reader of a file opened read-only takes the exclusive lock on a
  // descriptor of its own that may write (its own shared lock, on the
  // other, let go first).
  int wfd = fd_;
  if (read_only_) {
    wfd = env().open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (wfd < 0) {
      return Status::system_error(path_ + ": a commit of a process that died is to be rolled back: open", errno);
    }
  }
  s = unlock_range(fd_, lock_offsets::kIndex, 1);
  if (s) s = lock_range_wait(wfd, lock_offsets::kIndex, 1, LockMode::kExclusive, path_);
  if (s) {
    s = roll_back_journal(journal_path_, commits_);
    Status u = unlock_range(wfd, lock_offsets::kIndex, 1);
    s = core::first_failure(std::move(s), std::move(u));
  }
  if (wfd != fd_) env().close(wfd);
  Status u = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared, path_);
  return core::first_failure(std::move(s), std::move(u));
}

// How long a recovery gives another station of ours its turn: it holds
// the table's append lock and waits for this index lock (its commit
// follows its append at once).
constexpr std::chrono::milliseconds kRecoveryTurns{5000};

Status FileImpl::recover_then_refresh(LockMode held, const uint8_t* read) {
  uint8_t head[kMarkedHeadBytes];
  bool fresh = false;
  const auto until = std::chrono::steady_clock::now() + kRecoveryTurns;
  Status s = recover(held, head, &fresh, read);
  RetryPause pause;
  while (s.code() == Status::Code::kLocked && std::chrono::steady_clock::now() < until) {
    // The dead writer's commit waits for that station's, which recovers
    // it first itself: the index lock goes to it for a while.
    if (Status u = unlock_range(fd_, lock_offsets::kIndex, 1); !u) return u;
    pause.take();
    if (Status l = lock_range_wait(fd_, lock_offsets::kIndex, 1, held, path_); !l) return l;
    s = recover(held, head, &fresh, nullptr);
  }
  if (s) s = refresh(fresh ? head : nullptr);
  return s;
}

Status FileImpl::hold_undone() const {
  return Status::invalid(path_ + ": a change under this lock failed; every change made under it"
                                 " is undone when it is let go");
}

Status FileImpl::release(bool failed) {
  if (lock_depth_ == 0) return Status::invalid(path_ + ": index unlock without lock");
  if (failed && lock_mode_ == LockMode::kExclusive) {
    hold_failed_ = true;
  }
  if (--lock_depth_ > 0) return Status::ok();
  if (optimistic_) {
    optimistic_ = false;
    return Status::ok();
  }
  Status s;
  const bool undo = hold_failed_ && lock_mode_ == LockMode::kExclusive;
  hold_failed_ = false;
  // Let go after a failure of another holder of this hold: the undo is
  // the news for this one.
  if (undo && !failed) s = hold_undone();
  if (undo) {
    // Nothing of a failed commit is written: its pages go, and whatever
    // already reached the files goes back below.
    changed_ = false;
    loaded_ = false;
    drop_cache();
  } else if (lock_mode_ == LockMode::kExclusive && changed_) {
    s = write_back(true, true);
    changed_ = false;
    if (!s) loaded_ = false;  // reread everything next time
  }
  // A commit that changed the table alone.
  if (!undo && s && mark_set_) s = set_commit_mark(false);
  if (counter_owed_) {
    // Announced, and nothing of the commit reached a file: the counter
    // stays as the file has it (the cache still answers for it).
    counter_owed_ = false;
    --counter_;
  }
  if (journal_ && journal_->active()) {
    if (s && !undo) {
      s = journal_->end();
      if (!s) loaded_ = false;  // the cache holds what did not reach the file
    } else {
      // The files go back to the state before the commit (the failure is
      // the news; an undo that fails too leaves the journal for the next
      // opener, and the mark with it).
      journal_->abort().ignore_error();
      mark_set_ = false;
      loaded_ = false;
    }
  }
  Status u = unlock_range(fd_, lock_offsets::kIndex, 1);
  return core::first_failure(std::move(s), std::move(u));
}

Status FileImpl::write_commit_pages() {
  if (lock_depth_ == 0 || lock_mode_ != LockMode::kExclusive) {
    return Status::invalid(path_ + ": a commit's pages need the exclusive lock");
  }
  if (!changed_) return Status::ok();
  Status s = write_back(true, false);
  if (s) changed_ = false;
  return s;
}

Status FileImpl::end_commit_part() {
  if (lock_depth_ == 0 || lock_mode_ != LockMode::kExclusive) {
    return Status::invalid(path_ + ": a commit's end needs the exclusive lock");
  }
  Status s;
  if (changed_) {
    // The pages, then the header write that clears the mark.
    s = write_back(true, true);
    if (s) changed_ = false;
  }
  if (s && mark_set_) s = set_commit_mark(false);
  if (counter_owed_) {
    // Announced, and nothing of the commit reached this file.
    counter_owed_ = false;
    --counter_;
  }
  if (s && journal_ && journal_->active()) {
    s = journal_->end(lock_depth_ > 1);
    if (!s) loaded_ = false;  // the cache holds what did not reach the file
  }
  return s;
}

Status FileImpl::undo_commit_part() {
  changed_ = false;
  loaded_ = false;
  drop_cache();
  if (counter_owed_) {
    counter_owed_ = false;
    --counter_;
  }
  Status s;
  if (journal_ && journal_->active()) {
    s = journal_->abort();
    mark_set_ = false;
    if (lock_depth_ > 1) journal_->begin();
  }
  return s;
}

// A page missing from the cache of an optimistic reader: take the lock and
// check that the file is still the one the cache holds; if not, the
// running operation stops and locked() runs it again.
Status FileImpl::confirm() {
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared, path_);
  if (!s) return s;
  optimistic_ = false;
  uint8_t h[cdx::kHeadBytes];
  s = read_at(0, h, sizeof h);
  if (!s) return s;
  if (cdx::get_le32(h + cdx::kCounterAt) == counter_) return Status::ok();
  stale_ = true;
  overtaken_ = true;
  return Status::locked(path_ + ": index changed while it was read");
}

// Set only after the journal holds the old image of its block (the
// journal calls this), cleared by the write that ends the commit: a
// process stopped anywhere between leaves a journal that clears it. The
// mark goes out with the change counter, in one write of the header's
// bytes from the counter to the mark (as read under this lock): a counter
// announced for this commit reaches the file there, before the first byte
// the commit writes to the table, its memo or the index.
Status FileImpl::set_commit_mark(bool on) {
  if (!on) {
    uint8_t b = 0;
    // Told to the journal first (journal.h): where the index is lost, that
    // record is what says that the commit wrote all it had to.
    if (journal_) {
      if (Status j = journal_->before_writes(fd_, {JournalSpan{cdx::kCommitMarkAt, 1, &b}}); !j) return j;
    }
    Status s = write_at(cdx::kCommitMarkAt, &b, 1, false);
    if (!s) return s;
    head_[cdx::kCommitMarkAt] = b;
    mark_set_ = false;
    return s;
  }
  const std::string bytes = marked_head();
  Status s = write_at(cdx::kCounterAt, bytes.data(), bytes.size(), false);
  if (!s) return s;
  std::memcpy(head_.data() + cdx::kCounterAt, bytes.data(), bytes.size());
  counter_owed_ = false;
  mark_set_ = true;
  return s;
}

std::string FileImpl::marked_head() const {
  std::array<uint8_t, kMarkedHeadBytes> h = head_;
  cdx::put_le32(h.data() + cdx::kCounterAt, counter_);
  h[cdx::kCommitMarkAt] = cdx::kCommitMark;
  return std::string(reinterpret_cast<const char*>(h.data()) + cdx::kCounterAt, kMarkedHeadBytes - cdx::kCounterAt);
}

Status FileImpl::announce_change() {
  if (lock_depth_ == 0 || lock_mode_ != LockMode::kExclusive) {
    return Status::invalid(path_ + ": a change needs the exclusive lock");
  }
  // Once a hold: nobody can fill a cache at a counter this hold gave the
  // file, so after the first move every reader's cache is behind already
  // (a long hold commits many records).
  if (announced_) return Status::ok();
  if (journal_ && journal_->mark_comes_first()) {
    // The commit's mark is still to be set, and the journal sets it
    // before the first write of the commit to any of its files (the
    // table's and its memo's among them): the counter goes out with it.
    ++counter_;
    counter_owed_ = true;
    announced_ = true;
    return Status::ok();
  }
  uint8_t b[4];
  cdx::put_le32(b, counter_ + 1);
  // A synced commit that covers the table keeps the counter in its batch:
  // nothing reaches the files before the batch is synced, and then the
  // index's first block goes first. Else the counter is written at once,
  // not journaled: a rollback moves the counter past every value it had
  // anyway, and the page images of the commit are saved when its pages
  // are written.
  const bool in_batch = journal_ && journal_->redo() && journal_->covers_table();
  Status s = write_at(cdx::kCounterAt, b, sizeof b, in_batch);
  if (s) {
    ++counter_;
    announced_ = true;
  }
  return s;
}

// Writers hold the lock exclusive from before they write a record until
// the counter has moved past the value they found (announce_change() moves
// it first), so a counter still the cache's after the reads means none of
// them fell inside a commit.
Result<bool> FileImpl::reads_overtaken() {
  if (lock_depth_ == 0) return Status::invalid(path_ + ": index check without lock");
  if (overtaken_) return true;
  if (!optimistic_) return false;
  uint8_t h[cdx::kHeadBytes];
  Status s = read_at(0, h, sizeof h);
  if (!s) return s;
  if (cdx::get_le32(h + cdx::kCounterAt) == counter_) return false;
  s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared, path_);
  if (!s) return s;
  // From here release() lets the byte-range lock go.
  optimistic_ = false;
  s = recover_then_refresh(LockMode::kShared);
  if (!s) return s;
  return true;
}

Status FileImpl::firm_shared(bool settle) {
  const bool nested = lock_depth_ > 0;
  if (nested) {
    Status s = acquire(LockMode::kShared);
    if (!s || !optimistic_) return s;  // the lock is held for real already
  }
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared, path_);
  if (!s) {
    if (nested) release().ignore_error();  // the failure is the news
    return s;
  }
  if (!nested) {
    overtaken_ = false;
    lock_depth_ = 1;
    lock_mode_ = LockMode::kShared;
  }
  optimistic_ = false;
  // As for an optimistic hold: a counter still the cache's means no commit
  // that changed keys or deleted flags was completed or begun since the
  // cache was filled (under the lock, a dead writer's journal rolled back
  // then), so the cache stands.
  uint8_t h[kMarkedHeadBytes];
  s = read_at(0, h, settle ? sizeof h : cdx::kHeadBytes);
  if (s && (!(loaded_ && cdx::get_le32(h + cdx::kCounterAt) == counter_) ||
            (settle && h[cdx::kCommitMarkAt] != 0))) {
    if (nested && loaded_) overtaken_ = true;
    // Where the mark was read, the header read is already the one under this hold.
    s = recover_then_refresh(LockMode::kShared, settle ? h : nullptr);
  }
  if (!s) {
    if (nested) {
      release().ignore_error();  // the failure is the news; the outer hold unlocks
    } else {
      lock_depth_ = 0;
      unlock_range(fd_, lock_offsets::kIndex, 1).ignore_error();  // the failure is the news
    }
  }
  return s;
}

Status FileImpl::settle_commits() {
  // A hold that took the lock looked at the mark when it began.
  if (lock_depth_ > 0 && !optimistic_) return Status::ok();
  uint8_t h[kMarkedHeadBytes];
  Status s = read_at(0, h, sizeof h);
  if (!s || h[cdx::kCommitMarkAt] == 0) return s;
  s = firm_shared(true);
  return s ? release() : s;
}

// ------------------------------------------------------- headers, directory

bool read_tag_texts(const uint8_t* h, TagInfo* info) {
  auto pool_text = [&](int pos, int len, std::string* out) {
    if (pos < 0 || len < 0 || pos + len > static_cast<int>(cdx::kExprPoolSize)) return false;
    std::string_view t(reinterpret_cast<const char*>(h + cdx::kExprPoolAt + pos), len);
    *out = std::string(t.substr(0, t.find('\0')));
    return true;
  };
  int for_pos = cdx::get_le16(h + cdx::kForExprPosAt), for_len = cdx::get_le16(h + cdx::kForExprLengthAt);
  int key_pos = cdx::get_le16(h + cdx::kKeyExprPosAt), key_len = cdx::get_le16(h + cdx::kKeyExprLengthAt);
  // Writers that leave the FOR position zero put the FOR text after the key's.
  if (for_pos == 0 && key_pos == 0 && for_len > 0) for_pos = key_len;
  if (!pool_text(key_pos, key_len, &info->key_expr) || !pool_text(for_pos, for_len, &info->for_expr)) {
    return false;
  }
  info->unique = h[cdx::kOptionsAt] & kOptUnique;
  info->descending = cdx::get_le16(h + cdx::kDescendingAt) != 0;
  info->key_length = cdx::get_le16(h + cdx::kKeyLengthAt);
  return true;
}

std::string tag_name_of(std::string_view key) {
  while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.remove_suffix(1);
  return core::ascii_upper(key);
}

Status FileImpl::read_tag_header(TagImpl& tag, uint32_t off) {
  uint8_t h[kHeaderSize];
  Status s = read_at(off, h, sizeof h);
  if (!s) return s;
  auto bad = [&](Fault fault, const char* what) {
    return damage(fault, path_, "tag header at " + std::to_string(off) + ": " + what, cause_at(off));
  };
  uint32_t root = cdx::get_le32(h + cdx::kRootAt);
  int key_length = cdx::get_le16(h + cdx::kKeyLengthAt);
  if (key_length < 1 || key_length > cdx::kMaxKeyLength) return bad(Fault::kTagKeyLength, "bad key length");
  if (!valid_page(root, file_end_)) return bad(Fault::kTagRoot, "bad root pointer");
  TagInfo info;
  if (!read_tag_texts(h, &info)) return bad(Fault::kTagExpressions, "bad expression pool");
  info.name = tag.info_.name;
  info.type = tag.info_.type;
  tag.info_ = info;
  tag.header_offset_ = off;
  tag.root_ = root;
  tag.header_dirty_ = false;
  tag.recorded_type_.reset();
  if (h[kTypeMarkAt] == kTypeMark) {
    for (KeyType t : {KeyType::kChar, KeyType::kNumeric, KeyType::kDate, KeyType::kLogical}) {
      if (h[cdx::kTypeLetterAt] == type_letter(t)) tag.recorded_type_ = t;
    }
  }
  return Status::ok();
}

Status FileImpl::write_tag_header(const TagImpl& tag, uint8_t options) {
  uint8_t h[kHeaderSize] = {};
  const TagInfo& info = tag.info_;
  cdx::put_le32(h + cdx::kRootAt, tag.root_);
  cdx::put_le32(h + cdx::kCounterAt, tag.directory_ ? counter_ : 0);
  cdx::put_le16(h + cdx::kKeyLengthAt, static_cast<uint16_t>(info.key_length));
  h[cdx::kOptionsAt] = options;
  h[cdx::kSignatureAt] = cdx::kSignature;
  cdx::put_le16(h + cdx::kHeaderLengthAt, kHeaderSize);
  cdx::put_le16(h + cdx::kPageLengthAt, kPageSize);
  cdx::put_le16(h + cdx::kDescendingAt, info.descending ? 1 : 0);
  if (!tag.directory_) {
    h[kTypeMarkAt] = kTypeMark;
    h[cdx::kTypeLetterAt] = type_letter(info.type);
  }
  size_t key_len = info.key_expr.size() + 1, for_len = info.for_expr.size() + 1;
  if (key_len + for_len > cdx::kExprPoolSize) return Status::invalid("index expressions too long");
  std::memcpy(h + cdx::kExprPoolAt, info.key_expr.data(), info.key_expr.size());
  std::memcpy(h + cdx::kExprPoolAt + key_len, info.for_expr.data(), info.for_expr.size());
  cdx::put_le16(h + cdx::kForExprPosAt, static_cast<uint16_t>(key_len));
  cdx::put_le16(h + cdx::kForExprLengthAt, static_cast<uint16_t>(for_len));
  cdx::put_le16(h + cdx::kKeyExprPosAt, 0);
  cdx::put_le16(h + cdx::kKeyExprLengthAt, static_cast<uint16_t>(key_len));
  return write_at(tag.header_offset_, h, sizeof h);
}

Status FileImpl::load_directory() {
  std::vector<std::pair<std::string, uint32_t>> found;
  Result<Pos> p = dir_.first_pos();
  while (p && !p->at_end()) {
    Result<Node*> n = load(dir_, p->leaf);
    if (!n) return n.status();
    found.emplace_back(tag_name_of(n.value()->key(p->idx)), n.value()->recnos[p->idx]);
    if (found.size() > file_end_ / kPageSize) return damage(Fault::kTagListLoops, path_, "tag directory loops");
    p = dir_.step_next(*p);
  }
  if (!p) return p.status();
  for (auto& [name, t] : tags_) t->gone_ = true;
  for (auto& [name, off] : found) {
    auto& slot = tags_[name];
    bool fresh = !slot;
    if (fresh) slot = std::make_unique<TagImpl>(this);
    TagImpl& t = *slot;
    uint32_t old_offset = t.header_offset_;
    int old_length = t.info_.key_length;
    t.info_.name = name;
    if (off % kPageSize != 0 || off < kHeaderSize || off + kHeaderSize > file_end_) {
      core::Cause tag;
      tag.name = name;
      return damage(Fault::kTagHeaderPointer, path_, "tag " + name + ": bad header pointer", std::move(tag));
    }
    Status s = read_tag_header(t, off);
    if (!s) return s;
    t.gone_ = false;
    if (t.type_fixed_) {
      t.apply_type(t.info_.type);
    } else if (t.recorded_type_) {
      t.apply_type(*t.recorded_type_);
    } else if (fresh || old_offset != off || old_length != t.info_.key_length) {
      guess_type(t);
    } else {
      t.apply_type(t.info_.type);
    }
  }
  return Status::ok();
}

// The file does not say what a tag's keys are. Eight-byte keys whose
// leftmost entries decode (with zero trailing bytes) to plain decimal
// numbers are taken for numbers, or dates when they are Julian days.
void FileImpl::guess_type(TagImpl& tag) {
  tag.apply_type(KeyType::kChar);
  if (tag.info_.key_length != 8) return;
  tag.fill_ = '\0';
  bool numeric = false, dates = true;
  uint32_t off = tag.root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node> n = read_node(tag, off);
    if (!n) break;
    if (!n->is_leaf()) {
      off = n->children[0];
      continue;
    }
    numeric = n->size() > 0;
    for (size_t i = 0; i < n->size() && i < 16 && numeric; ++i) {
      double v = keys::decode_number(n->key(i));
      bool round = false;
      for (double scale : {1.0, 100.0, 10000.0}) {
        double x = v * scale;
        if (std::isfinite(x) && std::fabs(x) < 1e15 &&
            std::fabs(x - std::round(x)) <= 1e-7 * std::max(1.0, std::fabs(x))) {
          round = true;
          break;
        }
      }
      numeric = round;
      if (!(v == 0 || (v == std::floor(v) && v >= 1721424 && v <= 5373484))) dates = false;
    }
    break;
  }
  tag.fill_ = ' ';
  if (numeric) tag.apply_type(dates ? KeyType::kDate : KeyType::kNumeric);
}

// ------------------------------------------------------------- file level

Result<std::vector<TagInfo>> FileImpl::tags() {
  std::vector<TagInfo> out;
  Status s = locked(LockMode::kShared, [&] {
    out.clear();
    for (auto& [name, t] : tags_) {
      if (!t->gone_) out.push_back(t->info_);
    }
    return Status::ok();
  });
  if (!s) return s;
  return out;
}

CdxTag* FileImpl::tag(std::string_view name) {
  TagImpl* found = nullptr;
  std::string key = core::ascii_upper(name);
  // A lock that fails answers from the directory as last read (the tag
  // objects live as long as the file): a tag the file has is never
  // reported missing for a failed look at the counter.
  locked(LockMode::kShared, [] { return Status::ok(); }).ignore_error();
  auto it = tags_.find(key);
  if (it != tags_.end() && !it->second->gone_) found = it->second.get();
  return found;
}

Status FileImpl::flush() {
  if (read_only_ || (lock_depth_ > 0 && lock_mode_ == LockMode::kShared)) return Status::ok();
  Status s = locked(LockMode::kExclusive, [&] {
    if (changed_) {
      Status s = write_back(true, true);
      if (!s) return s;  // the next flush or unlock tries again
      changed_ = false;
    }
    return mark_set_ ? set_commit_mark(false) : Status::ok();
  });
  // A long exclusive hold: what is written so far is one commit.
  if (s && lock_depth_ > 0 && journal_ && journal_->active()) {
    s = journal_->end(true);
    if (!s) loaded_ = false;  // the cache holds what did not reach the file
  }
  return s;
}

Result<uint32_t> FileImpl::change_counter() {
  Status s = locked(LockMode::kShared, [] { return Status::ok(); });
  if (!s) return s;
  return counter_;
}

Status FileImpl::do_drop(TagImpl& tag) {
  std::vector<uint32_t> pending{tag.root_};
  size_t visited = 0;
  while (!pending.empty()) {
    uint32_t off = pending.back();
    pending.pop_back();
    if (++visited > file_end_ / kPageSize) return damage(Fault::kTagTreeLoops, path_, "tag tree loops");
    Result<Node> n = read_node(tag, off);
    if (!n) return n.status();
    if (!n->is_leaf()) pending.insert(pending.end(), n->children.begin(), n->children.end());
    Status s = free_page(off);
    if (!s) return s;
  }
  Status s = dir_.do_remove(directory_key(tag.info_.name), tag.header_offset_);
  if (!s) return s;
  for (uint32_t off : {tag.header_offset_ + kPageSize, tag.header_offset_}) {
    s = free_page(off);
    if (!s) return s;
  }
  tag.gone_ = true;
  mark_changed();
  return Status::ok();
}

Status FileImpl::drop_tag(std::string_view name) {
  std::string key = core::ascii_upper(name);
  return locked(LockMode::kExclusive, [&] {
    auto it = tags_.find(key);
    if (it == tags_.end() || it->second->gone_) return Status::not_found("no tag " + key);
    return do_drop(*it->second);
  });
}

Status FileImpl::create_empty(const std::string& path) {
  dir_.info_.key_length = kTagNameLength;
  dir_.apply_type(KeyType::kChar);
  dir_.weights_ = nullptr;
  dir_.header_offset_ = 0;
  dir_.root_ = kHeaderSize;
  Node root;
  root.offset = kHeaderSize;
  root.attr = kAttrRoot | kAttrLeaf;
  root.key_length = kTagNameLength;
  root.fill = ' ';
  uint8_t page[kPageSize];
  cdx::encode_node(root, page);
  Status s = write_tag_header(dir_, kOptDirectory);
  if (!s) return s;
  s = write_at(kHeaderSize, page, kPageSize);
  if (!s) return s;
  drop_cache();
  disk_size_known_ = false;
  if (env().truncate(fd_, kHeaderSize + kPageSize) != 0) {
    return Status::system_error(path + ": truncate", errno);
  }
  return Status::ok();
}

}  // namespace cdx_internal

using cdx_internal::FileImpl;
using core::Result;
using core::Status;

// ------------------------------------------------------------ open, create

Result<std::unique_ptr<CdxFile>> CdxFile::open(const std::string& path, core::CodePage cp, bool read_only,
                                               const CommitOptions& commits, bool unfinished_ok) {
  int fd = env().open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::not_found(path + ": no such index file");
    return Status::system_error(path + ": open", errno);
  }
  auto file = std::make_unique<FileImpl>(path, cp, read_only, fd, commits);
  file->unfinished_ok_ = unfinished_ok;
  Status s = file->locked(LockMode::kShared, [] { return Status::ok(); });
  if (!s) return s;
  return std::unique_ptr<CdxFile>(std::move(file));
}

Result<std::unique_ptr<CdxFile>> CdxFile::create(const std::string& path, core::CodePage cp, bool overwrite,
                                                 const CommitOptions& commits) {
  // 0666 less the umask: the office's group shares the tables.
  int fd = env().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (overwrite ? 0 : O_EXCL), 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Status::exists(path + ": index file exists");
    return Status::system_error(path + ": create", errno);
  }
  auto file = std::make_unique<FileImpl>(path, cp, false, fd, commits);
  Status s = lock_range_wait(fd, lock_offsets::kIndex, 1, LockMode::kExclusive, path);
  // A dead writer's journal is settled before the file is made anew: rolled
  // back later, its old pages would land in the new file. (A file too short
  // for the head carries no mark, and a journal without one is never read.)
  if (s) {
    uint8_t head[cdx_internal::kMarkedHeadBytes];
    bool fresh = false;
    auto size = file_size_raw(fd);
    if (!size.is_ok()) {
      s = size.status().with_message(path + ": " + size.status().message(), path);
    } else if (size.value() >= sizeof head) {
      s = file->recover(LockMode::kExclusive, head, &fresh);
    }
  }
  if (!s) return s;
  // A replaced file keeps counting on from its old counter so that other
  // processes holding it open see the change.
  uint8_t h[cdx::kHeadBytes];
  if (env().pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h)) file->counter_ = cdx::get_le32(h + cdx::kCounterAt);
  ++file->counter_;
  s = file->create_empty(path);
  s = core::first_failure(std::move(s), unlock_range(fd, lock_offsets::kIndex, 1));
  if (!s) return s;
  s = file->locked(LockMode::kShared, [] { return Status::ok(); });
  if (!s) return s;
  return std::unique_ptr<CdxFile>(std::move(file));
}

}  // namespace xbase
