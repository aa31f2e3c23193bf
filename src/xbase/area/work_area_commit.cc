// Writing a work area's changes: the index entries a changed record
// moves, the commit under the index locks and journal, appending a blank
// record, flushing and emptying the table.
#include "xbase/area/work_area_internal.h"

#include <algorithm>
#include <cassert>

namespace xbase {
namespace work_area_internal {

core::Result<std::vector<Ops::KeyChange>> Ops::key_changes(std::optional<std::string>& position) {
  std::vector<KeyChange> changes;
  position.reset();
  for (size_t i = 0; i < m_.orders.size(); ++i) {
    auto& o = m_.orders[i];
    // Keys of a record whose keys wait to be made have no old ones.
    auto old_key = m_.keys_pending ? core::Result<std::optional<std::string>>(std::nullopt) : key_of(o, true);
    if (!old_key.is_ok()) return old_key.status();
    auto new_key = key_of(o, false);
    if (!new_key.is_ok()) return new_key.status();
    if (static_cast<int>(i) + 1 == m_.order && !o.cond && new_key.value()) {
      position = *new_key.value();
    }
    if (old_key.value() == new_key.value()) continue;
    changes.push_back({&o, std::move(old_key.value()), std::move(new_key.value())});
  }
  return changes;
}

core::Status Ops::apply_keys(const std::vector<KeyChange>& changes) {
  if (changes.empty()) return core::Status::ok();
  IndexGuard guard;
  for (const auto& c : changes) guard.add(c.order->file, LockMode::kExclusive);
  if (!guard.status().is_ok()) return guard.status();
  for (const auto& c : changes) {
    CdxTag* t = c.order->find_tag();
    if (t == nullptr) return core::Status::corruption("tag " + c.order->info.name + " vanished");
    if (c.old_key) {
      auto st = t->remove(*c.old_key, m_.recno);
      if (st.code() == core::Status::Code::kNotFound && !c.order->temp) {
        auto held = held_by_another(*c.order, t, *c.old_key);
        if (!held.is_ok()) return held.status();
        if (!held.value()) return missing_key(*c.order);
      } else if (!st.is_ok()) {
        return st;
      }
      if (c.order->info.unique && !c.order->temp) {
        if (auto bf = bring_forward(*c.order, t, *c.old_key); !bf.is_ok()) return bf;
      }
    }
    if (c.new_key) {
      auto st = t->insert(*c.new_key, m_.recno);
      if (!st.is_ok() && st.code() != core::Status::Code::kExists) return st;
    }
  }
  return guard.release();
}

core::Result<bool> Ops::held_by_another(WorkArea::Impl::Order& o, CdxTag* t, const std::string& key) {
  if (!o.info.unique) return false;
  auto c = t->cursor();
  if (auto st = c->seek(key); !st.is_ok()) return st;
  return c->valid() && c->entry().key == key && c->entry().recno != m_.recno;
}

core::Status Ops::missing_key(const WorkArea::Impl::Order& o) {
  // Another program wrote the record and died before its keys (or wrote
  // them elsewhere): the entry the record's old values call for is not
  // there. Passed over, the stale entry would stay for good.
  m_.repair_owed = m_.recno;
  return core::Status::corruption(m_.alias + ": tag " + o.info.name + " of the index holds no entry of record " +
                                  std::to_string(m_.recno) +
                                  " for the values it had (another program left its keys unfinished); nothing"
                                  " of the change is written, and the index is mended: try again");
}

core::Status Ops::bring_forward(WorkArea::Impl::Order& o, CdxTag* t, const std::string& key) {
  auto c = t->cursor();
  if (auto st = c->seek(key); !st.is_ok()) return st;
  if (c->valid() && c->entry().key == key) return core::Status::ok();  // another holder named
  auto next = first_holder(o, key);
  if (!next.is_ok()) return next.status();
  if (next.value() == 0) return core::Status::ok();
  auto st = t->insert(key, next.value());
  if (!st.is_ok() && st.code() != core::Status::Code::kExists) return st;
  return core::Status::ok();
}

core::Result<uint32_t> Ops::first_holder(WorkArea::Impl::Order& o, const std::string& key) {
  auto count = m_.dbf->refresh_count();
  if (!count.is_ok()) return count.status();
  const DbfHeader& h = header();
  const uint64_t length = h.record_length;
  constexpr uint64_t kBatch = 256;  // records a read
  // Each candidate stands in as the old image of the record in turn.
  OldImageStandIn keep(m_, std::string(), m_.recno);
  std::string block;
  for (uint64_t first = 1; first <= count.value(); first += kBatch) {
    const uint64_t n = std::min<uint64_t>(kBatch, count.value() - first + 1);
    if (auto st = m_.dbf->read_at(h.header_length + (first - 1) * length, n * length, block);
        !st.is_ok()) {
      return st;
    }
    for (uint64_t i = 0; i < n; ++i) {
      const auto r = static_cast<uint32_t>(first + i);
      if (r == keep.own_recno()) continue;
      m_.orig.assign(block, i * length, length);
      m_.recno = r;
      auto k = key_of(o, true);
      if (!k.is_ok()) return k.status();
      if (k.value() && *k.value() == key) return r;
    }
  }
  return 0u;
}

bool Ops::in_state(CommitState state) const {
  const DbfFile& dbf = *m_.dbf;
  const uint32_t appending = dbf.appending();
  // In every state: keys are owed only with a change, a repair only while
  // a failed commit unwinds, and an exclusive open holds its index.
  if (m_.keys_pending && !m_.dirty) return false;
  if (m_.repair_owed != 0) return false;
  if (m_.cdx_held && !m_.read_only && !m_.cdx->held_exclusive()) return false;
  // An append begun is the current record's, locked, its keys owed; this
  // station holds the append lock itself until the record is written.
  if (appending != 0) {
    if (appending != m_.recno || m_.eof || !m_.keys_pending || !dbf.may_write(m_.recno)) return false;
    if (state != CommitState::kWritten && !dbf.append_locked()) return false;
  }
  const bool commit_locked = !m_.cdx || m_.read_only || m_.cdx->held_exclusive();
  switch (state) {
    case CommitState::kSettled:
      return !m_.dirty && appending == 0;
    case CommitState::kPending:
      return m_.dirty && !m_.eof;
    case CommitState::kLocked:
      return m_.dirty && !m_.eof && commit_locked;
    case CommitState::kConfirmed:
      // The number is the one after the count as it stands now: moved
      // with a recovery, the record's lock with it.
      return m_.dirty && commit_locked && (appending == 0 || m_.recno == dbf.record_count() + 1);
    case CommitState::kWritten:
      // The record counted and every memo text in its block.
      return commit_locked && m_.recno <= dbf.record_count() &&
             std::none_of(m_.memo_pending.begin(), m_.memo_pending.end(),
                          [](const auto& t) { return t.has_value(); });
  }
  return false;
}

core::Status Ops::commit() {
  core::Status st = commit_change();
  if (m_.repair_owed != 0) {
    // The commit is undone whole by now; the index mends the record's
    // entries from what the table holds.
    const uint32_t recno = m_.repair_owed;
    m_.repair_owed = 0;
    if (auto r = m_.cdx->owe_repair({recno}); !r.is_ok()) {
      st = core::Status::corruption(st.message() + "; the repair failed: " + r.message());
    }
  }
  if (m_.dbf->appending() == 0) return st;
  if (st.is_ok()) {
    m_.dbf->end_append(true);
    // Appended: the append lock is let go, the record's lock stays.
    assert(in_state(CommitState::kSettled) && m_.dbf->may_write(m_.recno));
    return st;
  }
  // The first commit of an appended record failed: the journal took back
  // whatever reached the files, so nothing was appended. The area goes to
  // the end of file and lets the append lock and the record's lock go. (A
  // count that names the record after all keeps it current, its keys owed,
  // as after any failed commit.)
  auto count = m_.dbf->refresh_count();
  const bool there = count.is_ok() && m_.recno <= count.value();
  m_.dbf->end_append(there);
  if (!there) set_phantom();
  assert(m_.dbf->appending() == 0 && !m_.dbf->append_locked() && (there || m_.eof));
  return st;
}

core::Status Ops::commit_change() {
  if (!m_.dirty || m_.eof) return core::Status::ok();
  if (!m_.dbf->may_write(m_.recno)) {
    return core::Status::locked("record " + std::to_string(m_.recno) + " of " + m_.alias +
                                " is not locked");
  }
  assert(in_state(CommitState::kPending));
  // The keys first (they read pending memo texts from the buffer, the old
  // ones from the memo file as it still is): a key that cannot be
  // evaluated refuses the commit before a memo text is written in place.
  std::optional<std::string> position;
  auto changes = key_changes(position);
  if (!changes.is_ok()) return changes.status();
  // A commit that fails is undone on disk: the buffer keeps the memo
  // texts still to write (writing them is all that changes the buffer).
  const bool memos = std::any_of(m_.memo_pending.begin(), m_.memo_pending.end(),
                                 [](const auto& t) { return t.has_value(); });
  std::string rec_before;
  std::vector<std::optional<std::string>> memo_before;
  if (memos) {
    rec_before = m_.rec;
    memo_before = m_.memo_pending;
  }
  IndexGuard whole = commit_guard();
  if (!whole.status().is_ok()) return whole.status();
  assert(in_state(CommitState::kLocked));
  if (auto st = confirm_append(); !st.is_ok()) return st;
  assert(in_state(CommitState::kConfirmed));
  core::Status st = announce(changes.value(), whole);
  if (st.is_ok()) st = write_commit(changes.value());
  assert(!st.is_ok() || in_state(CommitState::kWritten));
  if (st.is_ok()) st = whole.release();
  if (!st.is_ok()) {
    if (memos) {
      m_.rec = std::move(rec_before);
      m_.memo_pending = std::move(memo_before);
    }
    return st;
  }
  m_.orig = m_.rec;
  m_.dirty = false;
  m_.keys_pending = false;
  m_.pos_key = position ? std::move(*position) : position_key();
  // An appended record's append ends in commit(), which called this.
  assert(m_.dbf->appending() != 0 || in_state(CommitState::kSettled));
  return core::Status::ok();
}

core::Status Ops::confirm_append() {
  if (m_.dbf->appending() == 0 || m_.dbf->appending() != m_.recno || !m_.cdx) return core::Status::ok();
  // The count was read before the index lock: a recovery since (of a
  // station that died in its commit, or whose durable commit did not
  // reach the files) may have moved it. Every recovery moves the index's
  // counter, so while the cache stands the count does too.
  if (m_.cdx->cache_drops() == m_.append_drops) return core::Status::ok();
  auto recno = m_.dbf->renumber_append();
  if (!recno.is_ok()) {
    // Nothing is appended: the number may be another record's by now.
    m_.dbf->end_append(false);
    set_phantom();
    return recno.status();
  }
  m_.recno = recno.value();
  return core::Status::ok();
}

core::Status Ops::announce(const std::vector<KeyChange>& changes, IndexGuard& whole) {
  if (m_.dbf->exclusive()) return core::Status::ok();
  std::vector<CdxFile*> files;
  // A deleted flag that changes moves the structural index's counter as a
  // key does: other stations' counts keep the flags they read while it
  // stands.
  if (m_.cdx && !m_.rec.empty() && !m_.orig.empty() && m_.rec[0] != m_.orig[0]) {
    whole.add(m_.cdx.get(), LockMode::kExclusive);
    if (!whole.status().is_ok()) return whole.status();
    if (auto st = m_.cdx->announce_change(); !st.is_ok()) return st;
    files.push_back(m_.cdx.get());
  }
  for (const auto& c : changes) {
    CdxFile* f = c.order->file;
    if (f == nullptr || c.order->temp) continue;
    if (std::find(files.begin(), files.end(), f) != files.end()) continue;
    whole.add(f, LockMode::kExclusive);
    if (!whole.status().is_ok()) return whole.status();
    if (auto st = f->announce_change(); !st.is_ok()) return st;
    files.push_back(f);
  }
  return core::Status::ok();
}

core::Status Ops::write_commit(const std::vector<KeyChange>& changes) {
  const DbfHeader& h = header();
  for (size_t i = 0; i < m_.memo_pending.size(); ++i) {
    if (!m_.memo_pending[i]) continue;
    if (!m_.memo) return core::Status::invalid("table has no memo file");
    const FieldDef& f = h.fields[i];
    uint32_t old = memo_block(std::string_view(m_.orig).substr(h.offsets[i], f.length));
    auto b = m_.memo->write(old, *m_.memo_pending[i]);
    if (!b.is_ok()) return b.status();
    std::string text = memo_field_text(b.value(), f.length);
    m_.rec.replace(h.offsets[i], f.length, text);
    m_.memo_pending[i].reset();
  }
  if (auto st = m_.dbf->write_record(m_.recno, m_.rec); !st.is_ok()) return st;
  if (m_.rec[0] != m_.orig[0]) m_.deleted_set.clear();
  // Keys that did not all reach the index leave the change pending: the
  // next commit applies them again from the keys the index held before
  // (a removal of a missing entry and an insertion of a present one
  // change nothing), instead of forgetting the keys it still owes.
  return apply_keys(changes);
}

}  // namespace work_area_internal

// ---------------------------------------------------------------- changes

core::Status WorkArea::append_blank() {
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  assert(ops.in_state(work_area_internal::CommitState::kSettled));
  std::string blank = blank_record(impl_->dbf->header());
  // Shared use with an index: nothing is written yet. The record's first
  // commit writes it, the count and its keys as one commit of the
  // journal, so that no crash leaves a record its tags do not hold, and
  // the blank keys are never written only to be replaced. (An exclusive
  // open's appends wait in its write-behind buffer, and its commits run to
  // the next flush; a table without an index has no keys to wait for.)
  const bool deferred = impl_->cdx && !impl_->dbf->exclusive();
  if (deferred) impl_->append_drops = impl_->cdx->cache_drops();
  auto r = deferred ? impl_->dbf->begin_append() : impl_->dbf->append(blank);
  if (!r.is_ok()) return r.status();
  impl_->rec = blank;
  impl_->orig = std::move(blank);
  impl_->recno = r.value();
  impl_->eof = false;
  impl_->bof = false;
  impl_->found = false;
  std::fill(impl_->memo_pending.begin(), impl_->memo_pending.end(), std::nullopt);
  // The keys go in with the first commit (at the latest when the area
  // moves, unlocks or closes). Every movement commits first, and the
  // commit sets the record's place in the controlling order.
  impl_->dirty = true;
  impl_->keys_pending = true;
  impl_->pos_key.clear();
  // Current and locked; a deferred append holds the append lock too.
  assert(ops.in_state(work_area_internal::CommitState::kPending) &&
         impl_->dbf->may_write(impl_->recno) && (impl_->dbf->appending() != 0) == deferred);
  return core::Status::ok();
}

core::Status WorkArea::commit() {
  OPS;
  return ops.commit();
}

core::Status WorkArea::flush() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  if (impl_->read_only) return core::Status::ok();
  if (auto st = impl_->dbf->flush(); !st.is_ok()) return st;
  if (impl_->memo) {
    if (auto st = impl_->memo->flush(); !st.is_ok()) return st;
  }
  if (impl_->cdx) {
    if (auto st = impl_->cdx->flush(); !st.is_ok()) return st;
  }
  return core::Status::ok();
}

core::Status WorkArea::with_index_write_lock(const std::function<core::Status()>& run) {
  CdxFile* file = impl_->cdx.get();
  if (file == nullptr || impl_->read_only || impl_->cdx_held || impl_->commits_held) return run();
  if (!impl_->dbf->file_locked()) {
    return core::Status::invalid(impl_->alias + ": a long hold of the index needs the file lock");
  }
  {
    OPS;
    // A change owed from before is a commit of its own.
    if (auto st = ops.commit(); !st.is_ok()) return st;
  }
  if (auto st = file->lock(LockMode::kExclusive); !st.is_ok()) return st;
  // Ends the hold however `run` leaves (a failure or an exception): what
  // was committed is published, or rolled back whole when that fails.
  struct Hold {
    WorkArea& wa;
    CdxFile* file;
    core::Status end() {
      if (!wa.impl_->commits_held) return core::Status::ok();
      work_area_internal::Ops ops(wa, *wa.impl_);
      core::Status last = ops.commit();
      wa.impl_->commits_held = false;
      core::Status released = file->unlock();
      // The failure is the news; the record follows the files anyway.
      if (!released.is_ok()) ops.reread_after_undo().ignore_error();
      return core::first_failure(std::move(last), std::move(released));
    }
    ~Hold() { end().ignore_error(); }
  } hold{*this, file};
  impl_->commits_held = true;
  core::Status st = run();
  core::Status ended = hold.end();
  return core::first_failure(std::move(st), std::move(ended));
}

core::Status WorkArea::publish_commits() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  if (!impl_->commits_held) return core::Status::ok();
  // The batch ends with the hold: its pages are written, its journal
  // commit ends and the lock is let go, so that other stations read it
  // (and wait no longer than one batch); the next batch takes it again.
  CdxFile* file = impl_->cdx.get();
  core::Status st = file->unlock();
  if (!st.is_ok()) {
    impl_->commits_held = false;
    ops.reread_after_undo().ignore_error();  // the undo is the news
    return st;
  }
  st = file->lock(LockMode::kExclusive);
  if (!st.is_ok()) impl_->commits_held = false;
  return st;
}

core::Status WorkArea::zap() {
  if (!impl_->dbf->exclusive()) return core::Status::invalid("zap needs exclusive use");
  OPS;
  impl_->dirty = false;
  impl_->keys_pending = false;
  if (impl_->temp_cdx) {
    if (auto st = close_temp_index(); !st.is_ok()) return st;
  }
  impl_->deleted_set.clear();
  if (auto st = impl_->dbf->zap(); !st.is_ok()) return st;
  if (impl_->memo) {
    if (auto st = impl_->memo->truncate(); !st.is_ok()) return st;
  }
  for (auto& o : impl_->orders) {
    if (auto st = ops.build(o); !st.is_ok()) return st;
  }
  if (auto st = ops.load_orders(false); !st.is_ok()) return st;
  ops.set_phantom();
  return core::Status::ok();
}

}  // namespace xbase
