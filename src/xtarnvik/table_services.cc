/*
 * Keeps the session's open tables (TableSession, held in the BaseContext) and gives the program
 * its table routines on top of them. Table sets open through open_set, which records which aliases
 * each set holds, so close_set closes a table only once no remaining set holds it. The lock and
 * append routines pass through with_retries, which repeats a refused lock with pauses and a wait
 * the user can give up. Failures reach the user through report_table_error and told_if_failed as
 * KOM3 boxes. FileErrorScope pushes a `_file_error` slot that table and index creation set to 1
 * when they fail.
 */
#include "xtarnvik/table_services.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/ascii.h"
#include "core/paths.h"
#include "core/text.h"
#include "xbase/io/lock_watch.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/temp_files.h"
#include "xbase/area/table_paths.h"
#include "xtarnvik/reasons.h"

namespace xtarnvik {

namespace {

// A table name of a set: letters, digits and '_' only, so that it can never
// name a file outside the tables directory.
bool plain_table_name(std::string_view name) {
  // Empty names and names over 32 characters are refused; "RYCZAL_S" passes, while "../X" fails on
  // '.' and '/'.
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Each part between bars is trimmed and upper-cased: " zazidov | ryczal_s" gives {"ZAZIDOV",
// "RYCZAL_S"}. At least one name always comes back, so "" gives {""} and "A||B" has an empty
// middle name; plain_table_name refuses both.
std::vector<std::string> split_set(std::string_view set) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t bar = set.find('|', start);
    std::string_view part = set.substr(start, bar == std::string_view::npos ? std::string_view::npos
                                                                           : bar - start);
    names.push_back(core::ascii_upper(core::alltrim(part)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return names;
}

// The upper-cased alias names a table in messages and is what selected_ stores.
std::string area_name(const xbase::WorkArea& area) { return core::ascii_upper(area.alias()); }

// Tries `attempt` until it succeeds, fails with something other than a
// refused lock, or the session's retries are used up. The retries are a
// wait for `path`'s lock as the table layer's own are (xbase::LockWait):
// the user sees what the station waits for and may give it up, and a stop
// signal ends it (Status::cancelled).
core::Status with_retries(TableSession& session, const std::function<core::Status()>& attempt,
                          const std::string& path) {
  // A configured count of 0 or less still makes one try.
  const LockRetry& retry = session.lock_retry();
  const int attempts = std::max(1, retry.attempts);
  xbase::LockWait wait(path);
  core::Status st;
  for (int i = 1; i <= attempts; ++i) {
    st = attempt();
    // A refusal on the last try is returned with no pause after it: with 3 attempts there are at
    // most 2 pauses.
    if (st.code() != core::Status::Code::kLocked || i == attempts) break;
    // The user may stop the wait between tries; the status then becomes the wait's given-up one
    // (cancelled) instead of the lock refusal.
    if (!wait.go_on()) {
      st = wait.given_up();
      break;
    }
    // An injected sleep replaces the thread's own, so the pause can be driven from outside.
    if (retry.sleep) retry.sleep(retry.pause);
    else std::this_thread::sleep_for(retry.pause);
  }
  return st;
}

// Shows a refused lock or append unless the session keeps quiet.
// A lock another station holds is told with `text`; any other failure (a
// full disk, a damaged file) is an error of the table, not a lock, and is
// told as one.
void report_refusal(BaseContext& ctx, const std::string& text, const core::Status& st,
                    const xbase::WorkArea& area) {
  // A held lock is told only when the session reports; any other failure is always told, with the
  // table's name.
  if (st.code() == core::Status::Code::kLocked) {
    if (table_session(ctx).lock_retry().report) KOM3(ctx, text, 0, 0, 5);
    return;
  }
  told_if_failed(ctx, st, "Bl`a`d bazy ", area_name(area));
}

// Takes a lock (or appends) through `take`, retrying while another station
// holds what it needs; true once it went through, else told (`refusal`
// for a lock held elsewhere) and false.
bool lock_or_tell(BaseContext& ctx, xbase::WorkArea& area, const std::function<core::Status()>& take,
                  const std::string& refusal) {
  // The lock wait is keyed on the table's file path.
  const core::Status st = with_retries(table_session(ctx), take, area.path());
  if (st.is_ok()) return true;
  report_refusal(ctx, refusal, st, area);
  return false;
}

}  // namespace

// ---------------------------------------------------------------- session

std::string TableSession::tables_dir() const {
  if (!tables_dir_.empty()) return tables_dir_;
  return xmerlo::find_existing(config_dir() + "DANE\\");
}

xbase::WorkArea* TableSession::selected() const {
  // selected_ may name a table closed since; find then gives nullptr.
  return selected_.empty() ? nullptr : tables_.find(selected_);
}

bool TableSession::select(std::string_view alias) {
  if (alias.empty()) {
    selected_.clear();
    return true;
  }
  xbase::WorkArea* area = tables_.find(alias);
  if (area == nullptr) return false;
  // The area's own alias is stored upper-cased, not the text as the caller wrote it.
  selected_ = area_name(*area);
  return true;
}

// Counts the recorded sets that hold `alias` (case-insensitive); a set lists each alias once, so
// this is the number of holders.
int TableSession::holders(std::string_view alias) const {
  int n = 0;
  for (const OpenSet& set : sets_)
    for (const std::string& a : set.aliases)
      if (core::ascii_iequal(a, alias)) ++n;
  return n;
}

std::optional<TableSession::SetFailure> TableSession::open_set(
    const std::vector<std::string>& names, const std::vector<char>& modes, core::CodePage cp) {
  std::string dir = tables_dir();
  // Table names are appended straight to the directory, so it needs a trailing '/'.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::vector<std::string> opened;
  OpenSet set;
  set.first = names.empty() ? std::string() : names.front();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // A name repeated within one set is taken once.
    if (std::find(set.aliases.begin(), set.aliases.end(), name) != set.aliases.end()) continue;
    // A table another set already opened is not opened again: it keeps its first options and is
    // only added to this set.
    if (tables_.find(name) == nullptr) {
      xbase::OpenOptions options;
      options.alias = name;
      options.code_page = cp;
      options.commits = commits_;
      // A missing access letter means shared.
      const char mode = i < modes.size() ? modes[i] : 'S';
      options.exclusive = mode == 'E';
      options.read_only = mode == 'R';
      auto area = tables_.open(dir + name, options);
      // Only the tables this call opened are closed again: with {A, B, C}, A already open and C
      // failing, B closes, A stays, and the set is not recorded.
      if (!area.is_ok()) {
        // Tables just opened owe nothing to write: the failure to tell is
        // the open's.
        for (const std::string& a : opened) tables_.close(a).ignore_error();
        return SetFailure{name, area.status()};
      }
      opened.push_back(name);
    }
    set.aliases.push_back(name);
  }
  sets_.push_back(std::move(set));
  return std::nullopt;
}

bool TableSession::close_set(std::string_view first, core::Status* closing) {
  // The search runs from the back, so the set opened last with that first name closes.
  auto it = std::find_if(sets_.rbegin(), sets_.rend(),
                         [&](const OpenSet& s) { return core::ascii_iequal(s.first, first); });
  if (it == sets_.rend()) return false;
  OpenSet set = std::move(*it);
  sets_.erase(std::next(it).base());
  for (const std::string& alias : set.aliases) {
    // The set is already erased, so holders counts only the other sets; a table still held by one
    // stays open.
    if (holders(alias) != 0) continue;
    core::Status st = tables_.close(alias);
    // Only the first failure is kept; the remaining tables are still closed.
    if (!st && closing != nullptr && closing->is_ok()) *closing = st;
  }
  // A selection whose table just closed is dropped.
  if (!selected_.empty() && tables_.find(selected_) == nullptr) selected_.clear();
  return true;
}

TableSession& table_session(BaseContext& ctx) { return ctx.part<TableSession>(); }
xbase::WorkArea* selected_area(BaseContext& ctx) { return table_session(ctx).selected(); }
bool select_area(BaseContext& ctx, std::string_view alias) {
  return table_session(ctx).select(alias);
}
xbase::WorkArea* find_area(BaseContext& ctx, std::string_view alias) {
  return table_session(ctx).find(alias);
}

// A wait given up gets a fixed text; other failures their own reason.
std::string failure_reason(const core::Status& status) {
  if (status.code() == core::Status::Code::kCancelled)
    return "Zrezygnowano z czekania na baze` zaje`ta` przez inne stanowisko.";
  return reason(status);
}

// With an ok status or an empty reason the box shows `what` alone.
void report_table_error(BaseContext& ctx, std::string_view what, const core::Status& status) {
  std::vector<std::string> lines{std::string(what)};
  // The reason whole (the box breaks it over its lines): what to do about
  // it is often at its end.
  const std::string reason = failure_reason(status);
  if (!status.is_ok() && !reason.empty()) lines.push_back(reason);
  KOM3(ctx, lines, 0, 0, 7);
}

// `what` and `table` are joined with no blank between them, so `what` ends in its own blank.
bool told_if_failed(BaseContext& ctx, const core::Status& status, std::string_view what, std::string_view table) {
  if (status.is_ok()) return true;
  report_table_error(ctx, std::string(what) + std::string(table), status);
  return false;
}

bool told_if_unread(BaseContext& ctx, const xbase::WorkArea& area, const core::Status& status) {
  return told_if_failed(ctx, status, "Bl`a`d odczytu bazy ", area_name(area));
}

std::optional<bool> seek_or_tell(BaseContext& ctx, xbase::WorkArea& area, const xbase::Value& key) {
  const core::Result<bool> found = area.seek(key);
  // The found flag is read only after the seek's status is ok.
  if (!told_if_unread(ctx, area, found.status())) return std::nullopt;
  return found.value();
}

namespace {

// The selected area, or a message when none is selected.
xbase::WorkArea* need_selected(BaseContext& ctx) {
  xbase::WorkArea* area = selected_area(ctx);
  if (area == nullptr) KOM3(ctx, "Nie wybrano bazy danych !", 0, 0, 3);
  return area;
}

}  // namespace

// ---------------------------------------------------------------- table sets

std::vector<std::string> open_failure_lines(const std::string& dir, const std::string& table,
                                            const core::Status& status) {
  std::vector<std::string> lines{"Bl`a`d otwarcia bazy " + table};
  // What mends a table the office tool knows, named with the office.
  std::string office = xmerlo::host_path(config_dir());
  while (office.size() > 1 && office.back() == '/') office.pop_back();
  const std::string repair = "Naprawa: zazidov-office repair " + office;
  switch (status.code()) {
    // A missing table file and a missing index beside it are told apart: for "ryczal_s" with its
    // table file present but no .cdx sibling, the box names "RYCZAL_S.CDX" and adds the repair
    // command.
    case core::Status::Code::kNotFound: {
      const std::string path = core::with_slash(dir) + table;
      auto found = xbase::find_table_file(path);
      if (!found.is_ok()) {
        lines.push_back("Brak pliku bazy w katalogu danych.");
        break;
      }
      // The table is there: what is missing is a file beside it.
      const xbase::table_paths::PathParts parts = xbase::table_paths::split_path(found.value());
      if (xbase::table_paths::find_sibling(parts, ".cdx").empty()) {
        lines.push_back("Brak pliku indeksu " + core::ascii_upper(table) + ".CDX w katalogu danych.");
        lines.push_back(repair);
      } else {
        lines.push_back(reason(status));
      }
      break;
    }
    case core::Status::Code::kLocked:
      lines.push_back("Baza jest ux`ywana przez inne stanowisko.");
      break;
    case core::Status::Code::kCorruption:
      lines.push_back(reason(status));
      lines.push_back(repair);
      break;
    // failure_reason here also covers a wait the user gave up.
    default:
      lines.push_back(failure_reason(status));
      break;
  }
  return lines;
}

// Every name and letter is checked before any table opens, so a bad one opens nothing. Letters are
// upper-cased: set "A|B" with modes "e" gives {E, S}.
bool _OPEN_SET(BaseContext& ctx, std::string_view set, std::string_view modes) {
  std::vector<std::string> names = split_set(set);
  std::vector<char> letters;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!plain_table_name(names[i])) {
      KOM3(ctx, "Niepoprawna nazwa bazy: \"" + names[i] + "\"", 0, 0, 5);
      return false;
    }
    char letter = i < modes.size() ? core::ascii_upper(modes[i]) : 'S';
    if (letter != 'S' && letter != 'E' && letter != 'R') {
      KOM3(ctx, "Niepoprawny tryb otwarcia bazy " + names[i] + ": " + std::string(1, letter), 0, 0,
           5);
      return false;
    }
    letters.push_back(letter);
  }
  TableSession& session = table_session(ctx);
  // On failure the selection is left as it was.
  if (auto failure = session.open_set(names, letters, ctx.code_page())) {
    KOM3(ctx, open_failure_lines(session.tables_dir(), failure->table, failure->status), 0, 0, 7);
    return false;
  }
  // split_set always yields a name, so front() exists.
  session.select(names.front());
  return true;
}

// The answer says whether the set was found; a close that failed is told separately, so true can
// come after an error box.
bool _CLOSE_SET(BaseContext& ctx, std::string_view first_name) {
  core::Status closing;
  const bool found = table_session(ctx).close_set(first_name, &closing);
  if (!closing) report_table_error(ctx, "Bl`a`d zamknie`cia bazy", closing);
  return found;
}

// ---------------------------------------------------------------- states

bool ZAP_OBSZAR(BaseContext& ctx, xbase::AreaStateList& list, std::string_view alias, int order) {
  // An empty alias means the selected area; with none selected the message shows an empty name.
  xbase::WorkArea* area = alias.empty() ? selected_area(ctx) : find_area(ctx, alias);
  if (area == nullptr) {
    KOM3(ctx, "Baza " + core::ascii_upper(alias) + " nie jest otwarta !", 0, 0, 3);
    return false;
  }
  return told_if_failed(ctx, xbase::save_area(list, *area, order), "Bl`a`d bazy ", area_name(*area));
}

bool ODTW_OBSZAR(BaseContext& ctx, const xbase::AreaStateList& list) {
  // An area closed since its state was recorded is gone: only states of
  // areas that are still open are put back.
  std::vector<xbase::WorkArea*> open = table_session(ctx).tables().areas();
  xbase::AreaStateList live;
  for (const xbase::AreaState& s : list)
    if (std::find(open.begin(), open.end(), s.area) != open.end()) live.push_back(s);
  if (auto st = xbase::restore_areas(live); !st.is_ok()) {
    report_table_error(ctx, "Bl`a`d odtworzenia stanu bazy", st);
    return false;
  }
  return true;
}

// With no area selected the copy is empty, with an empty alias, which WRITE_REKORD then refuses.
RecordCopy READ_REKORD(BaseContext& ctx) {
  RecordCopy copy;
  xbase::WorkArea* area = need_selected(ctx);
  if (area == nullptr) return copy;
  copy.alias = area_name(*area);
  for (int i = 0; i < area->field_count(); ++i) copy.values.push_back(area->get(i));
  return copy;
}

bool WRITE_REKORD(BaseContext& ctx, const RecordCopy& copy) {
  xbase::WorkArea* area = need_selected(ctx);
  if (area == nullptr) return false;
  // The alias is compared case-insensitively and the field count must match exactly.
  if (!core::ascii_iequal(copy.alias, area->alias()) ||
      copy.values.size() != static_cast<size_t>(area->field_count())) {
    KOM3(ctx, "Kopia rekordu nie nalex`y do bazy " + area_name(*area) + " !", 0, 0, 5);
    return false;
  }
  core::Status st;
  // The loop stops at the first refused field; fields set before it stay set, and commit runs only
  // when every field was set.
  for (int i = 0; i < area->field_count() && st; ++i) st = area->set(i, copy.values[i]);
  if (st) st = area->commit();
  return told_if_failed(ctx, st, "Bl`a`d zapisu rekordu bazy ", area_name(*area));
}

// ---------------------------------------------------------------- scopes

xbase::Value CMXSETSCOPE(BaseContext& ctx, xbase::WorkArea& area, int which,
                         const xbase::Value& key) {
  // Only kScopeBottom picks the bottom bound; any other value sets the top.
  auto old = which == kScopeBottom ? area.set_scope_bottom(key) : area.set_scope_top(key);
  if (!old.is_ok()) {
    report_table_error(ctx, "Bl`a`d zakresu bazy " + area_name(area), old.status());
    // A failure also gives nil, which looks the same as "no previous scope".
    return xbase::Value();
  }
  return old.value();
}

xbase::Value CMXSETSCOPE(BaseContext& ctx, int which, const xbase::Value& key) {
  xbase::WorkArea* area = need_selected(ctx);
  return area == nullptr ? xbase::Value() : CMXSETSCOPE(ctx, *area, which, key);
}

xbase::Value CMXCLRSCOPE(BaseContext& ctx, xbase::WorkArea& area, int which) {
  // Clearing is setting a nil key.
  return CMXSETSCOPE(ctx, area, which, xbase::Value());
}

xbase::Value CMXCLRSCOPE(BaseContext& ctx, int which) {
  return CMXSETSCOPE(ctx, which, xbase::Value());
}

std::optional<uint64_t> count_or_tell(BaseContext& ctx, xbase::WorkArea& area) {
  auto n = area.key_count();
  if (!told_if_failed(ctx, n.status(), "Bl`a`d bazy ", area_name(area))) return std::nullopt;
  return n.value();
}

// 0 also stands for a failed count; count_or_tell tells the two apart.
uint64_t CMXKEYCOUNT(BaseContext& ctx, xbase::WorkArea& area) { return count_or_tell(ctx, area).value_or(0); }

uint64_t CMXKEYCOUNT(BaseContext& ctx) {
  xbase::WorkArea* area = need_selected(ctx);
  return area == nullptr ? 0 : CMXKEYCOUNT(ctx, *area);
}

bool CMXSEEKLAST(BaseContext& ctx, xbase::WorkArea& area, const xbase::Value& key) {
  auto found = area.seek_last(key);
  if (!found.is_ok()) {
    report_table_error(ctx, "Bl`a`d wyszukiwania w bazie " + area_name(area), found.status());
    return false;
  }
  return found.value();
}

bool CMXSEEKLAST(BaseContext& ctx, const xbase::Value& key) {
  xbase::WorkArea* area = need_selected(ctx);
  return area != nullptr && CMXSEEKLAST(ctx, *area, key);
}

// ---------------------------------------------------------------- locks

bool _APPE_BLAN(BaseContext& ctx, xbase::WorkArea& area) {
  // The lambda is called anew on each try and appends to the area by reference.
  return lock_or_tell(ctx, area, [&] { return area.append_blank(); },
                      "Nie mox`na dopisac` rekordu do bazy " + area_name(area) +
                          " - baza jest zablokowana przez inne stanowisko.");
}

bool _APPE_BLAN(BaseContext& ctx) {
  xbase::WorkArea* area = need_selected(ctx);
  return area != nullptr && _APPE_BLAN(ctx, *area);
}

bool _REC_LOCK(BaseContext& ctx, xbase::WorkArea& area) {
  // At end of file there is no record, so false comes without a message.
  if (area.eof()) return false;  // no record to lock
  return lock_or_tell(ctx, area, [&] { return area.rlock(); },
                      "Rekord bazy " + area_name(area) + " jest zablokowany przez inne stanowisko.");
}

bool _REC_LOCK(BaseContext& ctx) {
  xbase::WorkArea* area = need_selected(ctx);
  return area != nullptr && _REC_LOCK(ctx, *area);
}

bool _FILE_LOCK(BaseContext& ctx, xbase::WorkArea& area) {
  return lock_or_tell(ctx, area, [&] { return area.flock(); },
                      "Baza " + area_name(area) + " jest zablokowana przez inne stanowisko.");
}

bool _FILE_LOCK(BaseContext& ctx) {
  xbase::WorkArea* area = need_selected(ctx);
  return area != nullptr && _FILE_LOCK(ctx, *area);
}

bool FLUSH(BaseContext& ctx) {
  bool ok = true;
  // Every area is flushed even after a failure; each failure is told and makes the answer false.
  for (xbase::WorkArea* area : table_session(ctx).tables().areas()) {
    if (!told_if_failed(ctx, area->flush(), "Bl`a`d zapisu bazy ", area_name(*area))) ok = false;
  }
  return ok;
}

// ---------------------------------------------------------------- `_file_error`

FileErrorScope::FileErrorScope(BaseContext& ctx) : session_(table_session(ctx)) {
  // The new slot starts at 0; depth_ is its 1-based position in the stack.
  session_.file_errors_.push_back(0);
  depth_ = session_.file_errors_.size();
}

// Drops this scope's slot and any inner ones, so scopes must end in the reverse of their start
// order.
FileErrorScope::~FileErrorScope() { session_.file_errors_.resize(depth_ - 1); }

// Reads this scope's own slot even while inner scopes exist.
int FileErrorScope::value() const { return session_.file_errors_[depth_ - 1]; }

int file_error(BaseContext& ctx) { return table_session(ctx).file_error(); }

void set_file_error(BaseContext& ctx, int value) {
  TableSession& session = table_session(ctx);
  // Without a scope the value is dropped.
  if (!session.file_errors_.empty()) session.file_errors_.back() = value;
}

bool create_table(BaseContext& ctx, std::string_view path,
                  const std::vector<xbase::FieldDef>& fields) {
  xbase::CreateOptions options;
  options.code_page = ctx.code_page();
  const std::string host = xmerlo::find_existing(path);
  if (auto st = xbase::create_table(host, fields, options); !st.is_ok()) {
    // The flag is set before the message, so it holds whatever the box does.
    set_file_error(ctx, 1);
    report_table_error(ctx, "Bl`a`d tworzenia bazy " + std::string(path), st);
    return false;
  }
  return true;
}

bool index_on(BaseContext& ctx, xbase::WorkArea& area, std::string_view tag, std::string_view key,
              std::string_view for_condition, bool unique) {
  if (auto st = area.index_on(tag, key, for_condition, unique); !st.is_ok()) {
    set_file_error(ctx, 1);
    report_table_error(ctx, "Bl`a`d tworzenia indeksu bazy " + area_name(area), st);
    return false;
  }
  return true;
}

bool erase_file(std::string_view path) {
  const std::string host = xmerlo::find_existing(path);
  // A file already missing counts as gone; errno is read only when unlink failed.
  return ::unlink(host.c_str()) == 0 || errno == ENOENT;
}

// ---------------------------------------------------------------- temporary index

std::string NAZWA_PROCESU() {
  // The station and the process: runs on different stations or in
  // different processes never share a name. Not kept: a forked process
  // gets a name of its own.
  return process_stem(::getpid());
}

std::string GIVE_EXT() { return ".cdx"; }

// The counter moves even when the key cannot be evaluated. A step below 1 acts as 1. With start
// 100 and step 50, counter 50 moves the progress to 150 of total.
core::Result<xbase::Value> REDAJKLUCZ(BaseContext& ctx, int64_t start, int64_t total,
                                      int64_t& counter, int64_t step,
                                      const xbase::Expression& key, const xbase::WorkArea& area) {
  auto value = key.eval(area);
  ++counter;
  if (step < 1) step = 1;
  if (counter % step == 0) GOPROGRES(ctx, start + counter, total);
  return value;
}

core::Result<std::string> REDAJKLUCZ(BaseContext& ctx, int64_t start, int64_t total,
                                     int64_t& counter, int64_t step, const RecordKey& key,
                                     xbase::WorkArea& area) {
  auto value = key(area);
  ++counter;
  if (step < 1) step = 1;
  if (counter % step == 0) GOPROGRES(ctx, start + counter, total);
  return value;
}

namespace {

// Builds a temporary index through `build` (given the file and the progress
// of the table layer); the count and the progress move as REDAJKLUCZ moves
// them: one per key built, the progress every `step` keys.
bool build_temp_index(
    BaseContext& ctx, xbase::WorkArea& area, std::string_view file, int64_t total,
    int64_t& counter, int64_t step,
    const std::function<core::Status(const std::string&, const xbase::ProgressFn&)>& build) {
  std::string path = xmerlo::find_existing(file);
  const size_t slash = path.rfind('/');
  // Only the last path component is searched for a dot: "/tmp/a.b/IDX" becomes "/tmp/a.b/IDX.cdx".
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
    path += GIVE_EXT();
  if (step < 1) step = 1;
  // The layer reports keys done since the build began, so the counter is set from its value at the
  // start rather than added to: starting at 10 with done 40 and step 25, counter becomes 50 and
  // the progress moves.
  const int64_t first = counter;
  auto progress = [&](uint64_t done) {
    counter = first + static_cast<int64_t>(done);
    // Unlike REDAJKLUCZ, the progress here is shown at the counter itself, with no start added.
    if (counter % step == 0) GOPROGRES(ctx, counter, total);
    return true;
  };
  if (auto st = build(path, progress); !st.is_ok()) {
    set_file_error(ctx, 1);
    report_table_error(ctx, "Bl`a`d tworzenia indeksu bazy " + area_name(area), st);
    return false;
  }
  return true;
}

}  // namespace

bool index_temp(BaseContext& ctx, xbase::WorkArea& area, std::string_view file,
                std::string_view key_text, int64_t total, int64_t& counter, int64_t step) {
  return build_temp_index(ctx, area, file, total, counter, step,
                          [&](const std::string& path, const xbase::ProgressFn& progress) {
                            return area.create_temp_index(path, key_text, progress, 1);
                          });
}

bool index_temp(BaseContext& ctx, xbase::WorkArea& area, std::string_view file,
                const RecordKey& key, int key_length, int64_t total, int64_t& counter,
                int64_t step) {
  return build_temp_index(ctx, area, file, total, counter, step,
                          [&](const std::string& path, const xbase::ProgressFn& progress) {
                            return area.create_temp_index(path, key, key_length, progress, 1);
                          });
}

// An area without a temporary index has nothing to close: true without a call.
bool CLOSE_IND(BaseContext& ctx, xbase::WorkArea& area) {
  if (!area.has_temp_index()) return true;
  return told_if_failed(ctx, area.close_temp_index(), "Bl`a`d zamknie`cia indeksu bazy ", area_name(area));
}

bool CLOSE_IND(BaseContext& ctx) {
  xbase::WorkArea* area = need_selected(ctx);
  return area != nullptr && CLOSE_IND(ctx, *area);
}

}  // namespace xtarnvik
