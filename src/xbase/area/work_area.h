// Work areas: one open table with its structural compound index, a record
// pointer, a controlling order, scopes, locks and a record buffer.
//
// The rules every caller may rely on:
// * Deleted records are invisible (unless set_deleted_visible(true)) to
//   go_top, go_bottom, skip, seek, scopes and key counts. go_to() still
//   reaches one by number.
// * Past the last visible record the area stands at end of file: eof() is
//   true, recno() is record_count() + 1 and every field reads blank
//   (character blanks, numeric 0, empty date, false). skip(-1) from there
//   lands on the last visible record.
// * Before the first visible record bof() is true and the area stands on
//   the first visible record (or at end of file when there is none).
// * Setting or clearing a scope does not move the record pointer.
// * Field writes change the record buffer; commit() (also implied by every
//   movement, unlock and close) writes the record and maintains the keys of
//   every tag, FOR conditions included. In shared mode a write needs the
//   record's lock (or the file lock): an unlocked write is refused.
// * In shared mode a record is read afresh from disk whenever the area is
//   positioned on it and when it is locked; the record count is read from
//   the header when it matters (go_bottom, skip past the end, go_to, count).
// * An exclusive open holds its index lock from open to close (nobody else
//   can use the table): index pages changed by commits reach the file at
//   flush(), close(), or when the page cache fills.
// * Memory does not grow with the table: nothing loads a whole table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/status.h"
#include "xbase/expr/expr.h"
#include "xbase/format/dbf.h"
#include "xbase/format/value.h"
#include "xbase/index/cdx.h"

namespace xbase {

class Tables;

struct OpenOptions {
  std::string alias;             // "" = the file's name without extension
  bool exclusive = false;        // exclusive open (zap, creation, generator)
  bool read_only = false;
  // Code page of the texts when the table carries no code page mark.
  core::CodePage code_page = core::CodePage::kCp852;
  bool open_structural_index = true;  // the .cdx of the same name, if any
  // A read-only open reads an index whose mark says it cannot be trusted
  // (a commit cut short) all the same: a check tells what differs.
  bool untrusted_index_ok = false;
  // How its commits reach the disk (synced or not, the redo log's
  // checkpoint length): the office's choice, the same at every station.
  CommitOptions commits;
  // A header that counts records past the end of the file opens all the
  // same, counting the records the file holds whole: an exclusive open
  // that mends it (table_mend.h).
  bool count_past_end_ok = false;
};

struct CreateOptions {
  core::CodePage code_page = core::CodePage::kCp852;  // written as mark byte 29
  bool overwrite = true;  // an existing table (and its index) is replaced
};

// Creates an empty table (and its .fpt memo file when a field is 'M') from
// a structure list. `path` gets ".DBF" when it has no extension; an
// existing structural .cdx of the same name is erased. Character fields up
// to 65535 wide (above 255 the high byte goes to the decimals byte).
core::Status create_table(const std::string& path, const std::vector<FieldDef>& fields,
                          const CreateOptions& options = {});

// Finds an existing file case-insensitively in its directory: "zazidov"
// finds ZAZIDOV.DBF ("dbf" is the default extension). Returns the real path.
core::Result<std::string> find_table_file(const std::string& path,
                                          std::string_view default_ext = ".dbf");

enum class SeekMode {
  kExact,  // found = a key begins with the value; else end of file
  kSoft,   // as exact, but a miss stands on the next greater key (or EOF)
  kLast,   // the last record whose key begins with the value; else EOF
};

// What a caller needs to put a work area back (ZAP_OBSZAR / ODTW_OBSZAR).
struct AreaState {
  class WorkArea* area = nullptr;
  int order = 0;
  uint32_t recno = 0;
  bool eof = false;
};
using AreaStateList = std::vector<AreaState>;

// Progress of a long operation: records done so far; false = stop.
using ProgressFn = std::function<bool(uint64_t done)>;

class WorkArea : public RecordContext {
 public:
  // Opens `path` (found case-insensitively; ".dbf" added when missing) with
  // its structural .cdx when the table says it has one. Shared opens take a
  // shared flock, exclusive opens an exclusive one (refused while anybody
  // else has the table open). The first order controls the area and it
  // stands on the first visible record.
  static core::Result<std::unique_ptr<WorkArea>> open(const std::string& path,
                                                      const OpenOptions& options = {});
  ~WorkArea() override;
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // Commits a pending change, releases every lock, erases a temporary
  // index, closes the files. Also done by the destructor (errors dropped).
  core::Status close();

  const std::string& alias() const;
  const std::string& path() const;  // the .dbf as found
  bool exclusive() const;
  bool read_only() const;

  // ---- structure
  const std::vector<FieldDef>& fields() const;
  int field_count() const;
  // 0-based position of a field (case-insensitive), -1 when absent.
  int field_index(std::string_view name) const;

  // ---- orders (0 = natural record order; 1.. = tags of the structural
  // index in their stored order, then a temporary index)
  int order_count() const;
  int order() const;
  std::string order_name() const;  // "" for natural order
  std::optional<TagInfo> order_info(int order) const;
  // Changing the order keeps the current record. Scopes belong to the
  // order they were set on: switching to another order and back finds them
  // again.
  core::Status set_order(int order);
  core::Status set_order(std::string_view tag_name);

  // ---- movement
  core::Status go_top();
  core::Status go_bottom();
  // Any record number; past the last record the area stands at EOF.
  core::Status go_to(uint32_t recno);
  core::Status skip(int64_t n = 1);
  // Seeks in the controlling order (which must be an index). A character
  // value shorter than the key is a prefix. Result: found or not.
  core::Result<bool> seek(const Value& key, SeekMode mode = SeekMode::kExact);
  // CMXSEEKLAST: the last record whose key begins with `key`; not found
  // leaves the area at EOF.
  core::Result<bool> seek_last(const Value& key) { return seek(key, SeekMode::kLast); }
  bool found() const;
  bool eof() const;
  bool bof() const;
  uint32_t recno() const override;
  // Records in the file (deleted ones included), read from the header.
  core::Result<uint32_t> record_count();
  // Deleted records hidden (the default) or shown.
  void set_deleted_visible(bool visible);

  // ---- scopes (key-prefix bounds of the controlling order; a nil value
  // clears a bound). Each setter returns the bound it replaces.
  core::Result<Value> set_scope_top(const Value& key);
  core::Result<Value> set_scope_bottom(const Value& key);
  void clear_scopes();
  const Value& scope_top() const;
  const Value& scope_bottom() const;
  // Visible records within the scopes of the controlling order (all visible
  // records in natural order). Does not move the record pointer.
  core::Result<uint64_t> key_count();

  // ---- fields of the current record (blank at EOF)
  // A missing field is Status::not_found, an unreadable memo corruption.
  core::Result<Value> get(std::string_view name) const;
  Value get(int index) const;  // nil for a bad index; an unreadable memo ""
  // Typed reads; a missing field or a field of another type gives the
  // blank of the asked type.
  std::string get_char(std::string_view name) const;
  core::Decimal get_decimal(std::string_view name) const;
  core::Date get_date(std::string_view name) const;
  bool get_logical(std::string_view name) const;
  // Writes: character values are padded or cut to the width, numbers
  // rounded half away from zero to the field's decimals (a number that does
  // not fit is refused), memo texts go to the memo file on commit.
  core::Status set(std::string_view name, const Value& value);
  core::Status set(int index, const Value& value);
  core::Status set_char(std::string_view name, std::string_view text);
  core::Status set_decimal(std::string_view name, const core::Decimal& value);
  core::Status set_date(std::string_view name, const core::Date& value);
  core::Status set_logical(std::string_view name, bool value);

  bool deleted() const override;
  core::Status delete_record();  // marks the current record deleted
  core::Status recall();         // clears the mark

  // ---- changes
  // Appends a blank record; it becomes current and locked (shared mode).
  // Two processes appending at once get distinct record numbers.
  // On a shared open with an index the record is written by its first
  // commit (commit(), or the one every movement, unlock, flush and close
  // makes first), together with the count and its keys; until then this
  // station holds the table's append lock and every other appender waits,
  // and is refused (Status::locked) after a second. So the caller sets
  // the new record's fields and commits it before it waits for anything
  // (the user above all); the record lock stays after the commit. A first
  // commit that fails appends nothing: the area stands at end of file and
  // the append lock is let go. record_count() counts the record from its
  // first commit on.
  // The record's number can change at its first commit: when a recovery of
  // another station's dead commit (rolled back, or a durable one written
  // again) moved the table's count since the append, the record takes the
  // number after the count as it is then, and its lock moves with it. So a
  // caller takes recno() after the first commit, never from the append.
  core::Status append_blank();
  // Writes the pending change of the current record and maintains the keys
  // of every order: the old key removed, the new one inserted (FOR
  // conditions decide whether a record has a key at all).
  core::Status commit();
  // Writes buffers to disk (and the index files).
  core::Status flush();
  // Removes every record (exclusive use only); the tags stay, empty.
  core::Status zap();

  // ---- locks (no-ops that succeed in exclusive mode)
  // A record lock adds to the locks the area holds (nothing is released);
  // the current record is read afresh once it is locked.
  core::Status rlock();  // the current record
  core::Status rlock(uint32_t recno);
  core::Status flock();  // the whole table; refused while others hold locks
  // Unlocking commits first; when that commit fails nothing is released
  // (the change it still owes needs the lock) and the failure is returned.
  core::Status unlock(uint32_t recno);
  core::Status unlock_all();
  bool is_locked(uint32_t recno) const;
  bool file_locked() const;

  // ---- index creation
  // Builds (or rebuilds) a tag of the structural .cdx, creating the file
  // and setting the table's structural flag when needed. The key and FOR
  // texts are compiled against this table; the tag becomes the controlling
  // order and the area goes to its top. Needs exclusive use or the file
  // lock.
  core::Status index_on(std::string_view tag, std::string_view key_expr,
                        std::string_view for_expr = "", bool unique = false,
                        bool descending = false);
  // Rebuilds every tag of the structural index from the records (one
  // commit: a kill leaves the old tags whole; in an exclusive open it also
  // ends the commit that began at the last flush).
  core::Status reindex();
  // Rebuilds the structural index of the table at `path` from its records
  // however damaged the index file is, as long as its tag list can be
  // read: the tags are built into a fresh file that then replaces the old
  // one in one rename (the directory synced after it with synced
  // commits), under exclusive use of the table. Whatever the old file's
  // journal holds is settled first (settle_journal_for_rebuild(),
  // journal.h): a dead writer's commit undone or finished, a redo log
  // checkpointed; a journal that still holds a commit it cannot settle
  // stops the rebuild, nothing changed, and a file under its name that is
  // no journal goes with the old index. Returns the number of tags.
  static core::Result<size_t> rebuild_index(const std::string& path,
                                            const OpenOptions& options = {});
  // The same from `tags` (name, key and FOR expressions, unique and
  // descending flags) instead of the old file's list, which is not read:
  // the index may be missing (it is made beside the table, and the table
  // marked as having it) or past reading, as long as the caller knows the
  // table's tags.
  static core::Result<size_t> rebuild_index(const std::string& path, const std::vector<TagInfo>& tags,
                                            const OpenOptions& options = {});
  // The encoded key of the current record in an order (nullopt when the
  // order's FOR condition leaves the record out), and the order's tag for
  // direct inspection (checks and tools; nullptr for a bad order).
  core::Result<std::optional<std::string>> key_of_current(int order);
  CdxTag* order_tag(int order);

  // A temporary character index over the visible records of the current
  // scope, in the controlling order: `key` gives each record's key (cut or
  // padded to key_length); `progress` is called every `step` records (and
  // may stop the build: the index is then dropped). The index lives in
  // `path` (".cdx" added when missing), becomes the controlling order, and
  // is kept up to date by commit. close_temp_index() closes and erases it
  // and gives control back to the order that controlled before, with that
  // order's scopes as they were.
  core::Status create_temp_index(const std::string& path,
                                 const std::function<core::Result<std::string>(WorkArea&)>& key,
                                 int key_length, const ProgressFn& progress = {},
                                 uint64_t step = 1);
  // The same with the key given as an expression text (character valued),
  // compiled against this area and the areas of its registry; the key
  // length is the value's length on a blank record.
  core::Status create_temp_index(const std::string& path, std::string_view key_expr,
                                 const ProgressFn& progress = {}, uint64_t step = 1);
  core::Status close_temp_index();
  bool has_temp_index() const;

  // Runs `walk` inside one shared hold of the structural index, so that the
  // seeks and skips inside it look at the index's change counter once
  // instead of at every step, and records near each other are read in one
  // block (a page of a browse, a read-only pass over an order of a shared
  // table). The hold keeps other stations' commits waiting until it ends:
  // keep it short, and ask nothing of the user inside it. A pending change
  // is committed first; nothing may be written to the table inside it.
  core::Status with_index_read_lock(const std::function<core::Status()>& walk);

  // Runs `run` as batches of commits, for a long run of changes made under
  // the file lock (the way an exclusive open batches them): the structural
  // index stays locked exclusive from one publish_commits() to the next,
  // and the commits of each batch reach the files, and other stations,
  // together, as one commit of the journal (a kill rolls back the batch
  // under way, never part of a record). The last batch ends with `run`.
  // What `run` committed before it failed is kept; its failure is the
  // result. Other stations wait for the index while a batch lasts: nothing
  // inside may wait for the user, and the file lock must stay held
  // throughout. Without the file lock it is refused; on an exclusive open
  // (whose commits run to its flush anyway) `run` simply runs.
  // No program calls it today (the renumbering commits its batches across
  // two tables with commit_together()); it stays as the table layer's batch
  // commit of one table, which its tests exercise.
  core::Status with_index_write_lock(const std::function<core::Status()>& run);
  // Commits the current record; inside with_index_write_lock also ends
  // the batch (published as one commit, the index let go) and starts the
  // next.
  core::Status publish_commits();

  // ---- RecordContext (key and FOR expressions); other aliases are looked
  // up in the registry the area belongs to.
  std::optional<Value> field(std::string_view alias, std::string_view name) const override;
  core::CodePage code_page() const override;
  const RecordContext* alias_context(std::string_view alias) const override;
  std::optional<FieldSize> field_size(std::string_view alias,
                                      std::string_view name) const override;

  // The registry this area was opened through (nullptr when opened alone).
  Tables* tables() const;

  struct Impl;

 private:
  friend class Tables;
  friend class TableMender;  // table_mend.cc
  friend core::Status commit_together(const std::vector<WorkArea*>& areas,
                                      const std::function<core::Status()>& body);
  explicit WorkArea(std::unique_ptr<Impl> impl);
  // rebuild_index from `tags`, or from the old file's list when nullptr.
  static core::Result<size_t> rebuild_index_from(const std::string& path, const std::vector<TagInfo>* tags,
                                                 const OpenOptions& options);
  std::unique_ptr<Impl> impl_;
};

// Runs `body` as ONE commit of the tables of `areas` (an entry of the
// register and the totals of its period, say): every commit of those areas
// made inside `body` (explicit, or implied by a movement) and the changes
// still pending when it returns reach the files together, and a process
// killed at any moment leaves either all of them or none, as the next
// process to open any of the tables finds them. While it runs, the
// structural indexes of the tables are locked exclusive (taken in one fixed
// order, so that two stations never wait for each other), so other
// stations' commits to them wait and reads inside `body` see the state
// under which the commit is made: nothing inside may wait for the user.
// Record locks are taken and kept as usual. When `body` fails, or the
// commit does, nothing of it stays in the files and the failure is the
// result; the areas then stand where `body` left them, their records read
// afresh (a record appended inside is gone).
core::Status commit_together(const std::vector<WorkArea*>& areas,
                             const std::function<core::Status()>& body);

// ZAP_OBSZAR: appends the area's order and record to `list` (caller-owned)
// and sets the area's order to `order` (negative: keep the current order).
core::Status save_area(AreaStateList& list, WorkArea& area, int order = -1);
// ODTW_OBSZAR: restores every area of `list`, the latest entry first, so an
// area recorded twice ends in its earliest recorded state. An empty list
// changes nothing. Scopes are not part of the state.
core::Status restore_areas(const AreaStateList& list);

// Open work areas by alias (case-insensitive), so that `alias->field` in a
// key or FOR expression finds the other table.
class Tables {
 public:
  Tables() = default;
  ~Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // Opens a table into a new area; an alias already in use is refused.
  core::Result<WorkArea*> open(const std::string& path, const OpenOptions& options = {});
  WorkArea* find(std::string_view alias) const;
  core::Status close(std::string_view alias);
  core::Status close_all();
  std::vector<WorkArea*> areas() const;

 private:
  std::vector<std::unique_ptr<WorkArea>> areas_;
};

}  // namespace xbase
