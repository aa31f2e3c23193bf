// What the files of a work area share: its state (WorkArea::Impl), the
// hold on its index locks for a run of calls, and Ops, the operations on
// that state the public calls are made of. Internal to src/xbase: callers
// use work_area.h.
#ifndef XBASE_WORK_AREA_INTERNAL_H_
#define XBASE_WORK_AREA_INTERNAL_H_

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "xbase/area/deleted_set.h"
#include "xbase/area/key_plan.h"
#include "xbase/area/table_paths.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/commit/journal.h"
#include "xbase/table/dbf_file.h"
#include "xbase/table/memo.h"

namespace xbase {

struct WorkArea::Impl {
  struct Order {
    CdxFile* file = nullptr;
    TagInfo info;
    std::optional<Expression> key;
    std::optional<Expression> cond;
    std::function<core::Result<std::string>(WorkArea&)> key_fn;  // temporary index
    bool temp = false;
    // The key computed straight from the record's bytes where its shape
    // allows (KeyPlan): made at the first key after `key` was compiled,
    // again when the key's type or length is no longer the one it was
    // made for.
    std::optional<KeyPlan> plan;
    bool plan_made = false;
    KeyType plan_type = KeyType::kChar;
    int plan_length = 0;
    // The tag, looked up once: a CdxFile keeps its tag objects for its
    // whole life (a tag another station drops answers "dropped").
    CdxTag* tag = nullptr;
    CdxTag* find_tag() {
      if (tag == nullptr && file != nullptr) tag = file->tag(info.name);
      return tag;
    }
  };

  std::unique_ptr<DbfFile> dbf;
  std::unique_ptr<MemoFile> memo;
  std::string memo_path;
  std::unique_ptr<CdxFile> cdx;
  std::unique_ptr<CdxFile> temp_cdx;
  // As opened: the indexes it creates later commit the same way.
  CommitOptions commits;
  // Index locks held from open (or creation) to close: the structural index
  // of an exclusively open table and the temporary index nobody else opens.
  // Nobody else can change them, so no step pays for a lock or a look at
  // the change counter, and changed pages are written at flush and close.
  bool cdx_held = false;
  bool temp_held = false;
  // Inside with_index_write_lock(): the structural index is held exclusive
  // and its commits are published in batches.
  bool commits_held = false;
  // The cursor of the last movement in the controlling order: a skip from
  // the record it stands on goes on from it instead of searching the tree.
  std::unique_ptr<CdxCursor> cursor;
  int cursor_order = 0;
  // A record read while looking for a visible one, for take() to use.
  std::string scratch;
  uint32_t scratch_recno = 0;
  std::string temp_path;
  int temp_prev_order = 0;
  std::string alias;
  std::string path;
  table_paths::PathParts parts;
  core::CodePage cp = core::CodePage::kCp852;
  bool read_only = false;
  Tables* tables = nullptr;

  std::vector<Order> orders;
  int order = 0;

  uint32_t recno = 0;
  bool eof = true;
  bool bof = false;
  bool found = false;
  std::string rec;   // the record as the caller sees it
  std::string orig;  // the record as the indexes hold it
  bool dirty = false;
  // An appended record whose keys are not in the indexes yet: its first
  // commit inserts them (nothing to remove).
  bool keys_pending = false;
  // A commit found the record's old key missing from a tag (Ops::
  // missing_key): the record whose entries the index is to mend, once the
  // commit is undone.
  uint32_t repair_owed = 0;
  // The structural index's cache_drops() when the append began.
  uint64_t append_drops = 0;
  bool use_orig = false;  // key evaluation of the old record
  std::vector<std::optional<std::string>> memo_pending;
  std::string pos_key;  // key of the current record in the controlling order
  std::string settled_pos_key;  // pos_key before a move that may run again
  bool hide_deleted = true;
  // Buffers of key_count(), kept for the next count.
  std::vector<uint32_t> count_recnos;
  std::string count_span;
  std::vector<ReadSpan> count_reads;
  std::vector<std::pair<size_t, size_t>> count_runs;
  DeletedSet deleted_set;
  // Scopes belong to their order (as they do in other xBase run times):
  // switching orders and back finds them again.
  mutable std::map<std::string, std::pair<Value, Value>> scopes;

  std::pair<Value, Value>& scope() const {
    if (order == 0) return scopes[std::string()];
    const Order& o = orders[order - 1];
    return scopes[o.temp ? "\x01" + o.info.name : o.info.name];
  }
};

namespace work_area_internal {

// The states a change passes on its way to the files, in the order a
// commit (Ops::commit_change()) reaches them. Each step asserts the state
// it has reached (Ops::in_state()), and with it the promises work_area.h
// makes: an appended record holds the append lock until its first commit,
// its number and its lock move together, and the commit's writes happen
// under the index lock. Checks of the area's own fields only: nothing
// here reads a file or walks the table.
enum class CommitState {
  kSettled,    // nothing owed: the buffer is the record as the files hold it
  kPending,    // a change (or an appended record) waits for its commit
  kLocked,     // the commit's index lock is held, the keys worked out
  kConfirmed,  // an appended record's number checked against the count
  kWritten,    // record, memo texts and keys written, the lock still held
};

// Another record stands in as the area's old image and number, which
// key_of(o, true) reads (memo texts from the memo file); the area's own
// come back at the end of the scope, whatever happens.
class OldImageStandIn {
 public:
  OldImageStandIn(WorkArea::Impl& m, std::string record, uint32_t recno)
      : m_(m), own_(std::move(record)), own_recno_(m.recno) {
    own_.swap(m_.orig);
    m_.recno = recno;
  }
  ~OldImageStandIn() {
    m_.orig.swap(own_);
    m_.recno = own_recno_;
  }
  OldImageStandIn(const OldImageStandIn&) = delete;
  OldImageStandIn& operator=(const OldImageStandIn&) = delete;
  uint32_t own_recno() const { return own_recno_; }

 private:
  WorkArea::Impl& m_;
  std::string own_;
  uint32_t own_recno_;
};

// Holds an index file's lock for a run of calls: a change leaves one
// consistent state and writes its pages once; a walk looks at the change
// counter once (and reads from the cache while it is current; a change
// another station completes midway shows from the next page read on, the
// cursors finding their place again). A null file is no lock.
class IndexGuard {
 public:
  IndexGuard() = default;
  IndexGuard(CdxFile* file, LockMode mode) { add(file, mode); }
  // A shared hold of one file taken for real from the start: for a walk
  // that reads pages the cache lacks, and would take the lock at the first
  // of them after a look at the counter.
  struct Firm {};
  IndexGuard(CdxFile* file, Firm) {
    if (file == nullptr) return;
    status_ = file->lock_shared_firm();
    if (status_.is_ok()) {
      shared_[count_] = true;
      files_[count_++] = file;
    }
  }
  IndexGuard(const IndexGuard&) = delete;
  IndexGuard& operator=(const IndexGuard&) = delete;
  ~IndexGuard() {
    // An early return of a change gets here: its failure is the news, and
    // what the failed work changed is undone rather than committed
    // half-done. A walk's shared hold just ends.
    while (count_ > 0) {
      --count_;
      (shared_[count_] ? files_[count_]->unlock() : files_[count_]->unlock_failed()).ignore_error();
    }
  }
  // `checked_after`: a shared hold whose holder asks the file's
  // reads_overtaken() after its reads.
  void add(CdxFile* file, LockMode mode, bool checked_after = false) {
    if (file == nullptr || !status_.is_ok()) return;
    for (size_t i = 0; i < count_; ++i) {
      if (files_[i] == file) return;
    }
    if (count_ == files_.size()) {
      status_ = core::Status::invalid("too many index files in one hold");
      return;
    }
    status_ = checked_after ? file->lock_shared_checked_after() : file->lock(mode);
    if (status_.is_ok()) {
      shared_[count_] = mode == LockMode::kShared;
      files_[count_++] = file;
    }
  }
  // Releases now; the first failure of an unlock (the write-back of an
  // exclusive lock) is the result.
  core::Status release() {
    core::Status result = status_;
    while (count_ > 0) {
      auto st = files_[--count_]->unlock();
      result = core::first_failure(std::move(result), std::move(st));
    }
    return result;
  }
  const core::Status& status() const { return status_; }

 private:
  // An area's index files: its structural index and a temporary one (a
  // hold allocates nothing).
  std::array<CdxFile*, 4> files_{};
  std::array<bool, 4> shared_{};
  size_t count_ = 0;
  core::Status status_;
};

// Internal helpers need the Impl; they live in a class so that they can be
// friends of nothing and still reach it through the WorkArea.
class Ops {
 public:
  explicit Ops(WorkArea& wa, WorkArea::Impl& m) : wa_(wa), m_(m) {}

  const DbfHeader& header() const { return m_.dbf->header(); }

  CdxTag* tag(int order) {
    if (order <= 0 || order > static_cast<int>(m_.orders.size())) return nullptr;
    auto& o = m_.orders[order - 1];
    return o.find_tag();
  }
  CdxTag* current_tag() { return tag(m_.order); }

  // The kept cursor of the controlling order (a new one after a change of
  // order); nullptr without a controlling index.
  CdxCursor* kept_cursor();
  void forget_cursor() {
    m_.cursor.reset();
    m_.cursor_order = 0;
  }

  // Takes the index locks an exclusive open may keep until close.
  core::Status hold_indexes();
  CdxFile* current_file() const {
    return m_.order > 0 ? m_.orders[m_.order - 1].file : nullptr;
  }

  bool descending() const {
    return m_.order > 0 && m_.orders[m_.order - 1].info.descending;
  }

  // Compares in the controlling order's direction.
  int cmp_dir(CdxTag* t, std::string_view a, std::string_view b) const {
    int c = t->compare(a, b);
    return descending() ? -c : c;
  }

  // ---- keys

  // Encodes a value as a key of `info` (a prefix when `prefix` and the
  // value is a shorter text).
  core::Result<std::string> encode(const TagInfo& info, const Value& v, bool prefix) const;

  // The key of the record in `rec` (or `orig` when `old`) for an order;
  // nullopt when its FOR condition excludes the record.
  core::Result<std::optional<std::string>> key_of(WorkArea::Impl::Order& o, bool old);
  // The order's key plan, nullptr when its key has no plan.
  const KeyPlan* key_plan(WorkArea::Impl::Order& o);

  // The current record's key in the controlling order, ignoring FOR (a
  // place to skip from).
  std::string position_key();

  // ---- record positioning

  void set_phantom();
  // A hold of the structural index ended in an undo: every commit made
  // under it is gone from the files, so the record is read again (a change
  // still pending goes with it, told to have failed); a record no longer
  // there leaves the area at the end of file.
  core::Status reread_after_undo();

  core::Status go_eof() {
    auto c = m_.dbf->refresh_count();
    if (!c.is_ok()) return c.status();
    set_phantom();
    return core::Status::ok();
  }

  // Reads record `recno` into the buffer. `key` is its key in the
  // controlling order when known.
  core::Status load(uint32_t recno, const std::string* key, bool from_scratch = false);

  // Whether the table holds record `recno`; an entry beyond the count read
  // last may be a record another station appended since.
  bool exists(uint32_t recno) {
    if (recno == 0) return false;
    if (recno <= m_.dbf->record_count()) return true;
    auto c = m_.dbf->refresh_count();
    return c.is_ok() && recno <= c.value();
  }

  // Whether record `recno` is visible (not deleted, or deleted shown).
  core::Result<bool> visible(uint32_t recno);

  // The same, reading the whole record into the scratch buffer (one read:
  // the record is what the caller takes next when it is visible).
  core::Result<bool> visible_record(uint32_t recno);

  // ---- scopes

  std::string scope_key(const Value& v) {
    if (v.is_nil() || m_.order == 0) return std::string();
    auto e = encode(m_.orders[m_.order - 1].info, v, true);
    return e.is_ok() ? e.value() : std::string();
  }
  bool above_top(CdxTag* t, const std::string& top, const std::string& key) {
    return !top.empty() && cmp_dir(t, top, key) > 0;
  }
  bool below_bottom(CdxTag* t, const std::string& bottom, const std::string& key) {
    return !bottom.empty() && cmp_dir(t, bottom, key) < 0;
  }

  // Walks `c` in direction `dir` (+1/-1) from its entry (included) to the
  // first visible entry inside the scopes; false when there is none.
  core::Result<bool> settle(CdxCursor& c, int dir);

  // Loads the record of the cursor's entry (read by settle() already when
  // deleted records are hidden).
  core::Status take(CdxCursor& c) { return load(c.entry().recno, &c.entry().key, true); }

  // A cursor on the current record's entry, or on the nearest one after
  // it when the entry is gone.
  core::Result<CdxCursor*> cursor_here(bool& exact);

  // ---- movement

  // Runs a move through the controlling order. Made while the index cache
  // is current, a move takes no lock and reads the records with none: one
  // may be another station's record rewritten by a commit whose keys are
  // not in the index yet (its old place with its new values). Such a commit
  // moves the index's counter on first; a move that finds it moved after
  // its reads is made again from where it started, under the index lock.
  // (That one look at the counter also tells whether the cache the move
  // ran on was current: none is needed before it.)
  template <typename F>
  auto settled(F&& move) -> decltype(move()) {
    CdxFile* file = current_file();
    IndexGuard guard;
    guard.add(file, LockMode::kShared, true);
    if (!guard.status().is_ok()) return guard.status();
    const uint32_t recno = m_.recno;
    const bool eof = m_.eof, bof = m_.bof, found = m_.found;
    m_.settled_pos_key = m_.pos_key;
    auto result = move();
    if (result.is_ok() && file != nullptr) {
      auto again = file->reads_overtaken();
      if (!again.is_ok()) return again.status();
      if (again.value()) {
        m_.recno = recno;
        m_.eof = eof;
        m_.bof = bof;
        m_.found = found;
        m_.pos_key = m_.settled_pos_key;
        m_.scratch_recno = 0;
        result = move();
      }
    }
    core::Status released = guard.release();
    if (!result.is_ok()) released.ignore_error();  // the move's failure is the news
    else if (!released.is_ok()) return released;
    return result;
  }

  core::Status top();
  core::Status bottom();
  core::Status skip(int64_t n);
  core::Status skip_natural(int64_t n);
  core::Result<bool> seek(const Value& value, SeekMode mode);

  // ---- changes

  struct KeyChange {
    WorkArea::Impl::Order* order;
    std::optional<std::string> old_key;
    std::optional<std::string> new_key;
  };

  // Every order's key change of the current record; a key that cannot be
  // evaluated stops the commit before anything is written. `position` gets
  // the new key of the controlling order when its tag has no FOR condition
  // (the key position_key() would give), else stays empty.
  core::Result<std::vector<KeyChange>> key_changes(std::optional<std::string>& position);
  core::Status apply_keys(const std::vector<KeyChange>& changes);
  // A unique tag names the first record (in record order) holding each
  // key, as a rebuild makes it. When the current record gives `key` up and
  // the tag is left without it, the first other record holding it comes
  // forward.
  core::Status bring_forward(WorkArea::Impl::Order& o, CdxTag* t, const std::string& key);
  // Whether a unique tag's entry of `key` names another record (the
  // current record's own removal then finds none, rightly).
  core::Result<bool> held_by_another(WorkArea::Impl::Order& o, CdxTag* t, const std::string& key);
  // The failure of a commit whose record's old key is not in the tag of
  // `o`: the record's entries are owed a repair (commit()).
  core::Status missing_key(const WorkArea::Impl::Order& o);
  // The first record other than the current one whose key in `o` is `key`
  // (0 when none): the table read in blocks, each record's key evaluated.
  core::Result<uint32_t> first_holder(WorkArea::Impl::Order& o, const std::string& key);

  // The structural index learns the table's keys for its repair (cdx.h,
  // RecordKeys): once the orders are loaded, of a table open to write.
  core::Status give_record_keys();
  // The key of record `recno` as the file holds it in the order of the
  // structural index's tag `tag` (nullopt: its FOR leaves it out, or the
  // table has no such record).
  core::Result<std::optional<std::string>> key_of_record(const std::string& tag, uint32_t recno);

  // The table's record and memo files join the structural index's
  // journal: one commit covers all three.
  void attach_journal() {
    Journal* j = m_.cdx ? m_.cdx->journal() : nullptr;
    if (j == nullptr) return;
    j->attach(m_.dbf->fd(), m_.path, false, true);
    DbfFile* dbf = m_.dbf.get();
    j->set_old_source(dbf->fd(), [dbf](uint64_t off, uint64_t n, std::string* out) {
      return dbf->known_bytes(off, n, out);
    });
    if (m_.memo) j->attach(m_.memo->fd(), m_.memo_path);
  }

  // One commit of the structural index: the record, its memo texts and
  // every tag's keys reach the files together or not at all (an exclusive
  // open's commits run from one flush to the next).
  IndexGuard commit_guard() {
    if (m_.cdx && !m_.read_only) return IndexGuard(m_.cdx.get(), LockMode::kExclusive);
    return IndexGuard();
  }

  // Whether the area's fields agree with commit state `state`; for
  // assert() only (true whenever the promises hold).
  bool in_state(CommitState state) const;

  // Commits the pending change; the first commit of an appended record
  // also ends its append, and one that fails leaves the area at the end
  // of file with nothing appended.
  core::Status commit();
  core::Status commit_change();
  // After a commit across tables was undone: the area forgets what it
  // changed and stands on its record read afresh (at the end of file when
  // the record is gone, as an appended one is).
  void forget_after_undo();
  // Under the commit's index lock: the appended record's number is still
  // the one after the count (renumbered when a recovery moved the count).
  core::Status confirm_append();

  // Other stations read records with no lock while their index cache is
  // current: every shared index file whose keys change moves its counter
  // on before the record is written, so that a record read in the middle
  // of the commit is noticed (settled()).
  core::Status announce(const std::vector<KeyChange>& changes, IndexGuard& whole);
  core::Status write_commit(const std::vector<KeyChange>& changes);
  core::Result<std::string> memo_text(size_t i) const;
  core::Result<Value> value(size_t i) const;

  // Builds every entry of an order from the records, in natural order.
  core::Status build(WorkArea::Impl::Order& o);
  // The same for several orders of one index file, in one pass over the
  // table. The record buffer is left empty (at the end of file).
  core::Status build(const std::vector<WorkArea::Impl::Order*>& orders);
  core::Status compile_order(WorkArea::Impl::Order& o, bool tolerate);
  // Compiles a new order's expressions and gives its key the type and
  // width of the key's value on a blank record (the area is left there).
  core::Status shape_order(WorkArea::Impl::Order& o);

  // Builds `tags` from the records into a fresh index file beside `cdx`,
  // which then replaces `cdx` in one rename (with synced commits the
  // directory is synced after it: the new name survives a power cut
  // before any commit relies on it), and marks the table as having it.
  // The area is an exclusive open without its structural index, and the
  // old file's journal is settled (settle_journal_for_rebuild()). A tag
  // that cannot be built fails the whole, or, given `lost`, is left out
  // and told there. Returns the names of the tags built.
  core::Result<std::vector<std::string>> build_fresh_index(
      const std::string& cdx, const std::vector<TagInfo>& tags, const CommitOptions& commits,
      std::vector<std::pair<std::string, core::Status>>* lost);

  // The type of a tag's keys as its key expression gives them: the file
  // does not record it (tags of other programs get a guess, which an empty
  // numeric tag gets wrong), so the expression says.
  void fix_key_type(WorkArea::Impl::Order& o);
  core::Status load_orders(bool tolerate);

  int temp_order() const {
    for (size_t i = 0; i < m_.orders.size(); ++i) {
      if (m_.orders[i].temp) return static_cast<int>(i) + 1;
    }
    return 0;
  }

 private:
  WorkArea& wa_;
  WorkArea::Impl& m_;
};

}  // namespace work_area_internal

#define OPS work_area_internal::Ops ops(*this, *impl_)

}  // namespace xbase

#endif  // XBASE_WORK_AREA_INTERNAL_H_
