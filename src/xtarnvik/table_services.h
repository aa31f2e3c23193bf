// The table services of the base library: table sets, the selected work
// area, saving and restoring table states, scopes, locks that retry for a
// while, record copies, the temporary index of a run and the `_file_error`
// value of table and index creation.
//
// Every routine works on the session's tables (TableSession, kept in the
// BaseContext) and, unless it names an alias or takes an area, on the
// selected work area. A routine that fails on a table shows the failure in
// a message box (KOM3) and answers false: the calling routines return or
// skip without a message of their own.
//
// Table sets: a text of table names joined by "|" ("ZAZIDOV | RYCZAL_S")
// with one access letter per table: "S" shared, "E" exclusive, "R" shared
// and read-only (a missing letter means "S"). Each table opens from the
// session's tables directory under its own name as alias, with its
// structural index, its first order in control and standing on its first
// record. A table that is open already (another set holds it) is shared by
// the sets: it closes when the last set that holds it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xbase/expr/expr.h"
#include "xbase/format/dbf.h"
#include "xbase/format/value.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// How long the lock routines (_REC_LOCK, _FILE_LOCK, _APPE_BLAN) keep trying
// while another station holds a conflicting lock: `attempts` tries in all,
// `pause` between two tries. When the last try is refused the routine shows
// a message (unless `report` is false) and answers false.
struct LockRetry {
  int attempts = 30;
  std::chrono::milliseconds pause{100};
  // Waits between two tries; empty: the thread sleeps for the pause.
  std::function<void(std::chrono::milliseconds)> sleep;
  bool report = true;
};

// The session's open tables.
class TableSession {
 public:
  TableSession() = default;
  TableSession(const TableSession&) = delete;
  TableSession& operator=(const TableSession&) = delete;

  // Host directory the sets open their tables from; empty (the default):
  // the office's tables directory, <config>\DANE\ (paths.h).
  void set_tables_dir(std::string dir) { tables_dir_ = std::move(dir); }
  std::string tables_dir() const;

  // How the tables this session opens commit: the office's choice, given
  // at start (until then, and by default, not synced).
  void set_commits(const xbase::CommitOptions& commits) { commits_ = commits; }
  const xbase::CommitOptions& commits() const { return commits_; }

  // The work areas by alias (case-insensitive).
  xbase::Tables& tables() { return tables_; }
  xbase::WorkArea* find(std::string_view alias) const { return tables_.find(alias); }

  // The selected work area (nullptr: none).
  xbase::WorkArea* selected() const;
  std::string selected_alias() const { return selected_; }
  // Selects the area of `alias` ("" selects none). False (the selection
  // unchanged) when no such area is open.
  bool select(std::string_view alias);

  LockRetry& lock_retry() { return lock_retry_; }

  // The innermost `_file_error` (0 when none was created).
  int file_error() const { return file_errors_.empty() ? 0 : file_errors_.back(); }

  // Opens the tables of a set (names upper case, access letters checked by
  // the caller) and records the set. On failure the tables this call opened
  // are closed again; the result names the table that failed.
  struct SetFailure {
    std::string table;
    core::Status status;
  };
  std::optional<SetFailure> open_set(const std::vector<std::string>& names,
                                     const std::vector<char>& modes, core::CodePage cp);
  // Closes the set opened last whose first table is `first`; false when none.
  // The first failure to close a table (a change it could not write) goes
  // to `closing` when given.
  bool close_set(std::string_view first, core::Status* closing = nullptr);

 private:
  struct OpenSet {
    std::string first;
    std::vector<std::string> aliases;
  };
  int holders(std::string_view alias) const;

  friend class FileErrorScope;
  friend void set_file_error(BaseContext& ctx, int value);
  xbase::Tables tables_;
  std::string tables_dir_;
  xbase::CommitOptions commits_;
  std::string selected_;
  LockRetry lock_retry_;
  std::vector<OpenSet> sets_;
  std::vector<int> file_errors_;
};

// The session's tables, kept in the context.
TableSession& table_session(BaseContext& ctx);
// The selected work area, or nullptr.
xbase::WorkArea* selected_area(BaseContext& ctx);
// Selects a work area by alias ("" = none); false when it is not open.
bool select_area(BaseContext& ctx, std::string_view alias);
// The open work area of `alias`, or nullptr.
xbase::WorkArea* find_area(BaseContext& ctx, std::string_view alias);

// ---------------------------------------------------------------- table sets

// The lines of the message that a table of `dir` could not be opened: the
// cause in Polish, naming the index where the table is there without it,
// and, for a missing index or a damaged table, the office tool's command
// that mends it.
std::vector<std::string> open_failure_lines(const std::string& dir, const std::string& table,
                                            const core::Status& status);

// _OPEN_SET: opens the tables of `set` with the access letters `modes`.
// True when every table is open; the first table of the set is then the
// selected area. False after a message when a name is not a plain table
// name, a letter is unknown, or a table cannot be opened (then the tables
// this call opened are closed again and the selection is unchanged).
bool _OPEN_SET(BaseContext& ctx, std::string_view set, std::string_view modes);
// _CLOSE_SET: closes the set opened last whose first table is `first_name`
// (tables that another open set also holds stay open). Pending changes are
// written and locks released. A selected area that closes leaves no area
// selected. False when no such set is open.
bool _CLOSE_SET(BaseContext& ctx, std::string_view first_name);

// ---------------------------------------------------------------- states

// ZAP_OBSZAR: appends the state (order, record) of the table `alias` ("" =
// the selected area) to the caller's `list` and sets the table's order to
// `order` (negative: kept). The selected area does not change. False after
// a message when there is no such table or the order cannot be set.
bool ZAP_OBSZAR(BaseContext& ctx, xbase::AreaStateList& list, std::string_view alias = "",
                int order = -1);
// ODTW_OBSZAR: puts every table of `list` back into its recorded state, the
// latest entry first (a table recorded twice ends in its earliest state).
// Tables closed since are passed over. An empty list changes nothing.
// Scopes are not part of a state.
bool ODTW_OBSZAR(BaseContext& ctx, const xbase::AreaStateList& list);

// A copy of the field values of a record, in field order.
struct RecordCopy {
  std::string alias;
  std::vector<xbase::Value> values;
};
// READ_REKORD: the field values of the selected area's current record.
RecordCopy READ_REKORD(BaseContext& ctx);
// WRITE_REKORD: writes a copy back into the current record of the selected
// area (which must hold the lock in shared mode). False after a message
// when the copy belongs to another table or a write is refused.
bool WRITE_REKORD(BaseContext& ctx, const RecordCopy& copy);

// ---------------------------------------------------------------- scopes

inline constexpr int kScopeTop = 0;
inline constexpr int kScopeBottom = 1;

// CMXSETSCOPE: sets the top (0) or bottom (1) scope of the controlling
// order to a key prefix and returns the scope it replaces (nil: none), which
// a later call with the same first argument puts back. A nil key clears the
// bound. The record pointer does not move.
xbase::Value CMXSETSCOPE(BaseContext& ctx, int which, const xbase::Value& key);
xbase::Value CMXSETSCOPE(BaseContext& ctx, xbase::WorkArea& area, int which,
                         const xbase::Value& key);
// CMXCLRSCOPE: clears the top (0) or bottom (1) scope; returns the scope
// it removes.
xbase::Value CMXCLRSCOPE(BaseContext& ctx, int which);
xbase::Value CMXCLRSCOPE(BaseContext& ctx, xbase::WorkArea& area, int which);
// CMXKEYCOUNT: visible records of the controlling order within its scopes
// (0 after a message when they cannot be counted: for a progress bar).
uint64_t CMXKEYCOUNT(BaseContext& ctx);
uint64_t CMXKEYCOUNT(BaseContext& ctx, xbase::WorkArea& area);
// The same count, or nullopt when the records cannot be counted (told as
// "Bl`a`d bazy" with the table's name): a table that cannot be counted is
// never to be walked as if it held no records.
std::optional<uint64_t> count_or_tell(BaseContext& ctx, xbase::WorkArea& area);
// CMXSEEKLAST: true with the area on the last record whose key begins with
// `key`; false with the area at end of file.
bool CMXSEEKLAST(BaseContext& ctx, const xbase::Value& key);
bool CMXSEEKLAST(BaseContext& ctx, xbase::WorkArea& area, const xbase::Value& key);

// ---------------------------------------------------------------- locks

// _APPE_BLAN: appends a blank record; true with it current and locked. Its
// number is known only after its first commit (xbase::WorkArea::append_blank).
bool _APPE_BLAN(BaseContext& ctx);
bool _APPE_BLAN(BaseContext& ctx, xbase::WorkArea& area);
// _REC_LOCK: locks the current record (adding to the locks the area holds),
// which is then read afresh. Retries as the session's LockRetry says while
// another station holds it; false when it gives up, at end of file, or on
// an error.
bool _REC_LOCK(BaseContext& ctx);
bool _REC_LOCK(BaseContext& ctx, xbase::WorkArea& area);
// _FILE_LOCK: locks the whole table (refused while other stations hold
// locks on it); retries as _REC_LOCK does.
bool _FILE_LOCK(BaseContext& ctx);
bool _FILE_LOCK(BaseContext& ctx, xbase::WorkArea& area);

// FLUSH: writes every open table's pending changes and buffers to disk.
bool FLUSH(BaseContext& ctx);

// ---------------------------------------------------------------- `_file_error`

// Creates `_file_error` with 0 for the routines called while the scope
// lives; table and index creation set it to 1 when they fail. Scopes nest:
// the innermost one is the one set and read.
class FileErrorScope {
 public:
  explicit FileErrorScope(BaseContext& ctx);
  ~FileErrorScope();
  FileErrorScope(const FileErrorScope&) = delete;
  FileErrorScope& operator=(const FileErrorScope&) = delete;
  int value() const;

 private:
  TableSession& session_;
  size_t depth_;
};
// The innermost `_file_error` (0 when none exists).
int file_error(BaseContext& ctx);
// Sets the innermost `_file_error` (no effect when none exists).
void set_file_error(BaseContext& ctx, int value);

// Creates a table at a path text (".DBF" added when it has no extension;
// an existing table of that name is replaced), texts marked with the
// session's code page. On failure: a message, `_file_error` set, false.
bool create_table(BaseContext& ctx, std::string_view path, const std::vector<xbase::FieldDef>& fields);
// Builds a tag of the area's structural index (exclusive use or the file
// lock needed); it becomes the controlling order. On failure: a message,
// `_file_error` set, false.
bool index_on(BaseContext& ctx, xbase::WorkArea& area, std::string_view tag,
              std::string_view key, std::string_view for_condition = "", bool unique = false);
// Erases a file named by a path text (found whatever the case of its name);
// true when it is gone.
bool erase_file(std::string_view path);

// ---------------------------------------------------------------- temporary index

// NAZWA_PROCESU: a file-name stem that names this program instance on this
// station (letters and digits, at most 13), the same for the whole run.
std::string NAZWA_PROCESU();
// GIVE_EXT: the extension, with its dot, of the index files the table layer
// creates for a name given without one.
std::string GIVE_EXT();

// REDAJKLUCZ: the value of `key` for the record `area` stands on. Adds one
// to `counter` and, every `step` keys, moves the open progress window to
// `start` + counter of `total` (GOPROGRES).
core::Result<xbase::Value> REDAJKLUCZ(BaseContext& ctx, int64_t start, int64_t total,
                                      int64_t& counter, int64_t step,
                                      const xbase::Expression& key, const xbase::WorkArea& area);
// A record's key given by the program instead of an expression text.
using RecordKey = std::function<core::Result<std::string>(xbase::WorkArea&)>;
core::Result<std::string> REDAJKLUCZ(BaseContext& ctx, int64_t start, int64_t total,
                                     int64_t& counter, int64_t step, const RecordKey& key,
                                     xbase::WorkArea& area);

// Builds a temporary order of the area in the file `file` (a path text, the
// extension of GIVE_EXT added when it has none) over the visible records of
// the controlling order within its scopes. Each record's key is the value of
// `key_text` (an index key expression yielding text, its width that of its
// value on a blank record); `counter` and the progress move as REDAJKLUCZ
// moves them (counter = keys built, every `step` keys). The order
// then controls the area (which goes to its first record) and is kept up to
// date by writes until CLOSE_IND. On failure: a message, `_file_error` set,
// false, and the previous order still controls.
bool index_temp(BaseContext& ctx, xbase::WorkArea& area, std::string_view file,
                std::string_view key_text, int64_t total, int64_t& counter, int64_t step);
// The same with the key given by the program: each record's key is `key`'s
// text cut or padded to `key_length` (1 to 240).
bool index_temp(BaseContext& ctx, xbase::WorkArea& area, std::string_view file,
                const RecordKey& key, int key_length, int64_t total, int64_t& counter,
                int64_t step);
// CLOSE_IND: closes (and erases) the temporary index of the selected area;
// the order that controlled before it controls again, with its scopes.
bool CLOSE_IND(BaseContext& ctx);
bool CLOSE_IND(BaseContext& ctx, xbase::WorkArea& area);

// Shows a table failure: the alias and what went wrong (KOM3).
void report_table_error(BaseContext& ctx, std::string_view what, const core::Status& status);
// What went wrong, as the user is told it: the failure's own text, or, for
// a wait the user gave up (Status::cancelled), that it was given up.
std::string failure_reason(const core::Status& status);

// A table call that failed is told as `what` followed by the table's name
// `table`, with the reason (report_table_error); false then. A table that
// cannot be read is never to be taken for one without the record sought.
bool told_if_failed(BaseContext& ctx, const core::Status& status, std::string_view what, std::string_view table);
// A read of `area` (a move, a seek) that failed is told as "Bl`a`d odczytu
// bazy" with the table's name in capitals (told_if_failed()).
bool told_if_unread(BaseContext& ctx, const xbase::WorkArea& area, const core::Status& status);
// A seek: whether `key` was found, or nullopt when the table could not be
// read (told as above).
std::optional<bool> seek_or_tell(BaseContext& ctx, xbase::WorkArea& area, const xbase::Value& key);

}  // namespace xtarnvik
