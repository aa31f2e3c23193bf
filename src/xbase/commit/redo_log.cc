// The redo log of synced commits: its recovery and its checkpoint (the
// log's bytes are written and read in redo_log_codec.cc).
#include "xbase/commit/redo_log.h"

#include <chrono>
#include <cerrno>

#include "core/byte_order.h"
#include "xbase/commit/cdx_repair_note.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/format/cdx_format.h"
#include "xbase/io/env.h"
#include "xbase/io/fault.h"
#include "xbase/io/file_lock.h"

namespace xbase {

using core::Status;
using namespace jcodec;

namespace redo {

namespace {

// The log is empty: the index no longer sends lockers to it. Left set
// by a kill before this write, the mark costs them a look at the log.
Status clear_mark(const std::string& log_path) {
  std::string index = log_path.substr(0, log_path.size() - 4);  // less ".JNL"
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::system_error("open " + index, errno);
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
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::system_error("open " + index, errno);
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
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::system_error("open " + index, errno);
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
    if (f.is_index()) {
      for (const auto& [at, bytes] : f.pieces()) pages = pages || at + bytes.size() > cdx::kCommitMarkAt + 1;
    }
    auto fd = fds.find(f.name());
    if (f.is_index() || !is_table_name(f.name()) || fd == fds.end()) continue;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const auto& [at, bytes] : f.pieces()) spans.emplace_back(at, at + bytes.size());
    records = repair_note::records_in(fd->second, spans);
  }
  // No record and no page of it written: nothing to mend (a batch of
  // pages alone, a tag's build, leaves every record owed).
  if (records.empty() && !pages) return Status::ok();
  std::string index = log_path.substr(0, log_path.size() - 4);  // less ".JNL"
  int fd = env().open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : Status::system_error("open " + index, errno);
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
  for (const auto& [at, bytes] : f.pieces()) {
    std::string now;
    if (Status s = read_some_raw(fd, at, bytes.size(), now); !s) return s;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char was = 0;
      const bool had = f.old_byte(at + i, &was);
      // The index's change counter tells nothing of whether the batch
      // went in: the next writer after the death moves it from the value
      // the commit found to the very one the commit wrote.
      const bool counter = f.is_index() && at + i >= cdx::kCounterAt && at + i < cdx::kCounterAt + 4;
      if (i < now.size() && now[i] == bytes[i]) {
        if (!(had && was == bytes[i]) && !counter) found->some_in = true;
      } else if (i < now.size() ? !(had && now[i] == was) : had) {
        found->others = true;
      }
    }
  }
  return Status::ok();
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
  if (fd < 0 && errno == ENOENT) {
    // Its index is gone: its table's part is settled all the same (and
    // its log checkpointed), under the log's own lock.
    CommitOptions commits;
    commits.checkpoint_bytes = checkpoint_bytes;
    return recover_lost_index_journal(index, commits);
  }
  if (fd < 0) return Status::system_error("open " + index, errno);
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
  if (fd < 0 && errno == ENOENT) {
    // The coordinator's index is gone: its table's part is settled all
    // the same, under its log's own lock (journal.h). Not checkpointed:
    // its batch is what tells that the member's part counts.
    int lfd = -1;
    Status s = lock_lost_journal(journal_path_for(index), &lfd);
    if (s && lfd >= 0) {
      const std::map<std::string, int> settled{{member, member_log}};
      s = recover(journal_path_for(index), false, checkpoint_bytes, nullptr, &settled, true);
      if (s.code() == Status::Code::kCorruption) {
        *told = s;
        s = Status::ok();
      }
    }
    if (lfd >= 0) env().close(lfd);  // drops the lock
    return s;
  }
  if (fd < 0) return Status::system_error("open " + index, errno);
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

// One recovery of a log (recover()): the log read whole, each file its
// batches name opened once, and what the steps found on the way. The
// files and the log are closed at the end.
class Recovery {
 public:
  Recovery(const std::string& log_path, uint64_t checkpoint_bytes, bool* replayed, bool index_lost)
      : log_path_(log_path),
        dir_(dir_of(log_path)),
        checkpoint_bytes_(checkpoint_bytes),
        replayed_(replayed),
        lost_index_(index_lost ? base_of(log_path.substr(0, log_path.size() - 4)) : std::string()) {}
  ~Recovery() { close(); }
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  // Opens the log and reads it whole; `there`: false when there is none.
  Status read_log(bool* there);
  // Brings the files up to the log's batches: all of them in another
  // boot, else an unsettled last one.
  Status replay();
  // Whether a batch was written into the files.
  bool wrote() const { return wrote_; }
  // A checkpoint when one is due, or the header of a log that never
  // reached a batch zeroed.
  Status end(bool checkpoint, const std::map<std::string, int>* settled);
  void close();
  // What the recovery reports, `s` what its steps returned.
  Status outcome(Status s) const;

 private:
  // The descriptor of the file `name` of the log's directory, opened once
  // (-1: the log's index, which is gone).
  Status file_fd(const std::string& name, int* fd);
  // Writes a batch's files again.
  Status apply(const std::vector<PendingFile>& files);
  // A member's batch counts once it is marked applied or the coordinator's
  // log holds the commit's batch.
  bool counts(const Batch& b, bool settled) const {
    return b.group.role != Group::kMember || settled || lead_holds(dir_, b.group);
  }
  // Walks the whole batches from `from` on, opening each file they name
  // (a checkpoint syncs it); in another boot applies each that counts
  // again, else keeps the last.
  Status walk_batches(uint64_t from = kFirstBatch);
  // The coordinator's batch of the last batch's commit, whole but not
  // settled, settled first.
  Status let_lead_decide();
  // The unsettled last batch of this boot finished, or dropped.
  Status settle_last();
  // What lies past the whole batches (walk_.tail): a batch the files
  // already hold in part, which a damage to the log keeps from being
  // finished (nor can it be undone), marks the index damaged; any other
  // is blanked, and the log ends there.
  Status look_past_end();
  // Looks at what the files hold under the last batch, holding other
  // programs' appends and allocations out of them.
  Status look_over_last(OthersHeldOut* held_out, Found* found);
  // Drops the last batch, over whose bytes another program wrote.
  Status drop_last(const Found& found);
  // Blanks the last batch's first record: the log ends before it.
  Status blank_last() {
    return write_all_raw(lfd_, walk_.last, std::string(kRecordHead, '\0').data(), kRecordHead);
  }

  const std::string log_path_;
  const std::string dir_;
  const uint64_t checkpoint_bytes_;
  bool* const replayed_;
  // The name of the log's index where it is gone (its pages are left out).
  const std::string lost_index_;
  int lfd_ = -1;
  std::string data_;
  Head head_;
  bool all_ = false;
  bool old_ = false;
  std::map<std::string, int> fds_;
  Walk walk_;
  Batch last_;
  bool wrote_ = false;
  bool torn_ = false;     // a dead writer's commit is in part in the files, and can be neither finished nor undone
  bool damaged_ = false;  // so, of a commit across tables
  bool damaged_log_ = false;  // the files hold part of a batch the log no longer tells whole
  Status told_;           // what the recovery of a commit's coordinator reported
  std::set<std::string> members_;  // of the commits this log led
};

Status Recovery::read_log(bool* there) {
  *there = false;
  lfd_ = env().open(log_path_.c_str(), O_RDWR | O_CLOEXEC);
  if (lfd_ < 0) {
    if (errno == ENOENT) return Status::ok();
    return Status::system_error("open " + log_path_, errno);
  }
  *there = true;
  auto size = file_size_raw(lfd_);
  Status s = size.is_ok() ? read_some_raw(lfd_, 0, size.value(), data_) : size.status();
  head_ = parse_head(data_);
  // Another boot: whatever the files had not synced may be gone, so every
  // batch since the header is applied again. A torn header has no batch
  // that was ever synced (the header is synced with the first): nothing
  // of the log reached the files.
  all_ = head_.valid && !head_.same_boot;
  // A log of the version before is checkpointed: nothing is written to it
  // in its own format, nor appended to it in this one.
  old_ = head_.valid && head_.version != kVersion;
  return s;
}

Status Recovery::file_fd(const std::string& name, int* fd) {
  auto it = fds_.find(name);
  if (it == fds_.end()) {
    std::string path = dir_ + "/" + name;
    int f = env().open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool lost = f < 0 && errno == ENOENT && !lost_index_.empty() && name == lost_index_;
    if (f < 0 && !lost) {
      return errno == ENOENT
                 ? Status::corruption(log_path_ + ": the log of synced commits names a missing file " + path +
                                      "; the index cannot be trusted (xbtool reindex)")
                 : Status::system_error("open " + path, errno);
    }
    it = fds_.emplace(name, f).first;
  }
  *fd = it->second;
  return Status::ok();
}

Status Recovery::apply(const std::vector<PendingFile>& files) {
  for (const auto& f : files) {
    int fd = -1;
    if (Status s = file_fd(f.name(), &fd); !s) return s;
    if (fd < 0) continue;  // the index, gone
    wrote_ = true;
    if (Status s = f.apply(fd, f.name()); !s) return s;
  }
  if (replayed_) *replayed_ = true;
  return Status::ok();
}

Status Recovery::replay() {
  if (!head_.valid) return Status::ok();
  Status s = walk_batches();
  if (s && !old_) s = look_past_end();
  if (!s || all_ || walk_.settled) return s;
  s = let_lead_decide();
  if (s) s = settle_last();
  return s;
}

Status Recovery::walk_batches(uint64_t from) {
  Status s;
  bool short_read = false;
  walk_bytes(head_.sum, data_, 0, from, head_.salt, &walk_, &short_read, [&](uint64_t, Batch& b) {
    for (const auto& f : b.files) {
      int fd = -1;
      if (s = file_fd(f.name(), &fd); !s) return false;
    }
    if (b.group.role == Group::kLead) members_.insert(b.group.names.begin(), b.group.names.end());
    if (all_) {
      if (counts(b, walk_.settled)) s = apply(b.files);
    } else {
      last_ = std::move(b);
    }
    return static_cast<bool>(s);
  });
  return s;
}

Status Recovery::look_past_end() {
  // The log ends where the guard after the last batch's slot (or a batch
  // a recovery blanked) begins.
  if (!walk_.tail) return Status::ok();
  const size_t at = static_cast<size_t>(walk_.end);
  const Remains left = remains(head_.sum, data_, at, head_.salt);
  // Marked applied, in this boot: every byte of it is in the files, and
  // the batches after it are walked as if it read whole.
  if (left.applied && left.next != 0 && !all_) {
    if (Status s = walk_batches(left.next); !s) return s;
    return look_past_end();
  }
  // Nothing of it in the files (its writer died writing it, or before it
  // wrote a byte of it anywhere): the log ends here from now on.
  auto end_here = [&] { return write_all_raw(lfd_, at, std::string(kRecordHead, '\0').data(), kRecordHead); };
  // What the batches wrote, the later over the earlier, with the bytes
  // the first of them found there.
  struct Byte {
    char now;
    bool had;
    char was;
  };
  std::map<std::string, std::map<uint64_t, Byte>> wrote;
  std::set<std::string> indexes;
  for (const Batch& b : left.batches) {
    for (const PendingFile& f : b.files) {
      if (f.is_index()) indexes.insert(f.name());
      std::map<uint64_t, Byte>& bytes = wrote[f.name()];
      for (const auto& [start, piece] : f.pieces()) {
        for (size_t i = 0; i < piece.size(); ++i) {
          const uint64_t off = start + i;
          auto [it, first] = bytes.try_emplace(off, Byte{piece[i], false, 0});
          if (first) it->second.had = f.old_byte(off, &it->second.was);
          it->second.now = piece[i];
        }
      }
    }
  }
  // Only a byte the batches changed, its old one told by their 'O'
  // records, tells: a batch its writer died writing (its 'O' records
  // among what is missing) never reached the files, and shows none. One
  // that is in part is past finishing, and so is one that is in where the
  // log lost some of its records (what they wrote cannot be told).
  bool some_in = false, some_out = left.skipped;
  for (const auto& [name, bytes] : wrote) {
    int fd = -1;
    if (Status s = file_fd(name, &fd); !s) return s;
    if (fd < 0) continue;  // the index, gone
    for (auto it = bytes.begin(); it != bytes.end();) {
      // A run of bytes next to one another, read at once.
      auto end = std::next(it);
      while (end != bytes.end() && end->first == std::prev(end)->first + 1) ++end;
      std::string now;
      if (Status s = read_some_raw(fd, it->first, static_cast<size_t>(std::prev(end)->first - it->first + 1), now); !s) {
        return s;
      }
      for (auto b = it; b != end; ++b) {
        const uint64_t off = b->first;
        // The index's change counter tells nothing (look_over()).
        if (indexes.count(name) && off >= cdx::kCounterAt && off < cdx::kCounterAt + 4) continue;
        const size_t i = static_cast<size_t>(off - it->first);
        if (!b->second.had || b->second.was == b->second.now || i >= now.size()) continue;
        some_in = some_in || now[i] == b->second.now;
        some_out = some_out || now[i] == b->second.was;
      }
      it = end;
    }
  }
  if (!some_in || !some_out) return end_here();
  damaged_log_ = true;
  return mark_damaged(log_path_);
}

Status Recovery::let_lead_decide() {
  bool lead_settled = false;
  if (last_.group.role != Group::kMember || !lead_holds(dir_, last_.group, &lead_settled) || lead_settled) {
    return Status::ok();
  }
  // The coordinator's batch decides: it is settled first, and this part
  // then follows it (finished with it, or dropped with it).
  return settle_lead(dir_, last_.group, base_of(log_path_.substr(0, log_path_.size() - 4)), lfd_, checkpoint_bytes_,
                     &told_);
}

Status Recovery::settle_last() {
  if (!counts(last_, false)) {
    // A member's batch of a commit that never reached its point: never to
    // be applied; the log ends before it.
    return blank_last();
  }
  // Same boot: the last batch's writer died with it written or half
  // applied; it goes into the files now and is marked applied, if nobody
  // wrote over its bytes since.
  Found found;
  OthersHeldOut held_out;  // until the batch is in the files or dropped
  Status s = look_over_last(&held_out, &found);
  if (s && found.others) {
    s = drop_last(found);
  } else if (s) {
    s = apply(last_.files);
  }
  if (s && !old_ && !found.others) {
    std::string a = applied(head_.salt, walk_.last);
    s = write_all_raw(lfd_, walk_.end - kSlot, a.data(), a.size());
  }
  return s;
}

Status Recovery::look_over_last(OthersHeldOut* held_out, Found* found) {
  for (const auto& f : last_.files) {
    int fd = -1;
    if (Status s = file_fd(f.name(), &fd); !s) return s;
    if (fd < 0) continue;  // the index, gone
    if (!f.is_index()) {
      if (Status s = held_out->add(fd, is_table_name(f.name()), f.name()); !s) return s;
    }
    if (!old_) {
      if (Status s = look_over(f, fd, found); !s) return s;
    }
  }
  return Status::ok();
}

Status Recovery::drop_last(const Found& found) {
  // Never to be applied: the log ends before it. Dropped whole only while
  // nothing of the commit is in the files: of a commit across tables, a
  // member's part stands once the coordinator's batch does, and a
  // coordinator's once a member's part is in. A torn commit marks the
  // index damaged before its batch goes: a recovery stopped in between
  // leaves the batch, and the next one finds it torn again, never a log
  // with nothing to tell.
  torn_ = found.some_in || last_.group.role == Group::kMember;
  for (const std::string& name : last_.group.role == Group::kLead ? last_.group.names : std::vector<std::string>()) {
    torn_ = torn_ || member_applied(dir_, name, last_.group.id);
  }
  damaged_ = torn_ && last_.group.role != Group::kNone;
  Status s;
  if (damaged_) {
    s = mark_damaged(log_path_);
  } else if (torn_) {
    s = note_repair(log_path_, last_.files, fds_);
  }
  if (s) s = blank_last();
  if (s) s = sync_fd(lfd_, log_path_);
  return s;
}

Status Recovery::end(bool checkpoint, const std::map<std::string, int>* settled) {
  if (head_.valid && (checkpoint || all_ || old_ || torn_ || damaged_log_)) {
    return redo::checkpoint(lfd_, log_path_, fds_, checkpoint_bytes_, members_,
                            settled != nullptr ? *settled : std::map<std::string, int>());
  }
  if (head_.valid || !is_redo_header(data_)) return Status::ok();
  Status s = write_all_raw(lfd_, 0, std::string(kBlock, '\0').data(), kBlock);
  if (s) s = sync_fd(lfd_, log_path_);
  if (s) s = clear_mark(log_path_);
  return s;
}

void Recovery::close() {
  for (const auto& [name, fd] : fds_) {
    if (fd >= 0) env().close(fd);
  }
  fds_.clear();
  if (lfd_ >= 0) env().close(lfd_);
  lfd_ = -1;
}

Status Recovery::outcome(Status s) const {
  if (s && damaged_log_) {
    s = damage(Fault::kLogDamagedInPart, log_path_,
               "the log of synced commits is damaged where it holds a commit that its table's files hold in part"
               " already; it can be neither finished nor undone, and the index cannot be trusted until it is built"
               " anew (xbtool reindex); check the table's data");
  }
  if (s && damaged_) {
    s = damage(Fault::kCommitCutShort, dir_,
               "a commit across tables cut short could not be finished whole: another program changed the table"
               " since; xbtool check shows the damage, xbtool reindex rebuilds the index");
  }
  return core::first_failure(std::move(s), told_);
}

}  // namespace

Status recover(const std::string& log_path, bool checkpoint, uint64_t checkpoint_bytes, bool* replayed,
               const std::map<std::string, int>* settled, bool index_lost) {
  if (replayed) *replayed = false;
  Recovery r(log_path, checkpoint_bytes, replayed, index_lost);
  bool there = false;
  Status s = r.read_log(&there);
  if (!there) return s;
  if (s) s = r.replay();
  if (s && r.wrote()) s = move_counter(log_path);
  if (s) s = r.end(checkpoint, settled);
  r.close();
  return r.outcome(s);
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
    if (fd < 0) continue;  // an index that is gone
    if (Status s = sync_fd(fd, name); !s) return s;
  }
  if (Status s = write_all_raw(lfd, 0, std::string(kBlock, '\0').data(), kBlock); !s) return s;
  // The log is empty now: what a batch wrote past the checkpoint length
  // (one large commit, a reindex) goes, the length the next round will
  // fill again stays (a log that grows at every commit costs each sync
  // the file's size too). A cut that fails leaves only a longer file.
  if (auto size = file_size(lfd); size.is_ok() && size.value() > checkpoint_bytes) {
    [[maybe_unused]] const bool cut = env().truncate(lfd, static_cast<off_t>(checkpoint_bytes)) == 0;
  }
  if (Status s = sync_fd(lfd, log_path); !s) return s;
  return clear_mark(log_path);
}

}  // namespace redo
}  // namespace xbase
