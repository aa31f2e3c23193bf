// The synced commit (format of the redo log in redo_log_codec.h): its writes
// kept in memory while it runs, then one batch to the log, one sync, and
// the batch into the files; a commit across tables writes its members'
// batches first and its coordinator's last.
#include "xbase/commit/journal.h"

#include <algorithm>
#include <cerrno>

#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/commit/journal_rollback.h"
#include "xbase/commit/journal_salt.h"
#include "xbase/commit/redo_log.h"
#include "xbase/format/cdx_format.h"
#include "xbase/io/env.h"

namespace xbase {

using core::Status;
using jcodec::sync_dir;
using jcodec::sync_fd;

namespace {

// A large commit's batch goes to the log in parts of this many bytes (it
// is never whole in memory).
constexpr size_t kBatchPart = size_t{1} << 20;

}  // namespace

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
      return Status::system_error("read", errno);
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
  // Past the end, a batch cut short (or damaged) is looked at by a
  // recovery before anything goes over it.
  *settled = w.settled && !w.tail;
  if (!*settled) return Status::ok();
  log_salt_ = salt;
  log_end_ = w.end;
  end_checked_ = true;
  return Status::ok();
}

Status Journal::touch(File& f) {
  if (f.pending_on) return Status::ok();
  // The index's length, which nobody else changes while the commit holds
  // its lock; another file's is asked only where a read of the commit
  // goes past what it wrote (PendingFile::read()).
  uint64_t size = 0;
  if (f.is_index && !(f.known_size && f.known_size(&size))) {
    auto now = file_size_raw(f.fd);
    if (!now.is_ok()) return now.status();
    size = now.value();
  }
  f.pending = PendingFile(f.name, f.is_index, size);
  f.pending_on = true;
  return Status::ok();
}


Status Journal::wrote_through(int fd, uint64_t offset, const void* data, size_t length) {
  File* f = redo() ? find(fd) : nullptr;
  if (f == nullptr || !f->pending_on) return Status::ok();
  // The file holds these bytes now.
  const auto* bytes = static_cast<const char*>(data);
  return f->pending.write(offset, bytes, length, [&](uint64_t off, uint64_t n, std::string* out) {
    out->assign(bytes + (off - offset), static_cast<size_t>(n));
    return true;
  });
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
  if (f->pending.cut() != PendingFile::kNoCut) {
    *out = f->pending.size();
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

void Journal::finish_redo() {
  for (auto& f : files_) {
    f.pending_on = false;
    f.pending = PendingFile();
  }
  release_kept_locks();
}

// The files a synced commit changed, in the order they are written: the
// index first (its change counter moves before any record of the commit
// reaches the table; readers without the lock check it after), then the
// memo file, then the table, so that a record never points at a memo
// block not yet written. A writer killed between the two leaves, at
// worst, blocks no record points at: another program (Harbour's DBFCDX,
// which knows nothing of the log) may then build on the files, and the
// commit is left as it stands, so what stands must hold together. Every
// batch keeps the index's mark of a live log (a batch may carry the
// index's first block as the commit found it or wrote it whole).
std::vector<Journal::File*> Journal::changed_files() {
  std::vector<File*> order;
  for (auto& f : files_) {
    if (f.pending_on) order.push_back(&f);
  }
  auto rank = [](const File* f) { return f->is_index ? 0 : f->is_table ? 2 : 1; };
  std::stable_sort(order.begin(), order.end(), [&](const File* a, const File* b) { return rank(a) < rank(b); });
  for (File* f : order) {
    if (f->is_index) f->pending.overwrite(cdx::kCommitMarkAt, static_cast<char>(cdx::kRedoMark));
  }
  return order;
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
    if (head.substr(0, rollback::kHeaderSize).find_first_not_of('\0') != std::string::npos &&
        !rollback::header_ok(head)) {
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
  if (log_end_ <= commits_.checkpoint_bytes) return;
  log_end_ = 0;
  end_checked_ = false;
  const bool own = round_own_;
  round_own_ = false;
  // Every batch of the round is this process's and in the files: the log
  // need not be read back to know which files to sync.
  Status c = own ? redo::checkpoint(jfd_, path_, round_files_, commits_.checkpoint_bytes, round_members_, settled)
                 : redo::recover(path_, true, commits_.checkpoint_bytes, nullptr, &settled);
  // The commit is durable and in the files whatever becomes of the
  // checkpoint: the log is emptied only once the files are synced, and
  // the next commit past the mark tries again.
  c.ignore_error();
}

// The batch of `order`'s changes (after `prefix`) written at `p`, its
// slot and the zeros after it, and synced: durable. `slot` gets where its
// 'A' record goes.
Status Journal::log_batch(const Place& p, const std::vector<File*>& order, const std::string& prefix,
                          uint64_t* slot) {
  std::vector<const PendingFile*> changed;
  for (File* f : order) {
    // What the commit's bytes go over, as the files hold it now under the
    // commit's locks: should its writer die before the batch is marked
    // applied, the recovery tells by it what another program wrote since.
    if (Status s = f->pending.read_old(f->fd); !s) return s;
    changed.push_back(&f->pending);
  }
  log_end_ = 0;
  end_checked_ = false;
  // The batch goes out in parts as it is made (a new round's first one
  // with the header before it, in one call); nothing before the batch is
  // written, so the sync writes the batch alone.
  std::string start = p.start;
  if (!start.empty()) start.resize(redo::kFirstBatch, '\0');
  uint64_t at = p.at;
  const redo::BatchSink write = [&](const std::string& part) {
    Status s;
    if (!start.empty()) {
      Env::Write both[2] = {{start.data(), start.size(), 0, 0, 0},
                            {part.data(), part.size(), static_cast<off_t>(at), 0, 0}};
      s = write_all_many_raw(jfd_, both, 2);
      start.clear();
    } else {
      s = write_all_raw(jfd_, at, part.data(), part.size());
    }
    at += part.size();
    return s;
  };
  uint64_t length = 0;
  Status s = redo::batch(p.salt, changed, prefix, kBatchPart, redo::kSlot + redo::kGuard, write, &length);
  *slot = p.at + length;
  if (s) s = sync_fd(jfd_, path_);
  if (!s) void_batch(p);
  return s;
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
  if (Status s = log_batch(p, order, std::string(), &slot); !s) return s;
  if (Status s = apply_batch(p, slot, order); !s) return s;
  checkpoint_if_long({});
  return Status::ok();
}

// A commit across tables: each member's batch (naming where this one
// goes) written and synced, then this one's: its sync is the commit's
// point. Then every batch goes into its files.
Status Journal::commit_group_redo() {
  Place mine;
  if (Status s = place_batch(&mine); !s) return s;
  redo::Group lead;
  lead.role = redo::Group::kLead;
  lead.id = (uint64_t{new_salt()} << 32) | new_salt();
  std::vector<MemberBatch> logged;
  std::map<std::string, int> settled;
  Status s = log_member_batches(mine, &lead, &logged, &settled);
  std::vector<File*> order = changed_files();
  uint64_t slot = 0;
  if (s) s = log_batch(mine, order, redo::group_record(mine.salt, lead), &slot);
  if (!s) {
    for (MemberBatch& b : logged) b.j->void_batch(b.place);
    return s;
  }
  // The commit's point is passed: it stands. A write into the files that
  // fails leaves its batch unsettled, for the next process to lock the
  // table to write again.
  round_members_.insert(lead.names.begin(), lead.names.end());
  apply_group(mine, slot, order, logged, settled);
  return Status::ok();
}

// Each member's batch that has changes, naming the coordinator's batch at
// `mine`, to its log and synced (in `logged`, its index name in `lead` and
// with its log in `settled`). On failure the batches in `logged` are not
// voided yet.
Status Journal::log_member_batches(const Place& mine, redo::Group* lead, std::vector<MemberBatch>* logged,
                                   std::map<std::string, int>* settled) {
  const std::string my_name = index_file() != nullptr ? index_file()->name : std::string();
  for (Journal* m : members_) {
    MemberBatch b;
    b.j = m;
    b.order = m->changed_files();
    if (b.order.empty()) continue;
    redo::Group g;
    g.role = redo::Group::kMember;
    g.id = lead->id;
    g.lead_salt = mine.salt;
    g.lead_at = mine.at;
    g.names = {my_name};
    if (Status s = m->place_batch(&b.place); !s) return s;
    if (Status s = m->log_batch(b.place, b.order, redo::group_record(b.place.salt, g), &b.slot); !s) return s;
    const std::string name = m->index_file() != nullptr ? m->index_file()->name : std::string();
    lead->names.push_back(name);
    (*settled)[name] = m->jfd_;
    logged->push_back(std::move(b));
  }
  return Status::ok();
}

// Past the commit's point: this batch and the members' into their files,
// and each log checkpointed once it is long.
void Journal::apply_group(const Place& mine, uint64_t slot, const std::vector<File*>& order,
                          std::vector<MemberBatch>& logged, const std::map<std::string, int>& settled) {
  const bool applied = apply_batch(mine, slot, order).is_ok();
  for (MemberBatch& b : logged) {
    if (b.j->apply_batch(b.place, b.slot, b.order)) b.j->checkpoint_if_long({});
    b.j->finish_redo();
  }
  if (applied) checkpoint_if_long(settled);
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

}  // namespace xbase
