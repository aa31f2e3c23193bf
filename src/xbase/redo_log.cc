// The redo log of synced commits: its recovery and its checkpoint (the
// log's bytes are written and read in redo_log_codec.cc).
#include "xbase/redo_log.h"

#include <chrono>
#include <cerrno>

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

namespace redo {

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
