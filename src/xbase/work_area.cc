#include "xbase/work_area.h"
#include "xbase/env.h"

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xbase/dbf_file.h"
#include "xbase/dbf_io.h"
#include "xbase/journal.h"
#include "xbase/memo.h"

namespace xbase {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ascii_upper(c);
  return r;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

struct PathParts {
  std::string dir;   // "" or ending in '/'
  std::string stem;  // file name without extension
  std::string ext;   // with its dot, "" when none
};

PathParts split_path(const std::string& path) {
  PathParts p;
  size_t slash = path.rfind('/');
  std::string name = path;
  if (slash != std::string::npos) {
    p.dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    p.stem = name;
  } else {
    p.stem = name.substr(0, dot);
    p.ext = name.substr(dot);
  }
  return p;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The sibling file of a table with another extension, found
// case-insensitively; "" when there is none.
std::string find_sibling(const PathParts& table, std::string_view ext) {
  auto found = find_table_file(table.dir + table.stem + std::string(ext), ext);
  return found.is_ok() ? found.value() : std::string();
}

// The extension to give a new sibling file: upper case beside an upper
// case table name.
std::string new_sibling(const PathParts& table, std::string_view ext) {
  bool upper = !table.ext.empty() && table.ext == upper_ascii(table.ext);
  return table.dir + table.stem + (upper ? upper_ascii(ext) : std::string(ext));
}

core::Status erase_file(const std::string& path) {
  if (env().unlink(path.c_str()) != 0 && errno != ENOENT) {
    return core::Status::io(errno_text(("erase " + path).c_str()));
  }
  return core::Status::ok();
}


}  // namespace

// ---------------------------------------------------------------- files

core::Result<std::string> find_table_file(const std::string& path, std::string_view default_ext) {
  PathParts p = split_path(path);
  std::string name = p.stem + (p.ext.empty() ? std::string(default_ext) : p.ext);
  std::string full = p.dir + name;
  if (file_exists(full)) return full;
  std::string dir = p.dir.empty() ? std::string(".") : p.dir;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return core::Status::not_found("directory " + dir + " not found");
  std::string result;
  while (dirent* e = ::readdir(d)) {
    if (equal_nocase(e->d_name, name)) {
      result = p.dir + e->d_name;
      if (file_exists(result)) break;
      result.clear();
    }
  }
  ::closedir(d);
  if (result.empty()) return core::Status::not_found("file " + full + " not found");
  return result;
}

core::Status create_table(const std::string& path, const std::vector<FieldDef>& fields,
                          const CreateOptions& options) {
  DbfHeader h;
  h.fields = fields;
  if (auto st = layout_dbf_header(h); !st.is_ok()) return st;
  h.version = h.has_memo() ? kDbfVersionFptMemo : kDbfVersionPlain;
  h.code_page_mark = code_page_mark(options.code_page);
  h.last_update = core::Date::today();
  auto bytes = build_dbf_header(h);
  if (!bytes.is_ok()) return bytes.status();
  std::string data = bytes.value();
  data.push_back(kDbfEofByte);

  PathParts p = split_path(path);
  if (p.ext.empty()) p.ext = ".DBF";
  std::string target = p.dir + p.stem + p.ext;
  // An existing file of another case is the same table.
  if (auto existing = find_table_file(target); existing.is_ok()) target = existing.value();
  if (!options.overwrite && file_exists(target)) {
    return core::Status::exists("table " + target + " exists");
  }
  // 0666 less the umask: the office's group shares the tables.
  int fd = env().open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return core::Status::io(errno_text(("create " + target).c_str()));
  if (env().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    env().close(fd);
    return core::Status::locked("table " + target + " is in use");
  }
  core::Status st;
  if (env().truncate(fd, 0) != 0) st = core::Status::io(errno_text("truncate"));
  if (st.is_ok()) st = write_all(fd, 0, data);
  env().close(fd);
  if (!st.is_ok()) return st;
  PathParts t = split_path(target);
  if (std::string old = find_sibling(t, ".cdx"); !old.empty()) {
    if (auto e = erase_file(old); !e.is_ok()) return e;
  }
  if (h.has_memo()) {
    std::string memo = find_sibling(t, ".fpt");
    if (memo.empty()) memo = new_sibling(t, ".fpt");
    return MemoFile::create_fpt(memo);
  }
  return core::Status::ok();
}

// ---------------------------------------------------------------- Impl

struct WorkArea::Impl {
  struct Order {
    CdxFile* file = nullptr;
    TagInfo info;
    std::optional<Expression> key;
    std::optional<Expression> cond;
    std::function<core::Result<std::string>(WorkArea&)> key_fn;  // temporary index
    bool temp = false;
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
  // Index locks held from open (or creation) to close: the structural index
  // of an exclusively open table and the temporary index nobody else opens.
  // Nobody else can change them, so no step pays for a lock or a look at
  // the change counter, and changed pages are written at flush and close.
  bool cdx_held = false;
  bool temp_held = false;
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
  PathParts parts;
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
  // The file holds `rec` as it is (the blank record just appended): the
  // commit that adds its keys need not write it again.
  bool rec_on_disk = false;
  bool use_orig = false;  // key evaluation of the old record
  std::vector<std::optional<std::string>> memo_pending;
  std::string pos_key;  // key of the current record in the controlling order
  std::string settled_pos_key;  // pos_key before a move that may run again
  bool hide_deleted = true;
  // Buffers of key_count(), kept for the next count.
  std::vector<uint32_t> count_recnos;
  std::string count_span;
  // Scopes belong to their order (as they do in other xBase run times):
  // switching orders and back finds them again.
  mutable std::map<std::string, std::pair<Value, Value>> scopes;

  std::pair<Value, Value>& scope() const {
    if (order == 0) return scopes[std::string()];
    const Order& o = orders[order - 1];
    return scopes[o.temp ? "\x01" + o.info.name : o.info.name];
  }
};

WorkArea::WorkArea(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WorkArea::~WorkArea() {
  if (impl_ && impl_->dbf) close().ignore_error();  // close() first to hear of a failure
}

namespace {

// Holds an index file's lock for a run of calls: a change leaves one
// consistent state and writes its pages once; a walk looks at the change
// counter once (and reads from the cache while it is current; a change
// another station completes midway shows from the next page read on, the
// cursors finding their place again). A null file is no lock.
class IndexGuard {
 public:
  IndexGuard() = default;
  IndexGuard(CdxFile* file, LockMode mode) { add(file, mode); }
  IndexGuard(const IndexGuard&) = delete;
  IndexGuard& operator=(const IndexGuard&) = delete;
  ~IndexGuard() {
    // Only an early return gets here: its failure is the news.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) (*it)->unlock().ignore_error();
  }
  // `checked_after`: a shared hold whose holder asks the file's
  // reads_overtaken() after its reads.
  void add(CdxFile* file, LockMode mode, bool checked_after = false) {
    if (file == nullptr || !status_.is_ok()) return;
    for (CdxFile* f : files_) {
      if (f == file) return;
    }
    status_ = checked_after ? file->lock_shared_checked_after() : file->lock(mode);
    if (status_.is_ok()) files_.push_back(file);
  }
  // Releases now; the first failure of an unlock (the write-back of an
  // exclusive lock) is the result.
  core::Status release() {
    core::Status result = status_;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      auto st = (*it)->unlock();
      if (result.is_ok() && !st.is_ok()) result = st;
    }
    files_.clear();
    return result;
  }
  const core::Status& status() const { return status_; }

 private:
  std::vector<CdxFile*> files_;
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
  CdxCursor* kept_cursor() {
    if (m_.cursor && m_.cursor_order == m_.order) return m_.cursor.get();
    m_.cursor.reset();
    CdxTag* t = current_tag();
    if (t == nullptr) return nullptr;
    m_.cursor = t->cursor();
    m_.cursor_order = m_.order;
    return m_.cursor.get();
  }
  void forget_cursor() {
    m_.cursor.reset();
    m_.cursor_order = 0;
  }

  // Takes the index locks an exclusive open may keep until close.
  core::Status hold_indexes() {
    if (m_.cdx && !m_.cdx_held && m_.dbf->exclusive()) {
      if (auto st = m_.cdx->lock(m_.read_only ? LockMode::kShared : LockMode::kExclusive);
          !st.is_ok()) {
        return st;
      }
      m_.cdx_held = true;
    }
    if (m_.temp_cdx && !m_.temp_held) {
      if (auto st = m_.temp_cdx->lock(LockMode::kExclusive); !st.is_ok()) return st;
      m_.temp_held = true;
    }
    return core::Status::ok();
  }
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
  core::Result<std::string> encode(const TagInfo& info, const Value& v, bool prefix) const {
    switch (info.type) {
      case KeyType::kChar: {
        if (v.type() != ValueType::kChar) return core::Status::invalid("key needs text");
        const std::string& s = v.as_char();
        if (prefix && static_cast<int>(s.size()) < info.key_length) return s;
        return keys::encode_char(s, info.key_length);
      }
      case KeyType::kNumeric:
        if (v.type() != ValueType::kNumeric) return core::Status::invalid("key needs a number");
        return keys::encode_number(v.as_numeric().to_double());
      case KeyType::kDate:
        if (v.type() != ValueType::kDate) return core::Status::invalid("key needs a date");
        return keys::encode_number(static_cast<double>(v.as_date().julian()));
      case KeyType::kLogical:
        if (v.type() != ValueType::kLogical) return core::Status::invalid("key needs a logical");
        return keys::encode_logical(v.as_logical());
    }
    return core::Status::invalid("unknown key type");
  }

  // The key of the record in `rec` (or `orig` when `old`) for an order;
  // nullopt when its FOR condition excludes the record.
  core::Result<std::optional<std::string>> key_of(WorkArea::Impl::Order& o, bool old) {
    struct Swap {
      WorkArea::Impl& m;
      bool prev;
      Swap(WorkArea::Impl& mm, bool old) : m(mm), prev(mm.use_orig) {
        if (old) m.rec.swap(m.orig);
        m.use_orig = old;
      }
      ~Swap() {
        if (m.use_orig) m.rec.swap(m.orig);
        m.use_orig = prev;
      }
    } swap(m_, old);
    if (o.temp) {
      auto k = o.key_fn(wa_);
      if (!k.is_ok()) return k.status();
      return std::optional<std::string>(keys::encode_char(k.value(), o.info.key_length));
    }
    if (o.cond) {
      auto c = o.cond->eval(wa_);
      if (!c.is_ok()) return c.status();
      if (c->type() != ValueType::kLogical) return core::Status::invalid("FOR is not logical");
      if (!c->as_logical()) return std::optional<std::string>();
    }
    if (!o.key) return core::Status::unsupported("tag " + o.info.name + " cannot be maintained");
    auto v = o.key->eval(wa_);
    if (!v.is_ok()) return v.status();
    auto e = encode(o.info, v.value(), false);
    if (!e.is_ok()) return e.status();
    return std::optional<std::string>(std::move(e.value()));
  }

  // The current record's key in the controlling order, ignoring FOR (a
  // place to skip from).
  std::string position_key() {
    if (m_.order == 0 || m_.eof) return std::string();
    auto& o = m_.orders[m_.order - 1];
    std::optional<Expression> cond = std::move(o.cond);
    o.cond.reset();
    auto k = key_of(o, false);
    o.cond = std::move(cond);
    if (!k.is_ok() || !k.value()) return std::string();
    return *k.value();
  }

  // ---- record positioning

  void set_phantom() {
    m_.scratch_recno = 0;
    m_.eof = true;
    m_.recno = m_.dbf->record_count() + 1;
    m_.rec = blank_record(header());
    m_.orig = m_.rec;
    m_.dirty = false;
    m_.keys_pending = false;
    std::fill(m_.memo_pending.begin(), m_.memo_pending.end(), std::nullopt);
    m_.pos_key.clear();
  }

  core::Status go_eof() {
    auto c = m_.dbf->refresh_count();
    if (!c.is_ok()) return c.status();
    set_phantom();
    return core::Status::ok();
  }

  // Reads record `recno` into the buffer. `key` is its key in the
  // controlling order when known.
  core::Status load(uint32_t recno, const std::string* key, bool from_scratch = false) {
    // The buffers trade places, so that no move allocates.
    if (!from_scratch || m_.scratch_recno != recno || recno == 0) {
      if (auto st = m_.dbf->read_record(recno, m_.scratch); !st.is_ok()) {
        m_.scratch_recno = 0;
        return st;
      }
    }
    m_.scratch_recno = 0;
    m_.orig.swap(m_.scratch);
    m_.rec = m_.orig;
    m_.recno = recno;
    m_.eof = false;
    m_.dirty = false;
    m_.keys_pending = false;
    std::fill(m_.memo_pending.begin(), m_.memo_pending.end(), std::nullopt);
    m_.pos_key = key ? *key : position_key();
    return core::Status::ok();
  }

  // Whether the table holds record `recno`; an entry beyond the count read
  // last may be a record another station appended since.
  bool exists(uint32_t recno) {
    if (recno == 0) return false;
    if (recno <= m_.dbf->record_count()) return true;
    auto c = m_.dbf->refresh_count();
    return c.is_ok() && recno <= c.value();
  }

  // Whether record `recno` is visible (not deleted, or deleted shown).
  core::Result<bool> visible(uint32_t recno) {
    if (!m_.hide_deleted) return true;
    std::string flag;
    uint64_t at = header().header_length + static_cast<uint64_t>(recno - 1) * header().record_length;
    if (auto st = m_.dbf->read_at(at, 1, flag); !st.is_ok()) return st;
    return flag[0] != kDbfDeletedFlag;
  }

  // The same, reading the whole record into the scratch buffer (one read:
  // the record is what the caller takes next when it is visible).
  core::Result<bool> visible_record(uint32_t recno) {
    m_.scratch_recno = 0;
    if (!m_.hide_deleted) return true;
    if (auto st = m_.dbf->read_record(recno, m_.scratch); !st.is_ok()) return st;
    m_.scratch_recno = recno;
    return m_.scratch[0] != kDbfDeletedFlag;
  }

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
  core::Result<bool> settle(CdxCursor& c, int dir) {
    CdxTag* t = current_tag();
    std::string top = scope_key(m_.scope().first);
    std::string bottom = scope_key(m_.scope().second);
    while (c.valid()) {
      const KeyEntry& e = c.entry();
      if (dir > 0 && below_bottom(t, bottom, e.key)) return false;
      if (dir < 0 && above_top(t, top, e.key)) return false;
      bool inside = !above_top(t, top, e.key) && !below_bottom(t, bottom, e.key);
      if (inside && exists(e.recno)) {
        auto v = visible_record(e.recno);
        if (!v.is_ok()) return v.status();
        if (v.value()) return true;
      }
      auto st = dir > 0 ? c.next() : c.prev();
      if (!st.is_ok()) return st;
    }
    return false;
  }

  // Loads the record of the cursor's entry (read by settle() already when
  // deleted records are hidden).
  core::Status take(CdxCursor& c) { return load(c.entry().recno, &c.entry().key, true); }

  // A cursor on the current record's entry, or on the nearest one after
  // it when the entry is gone.
  core::Result<CdxCursor*> cursor_here(bool& exact) {
    CdxCursor* c = kept_cursor();
    if (c == nullptr) return core::Status::invalid("no controlling index");
    // Still on our entry since the last move: go on from there. Should the
    // entry have gone since (another station changed the key), the cursor
    // moves from where it was, just as a search for it would.
    if (c->valid() && c->entry().recno == m_.recno && c->entry().key == m_.pos_key) {
      exact = true;
      return c;
    }
    if (auto st = c->seek_exact(m_.pos_key, m_.recno); !st.is_ok()) return st;
    exact = c->valid();
    if (!exact) {
      if (auto st = c->seek(m_.pos_key); !st.is_ok()) return st;
      while (c->valid() && c->entry().key == m_.pos_key && c->entry().recno < m_.recno) {
        if (auto st = c->next(); !st.is_ok()) return st;
      }
    }
    return c;
  }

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
    if (result.is_ok() && !released.is_ok()) return released;
    return result;
  }

  core::Status top() {
    m_.bof = false;
    m_.found = false;
    m_.scratch_recno = 0;
    IndexGuard guard(current_file(), LockMode::kShared);
    if (!guard.status().is_ok()) return guard.status();
    if (m_.order == 0) {
      if (auto c = m_.dbf->refresh_count(); !c.is_ok()) return c.status();
      for (uint32_t r = 1; r <= m_.dbf->record_count(); ++r) {
        auto v = visible_record(r);
        if (!v.is_ok()) return v.status();
        if (v.value()) return load(r, nullptr, true);
      }
      set_phantom();
      return core::Status::ok();
    }
    CdxCursor* c = kept_cursor();
    if (c == nullptr) return core::Status::invalid("controlling index is missing");
    std::string topk = scope_key(m_.scope().first);
    auto st = topk.empty() ? c->first() : c->seek(topk);
    if (!st.is_ok()) return st;
    auto ok = settle(*c, +1);
    if (!ok.is_ok()) return ok.status();
    // At end of file the record number is the count + 1: read the count.
    if (!ok.value()) return go_eof();
    return take(*c);
  }

  core::Status bottom() {
    m_.bof = false;
    m_.found = false;
    m_.scratch_recno = 0;
    // The last record may be one another station appended just now.
    if (auto c = m_.dbf->refresh_count(); !c.is_ok()) return c.status();
    IndexGuard guard(current_file(), LockMode::kShared);
    if (!guard.status().is_ok()) return guard.status();
    if (m_.order == 0) {
      for (uint32_t r = m_.dbf->record_count(); r >= 1; --r) {
        auto v = visible_record(r);
        if (!v.is_ok()) return v.status();
        if (v.value()) return load(r, nullptr, true);
      }
      set_phantom();
      return core::Status::ok();
    }
    CdxCursor* c = kept_cursor();
    if (c == nullptr) return core::Status::invalid("controlling index is missing");
    std::string bot = scope_key(m_.scope().second);
    core::Status st;
    if (bot.empty()) {
      st = c->last();
    } else {
      st = c->seek_last(bot);
      if (st.is_ok() && !c->valid()) {
        st = c->seek(bot);
        if (st.is_ok()) st = c->valid() ? c->prev() : c->last();
      }
    }
    if (!st.is_ok()) return st;
    auto ok = settle(*c, -1);
    if (!ok.is_ok()) return ok.status();
    if (!ok.value()) {
      set_phantom();
      return core::Status::ok();
    }
    return take(*c);
  }

  core::Status skip(int64_t n) {
    m_.found = false;
    m_.bof = false;
    if (n == 0) {
      if (m_.eof) return go_eof();
      return load(m_.recno, &m_.pos_key);
    }
    if (n < 0 && m_.eof) {
      if (auto st = bottom(); !st.is_ok()) return st;
      if (m_.eof) {
        m_.bof = true;
        return core::Status::ok();
      }
      ++n;
      if (n == 0) return core::Status::ok();
    }
    if (m_.eof) return go_eof();
    if (m_.order == 0) return skip_natural(n);
    m_.scratch_recno = 0;
    IndexGuard guard(current_file(), LockMode::kShared);
    if (!guard.status().is_ok()) return guard.status();
    bool exact = false;
    auto cr = cursor_here(exact);
    if (!cr.is_ok()) return cr.status();
    CdxCursor& c = *cr.value();
    int dir = n > 0 ? 1 : -1;
    uint64_t steps = static_cast<uint64_t>(n > 0 ? n : -n);
    for (uint64_t i = 0; i < steps; ++i) {
      core::Status st;
      if (i == 0 && !exact) {
        // Our entry is gone (another station changed the key): the cursor
        // stands on the entry after our place already.
        if (dir < 0) st = c.valid() ? c.prev() : c.last();
      } else {
        st = dir > 0 ? c.next() : c.prev();
      }
      if (!st.is_ok()) return st;
      auto ok = settle(c, dir);
      if (!ok.is_ok()) return ok.status();
      if (!ok.value()) {
        if (dir > 0) return go_eof();
        // Before the first record: stand on the first one, bof set.
        if (auto s2 = top(); !s2.is_ok()) return s2;
        m_.bof = true;
        return core::Status::ok();
      }
    }
    return take(c);
  }

  core::Status skip_natural(int64_t n) {
    int dir = n > 0 ? 1 : -1;
    uint64_t steps = static_cast<uint64_t>(n > 0 ? n : -n);
    int64_t r = m_.recno;
    for (uint64_t i = 0; i < steps; ++i) {
      for (;;) {
        r += dir;
        if (dir > 0 && r > static_cast<int64_t>(m_.dbf->record_count())) {
          auto c = m_.dbf->refresh_count();
          if (!c.is_ok()) return c.status();
          if (r > static_cast<int64_t>(m_.dbf->record_count())) return go_eof();
        }
        if (r < 1) {
          if (auto st = top(); !st.is_ok()) return st;
          m_.bof = true;
          return core::Status::ok();
        }
        auto v = visible_record(static_cast<uint32_t>(r));
        if (!v.is_ok()) return v.status();
        if (v.value()) break;
      }
    }
    return load(static_cast<uint32_t>(r), nullptr, true);
  }

  core::Result<bool> seek(const Value& value, SeekMode mode) {
    m_.bof = false;
    m_.found = false;
    if (m_.order == 0) return core::Status::invalid("seek needs a controlling index");
    m_.scratch_recno = 0;
    IndexGuard guard(current_file(), LockMode::kShared);
    if (!guard.status().is_ok()) return guard.status();
    CdxTag* t = current_tag();
    if (t == nullptr) return core::Status::invalid("controlling index is missing");
    auto key = encode(m_.orders[m_.order - 1].info, value, true);
    if (!key.is_ok()) return key.status();
    const std::string& k = key.value();
    CdxCursor* c = kept_cursor();
    if (c == nullptr) return core::Status::invalid("controlling index is missing");
    std::string top = scope_key(m_.scope().first);
    std::string bot = scope_key(m_.scope().second);
    auto matches = [&](const KeyEntry& e) {
      return e.key.size() >= k.size() && t->compare(k, std::string_view(e.key).substr(0, k.size())) == 0;
    };
    if (mode == SeekMode::kLast) {
      if (auto st = c->seek_last(k); !st.is_ok()) return st;
      while (c->valid() && matches(c->entry())) {
        const KeyEntry& e = c->entry();
        bool inside = !above_top(t, top, e.key) && !below_bottom(t, bot, e.key);
        if (inside && exists(e.recno)) {
          auto v = visible_record(e.recno);
          if (!v.is_ok()) return v.status();
          if (v.value()) {
            if (auto st = take(*c); !st.is_ok()) return st;
            m_.found = true;
            return true;
          }
        }
        if (auto st = c->prev(); !st.is_ok()) return st;
      }
      if (auto st = go_eof(); !st.is_ok()) return st;
      return false;
    }
    if (auto st = c->seek(k); !st.is_ok()) return st;
    // Entries below the top scope are passed over.
    while (c->valid() && above_top(t, top, c->entry().key)) {
      if (auto st = c->next(); !st.is_ok()) return st;
    }
    auto ok = settle(*c, +1);
    if (!ok.is_ok()) return ok.status();
    if (ok.value() && matches(c->entry())) {
      if (auto st = take(*c); !st.is_ok()) return st;
      m_.found = true;
      return true;
    }
    if (ok.value() && mode == SeekMode::kSoft) {
      if (auto st = take(*c); !st.is_ok()) return st;
      return false;
    }
    if (auto st = go_eof(); !st.is_ok()) return st;
    return false;
  }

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
  core::Result<std::vector<KeyChange>> key_changes(std::optional<std::string>& position) {
    std::vector<KeyChange> changes;
    position.reset();
    for (size_t i = 0; i < m_.orders.size(); ++i) {
      auto& o = m_.orders[i];
      core::Result<std::optional<std::string>> old_key = std::optional<std::string>();
      if (!m_.keys_pending) old_key = key_of(o, true);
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

  core::Status apply_keys(const std::vector<KeyChange>& changes) {
    if (changes.empty()) return core::Status::ok();
    IndexGuard guard;
    for (const auto& c : changes) guard.add(c.order->file, LockMode::kExclusive);
    if (!guard.status().is_ok()) return guard.status();
    for (const auto& c : changes) {
      CdxTag* t = c.order->find_tag();
      if (t == nullptr) return core::Status::corruption("tag " + c.order->info.name + " vanished");
      if (c.old_key) {
        auto st = t->remove(*c.old_key, m_.recno);
        if (!st.is_ok() && st.code() != core::Status::Code::kNotFound) return st;
      }
      if (c.new_key) {
        auto st = t->insert(*c.new_key, m_.recno);
        if (!st.is_ok() && st.code() != core::Status::Code::kExists) return st;
      }
    }
    return guard.release();
  }

  // The table's record and memo files join the structural index's
  // journal: one commit covers all three.
  void attach_journal() {
    Journal* j = m_.cdx ? m_.cdx->journal() : nullptr;
    if (j == nullptr) return;
    j->attach(m_.dbf->fd(), m_.path);
    if (m_.memo) j->attach(m_.memo->fd(), m_.memo_path);
  }

  // One commit of the structural index: the record, its memo texts and
  // every tag's keys reach the files together or not at all (an exclusive
  // open's commits run from one flush to the next).
  IndexGuard commit_guard() {
    if (m_.cdx && !m_.read_only) return IndexGuard(m_.cdx.get(), LockMode::kExclusive);
    return IndexGuard();
  }

  core::Status commit() {
    if (!m_.dirty || m_.eof) return core::Status::ok();
    if (!m_.dbf->may_write(m_.recno)) {
      return core::Status::locked("record " + std::to_string(m_.recno) + " of " + m_.alias +
                                  " is not locked");
    }
    // The keys first (they read pending memo texts from the buffer, the old
    // ones from the memo file as it still is): a key that cannot be
    // evaluated refuses the commit before a memo text is written in place.
    std::optional<std::string> position;
    auto changes = key_changes(position);
    if (!changes.is_ok()) return changes.status();
    // A commit that fails is undone on disk: the buffer keeps the memo
    // texts still to write.
    std::string rec_before = m_.rec;
    auto memo_before = m_.memo_pending;
    IndexGuard whole = commit_guard();
    if (!whole.status().is_ok()) return whole.status();
    core::Status st = announce(changes.value(), whole);
    if (st.is_ok()) st = write_commit(changes.value());
    if (st.is_ok()) st = whole.release();
    if (!st.is_ok()) {
      m_.rec = std::move(rec_before);
      m_.memo_pending = std::move(memo_before);
      return st;
    }
    m_.orig = m_.rec;
    m_.dirty = false;
    m_.keys_pending = false;
    m_.pos_key = position ? std::move(*position) : position_key();
    return core::Status::ok();
  }

  // Other stations read records with no lock while their index cache is
  // current: every shared index file whose keys change moves its counter
  // on before the record is written, so that a record read in the middle
  // of the commit is noticed (settled()).
  core::Status announce(const std::vector<KeyChange>& changes, IndexGuard& whole) {
    if (m_.dbf->exclusive()) return core::Status::ok();
    std::vector<CdxFile*> files;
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

  core::Status write_commit(const std::vector<KeyChange>& changes) {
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
    if (!m_.rec_on_disk || m_.rec != m_.orig) {
      if (auto st = m_.dbf->write_record(m_.recno, m_.rec); !st.is_ok()) return st;
    }
    // Keys that did not all reach the index leave the change pending: the
    // next commit applies them again from the keys the index held before
    // (a removal of a missing entry and an insertion of a present one
    // change nothing), instead of forgetting the keys it still owes.
    return apply_keys(changes);
  }

  core::Result<std::string> memo_text(size_t i) const {
    const DbfHeader& h = header();
    if (!m_.use_orig && m_.memo_pending[i]) return *m_.memo_pending[i];
    if (!m_.memo) return std::string();
    uint32_t block = memo_block(std::string_view(m_.rec).substr(h.offsets[i], h.fields[i].length));
    return m_.memo->read(block);
  }

  core::Result<Value> value(size_t i) const {
    const DbfHeader& h = header();
    const FieldDef& f = h.fields[i];
    if (f.type == 'M') {
      auto t = memo_text(i);
      if (!t.is_ok()) {
        return core::Status::corruption(m_.alias + " record " + std::to_string(m_.recno) +
                                        " field " + f.name + ": " + t.status().message());
      }
      return Value(std::move(t.value()));
    }
    return decode_field(f, std::string_view(m_.rec).substr(h.offsets[i], f.length));
  }

  // Builds every entry of an order from the records, in natural order.
  core::Status build(WorkArea::Impl::Order& o) {
    uint32_t count = m_.dbf->record_count();
    uint32_t r = 0;
    core::Status failure;
    auto source = [&](KeyEntry& out) -> bool {
      while (r < count) {
        ++r;
        static const std::string kNoKey;
        if (auto st = load(r, &kNoKey); !st.is_ok()) {
          failure = st;
          return false;
        }
        auto k = key_of(o, false);
        if (!k.is_ok()) {
          failure = k.status();
          return false;
        }
        if (!k.value()) continue;
        out.key = std::move(*k.value());
        out.recno = r;
        return true;
      }
      return false;
    };
    auto st = o.file->build_tag(o.info, source);
    if (!failure.is_ok()) return failure;
    return st;
  }

  core::Status compile_order(WorkArea::Impl::Order& o, bool tolerate) {
    if (!o.info.key_expr.empty()) {
      auto k = Expression::compile(o.info.key_expr, wa_);
      if (k.is_ok()) {
        o.key = std::move(k.value());
      } else if (!tolerate) {
        return core::Status::invalid("tag " + o.info.name + ": " + k.status().message());
      }
    }
    if (!o.info.for_expr.empty()) {
      auto f = Expression::compile(o.info.for_expr, wa_);
      if (f.is_ok()) {
        o.cond = std::move(f.value());
      } else if (!tolerate) {
        return core::Status::invalid("tag " + o.info.name + " FOR: " + f.status().message());
      }
    }
    return core::Status::ok();
  }

  // The type of a tag's keys as its key expression gives them: the file
  // does not record it (tags of other programs get a guess, which an empty
  // numeric tag gets wrong), so the expression says.
  void fix_key_type(WorkArea::Impl::Order& o) {
    if (!o.key || o.temp) return;
    KeyType type;
    switch (o.key->type()) {
      case ValueType::kChar: type = KeyType::kChar; break;
      case ValueType::kNumeric: type = KeyType::kNumeric; break;
      case ValueType::kDate: type = KeyType::kDate; break;
      case ValueType::kLogical: type = KeyType::kLogical; break;
      default: return;
    }
    IndexGuard guard(o.file, LockMode::kShared);
    CdxTag* t = o.find_tag();
    if (t == nullptr) return;
    if (t->info().type != type) t->set_type(type);
    o.info.type = type;
  }

  core::Status load_orders(bool tolerate) {
    forget_cursor();
    std::vector<WorkArea::Impl::Order> temp;
    for (auto& o : m_.orders) {
      if (o.temp) temp.push_back(std::move(o));
    }
    m_.orders.clear();
    if (m_.cdx) {
      auto tags = m_.cdx->tags();
      if (!tags.is_ok()) return tags.status();
      for (const TagInfo& info : tags.value()) {
        WorkArea::Impl::Order o;
        o.file = m_.cdx.get();
        o.info = info;
        if (auto st = compile_order(o, tolerate); !st.is_ok()) return st;
        fix_key_type(o);
        m_.orders.push_back(std::move(o));
      }
    }
    for (auto& o : temp) m_.orders.push_back(std::move(o));
    return core::Status::ok();
  }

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

}  // namespace

#define OPS Ops ops(*this, *impl_)

// ---------------------------------------------------------------- open

core::Result<std::unique_ptr<WorkArea>> WorkArea::open(const std::string& path,
                                                       const OpenOptions& options) {
  auto found = find_table_file(path);
  if (!found.is_ok()) return found.status();
  auto m = std::make_unique<Impl>();
  m->path = found.value();
  m->parts = split_path(m->path);
  m->read_only = options.read_only;
  m->alias = upper_ascii(options.alias.empty() ? m->parts.stem : options.alias);
  if (options.open_structural_index) {
    // A commit its writer did not finish is undone before anything is read.
    std::string cdx = find_sibling(m->parts, ".cdx");
    if (!cdx.empty()) {
      if (auto st = recover_index_journal(cdx); !st.is_ok()) return st;
    }
  }
  auto dbf = DbfFile::open(m->path, options.exclusive, options.read_only);
  if (!dbf.is_ok()) return dbf.status();
  m->dbf = std::move(dbf.value());
  const DbfHeader& h = m->dbf->header();
  m->cp = code_page_of_mark(h.code_page_mark).value_or(options.code_page);
  m->memo_pending.resize(h.fields.size());
  if (h.has_memo()) {
    bool dbt = h.version == kDbfVersionDbtMemo;
    std::string memo = find_sibling(m->parts, dbt ? ".dbt" : ".fpt");
    if (memo.empty()) {
      return core::Status::not_found("memo file of " + m->path + " is missing");
    }
    auto mf = MemoFile::open(memo, dbt ? MemoFile::Kind::kDbt : MemoFile::Kind::kFpt,
                             options.read_only);
    if (!mf.is_ok()) return mf.status();
    m->memo = std::move(mf.value());
    m->memo_path = memo;
  }
  if (options.open_structural_index && h.has_structural_cdx()) {
    std::string cdx = find_sibling(m->parts, ".cdx");
    if (cdx.empty()) return core::Status::not_found("index file of " + m->path + " is missing");
    auto cf = CdxFile::open(cdx, m->cp, options.read_only);
    if (!cf.is_ok()) return cf.status();
    m->cdx = std::move(cf.value());
  }
  std::unique_ptr<WorkArea> wa(new WorkArea(std::move(m)));
  Ops ops(*wa, *wa->impl_);
  ops.attach_journal();
  if (auto st = ops.hold_indexes(); !st.is_ok()) return st;
  ops.set_phantom();
  if (auto st = ops.load_orders(options.read_only); !st.is_ok()) return st;
  wa->impl_->order = wa->impl_->orders.empty() ? 0 : 1;
  if (auto st = ops.top(); !st.is_ok()) return st;
  return wa;
}

core::Status WorkArea::close() {
  if (!impl_->dbf) return core::Status::ok();
  OPS;
  core::Status result = ops.commit();
  if (impl_->temp_cdx) {
    auto st = close_temp_index();
    if (result.is_ok()) result = st;
  }
  if (auto st = impl_->dbf->unlock_all(); result.is_ok()) result = st;
  // Buffered records and the header count join the index's last commit.
  if (!impl_->read_only) {
    if (auto st = impl_->dbf->write_behind(); result.is_ok()) result = st;
  }
  if (impl_->cdx) {
    if (!impl_->read_only) {
      if (auto st = impl_->cdx->flush(); result.is_ok()) result = st;
    }
    if (impl_->cdx_held) {
      impl_->cdx_held = false;
      if (auto st = impl_->cdx->unlock(); result.is_ok()) result = st;
    }
  }
  ops.forget_cursor();
  impl_->orders.clear();
  impl_->cdx.reset();
  impl_->memo.reset();
  impl_->dbf.reset();
  return result;
}

const std::string& WorkArea::alias() const { return impl_->alias; }
const std::string& WorkArea::path() const { return impl_->path; }
bool WorkArea::exclusive() const { return impl_->dbf->exclusive(); }
bool WorkArea::read_only() const { return impl_->read_only; }
const std::vector<FieldDef>& WorkArea::fields() const { return impl_->dbf->header().fields; }
int WorkArea::field_count() const { return static_cast<int>(fields().size()); }
int WorkArea::field_index(std::string_view name) const {
  return find_field(impl_->dbf->header(), name);
}
Tables* WorkArea::tables() const { return impl_->tables; }
core::CodePage WorkArea::code_page() const { return impl_->cp; }

// ---------------------------------------------------------------- orders

int WorkArea::order_count() const { return static_cast<int>(impl_->orders.size()); }
int WorkArea::order() const { return impl_->order; }
std::string WorkArea::order_name() const {
  return impl_->order == 0 ? std::string() : impl_->orders[impl_->order - 1].info.name;
}
std::optional<TagInfo> WorkArea::order_info(int order) const {
  if (order <= 0 || order > order_count()) return std::nullopt;
  return impl_->orders[order - 1].info;
}

core::Status WorkArea::set_order(int order) {
  if (order < 0 || order > order_count()) {
    return core::Status::invalid("order " + std::to_string(order) + " does not exist");
  }
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  impl_->order = order;
  impl_->pos_key = ops.position_key();
  return core::Status::ok();
}

core::Status WorkArea::set_order(std::string_view tag_name) {
  if (tag_name.empty()) return set_order(0);
  for (int i = 0; i < order_count(); ++i) {
    if (equal_nocase(impl_->orders[i].info.name, tag_name)) return set_order(i + 1);
  }
  return core::Status::not_found("tag " + std::string(tag_name) + " not found in " +
                                 impl_->alias);
}

// ---------------------------------------------------------------- movement

core::Status WorkArea::go_top() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  return ops.settled([&] { return ops.top(); });
}

core::Status WorkArea::go_bottom() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  return ops.settled([&] { return ops.bottom(); });
}

core::Status WorkArea::go_to(uint32_t recno) {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  impl_->bof = false;
  impl_->found = false;
  if (recno == 0 || recno > impl_->dbf->record_count()) {
    auto c = impl_->dbf->refresh_count();
    if (!c.is_ok()) return c.status();
  }
  if (recno == 0 || recno > impl_->dbf->record_count()) {
    ops.set_phantom();
    return core::Status::ok();
  }
  return ops.load(recno, nullptr);
}

core::Status WorkArea::skip(int64_t n) {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  return ops.settled([&] { return ops.skip(n); });
}

core::Result<bool> WorkArea::seek(const Value& key, SeekMode mode) {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  return ops.settled([&] { return ops.seek(key, mode); });
}

bool WorkArea::found() const { return impl_->found; }
bool WorkArea::eof() const { return impl_->eof; }
bool WorkArea::bof() const { return impl_->bof; }
uint32_t WorkArea::recno() const { return impl_->recno; }

core::Result<uint32_t> WorkArea::record_count() { return impl_->dbf->refresh_count(); }

void WorkArea::set_deleted_visible(bool visible) { impl_->hide_deleted = !visible; }
bool WorkArea::deleted_visible() const { return !impl_->hide_deleted; }

// ---------------------------------------------------------------- scopes

core::Result<Value> WorkArea::set_scope_top(const Value& key) {
  if (!key.is_nil() && impl_->order > 0) {
    OPS;
    auto e = ops.encode(impl_->orders[impl_->order - 1].info, key, true);
    if (!e.is_ok()) return e.status();
  }
  Value old = impl_->scope().first;
  impl_->scope().first = key;
  return old;
}

core::Result<Value> WorkArea::set_scope_bottom(const Value& key) {
  if (!key.is_nil() && impl_->order > 0) {
    OPS;
    auto e = ops.encode(impl_->orders[impl_->order - 1].info, key, true);
    if (!e.is_ok()) return e.status();
  }
  Value old = impl_->scope().second;
  impl_->scope().second = key;
  return old;
}

void WorkArea::clear_scopes() {
  impl_->scope().first = Value();
  impl_->scope().second = Value();
}

const Value& WorkArea::scope_top() const { return impl_->scope().first; }
const Value& WorkArea::scope_bottom() const { return impl_->scope().second; }

core::Result<uint64_t> WorkArea::key_count() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  if (auto c = impl_->dbf->refresh_count(); !c.is_ok()) return c.status();
  uint64_t n = 0;
  if (impl_->order == 0) {
    for (uint32_t r = 1; r <= impl_->dbf->record_count(); ++r) {
      auto v = ops.visible(r);
      if (!v.is_ok()) return v.status();
      if (v.value()) ++n;
    }
    return n;
  }
  IndexGuard guard(ops.current_file(), LockMode::kShared);
  if (!guard.status().is_ok()) return guard.status();
  CdxTag* t = ops.current_tag();
  if (t == nullptr) return core::Status::invalid("controlling index is missing");
  std::string top = ops.scope_key(impl_->scope().first);
  std::string bottom = ops.scope_key(impl_->scope().second);
  // The scopes are in walk order, the tag's bounds ascending.
  bool desc = impl_->orders[impl_->order - 1].info.descending;
  if (!impl_->hide_deleted) {
    // Every entry counts: the tag counts them by leaves.
    return desc ? t->count(bottom, top) : t->count(top, bottom);
  }
  // The scope's record numbers come from the leaves (kept from one count
  // to the next, so no count allocates once they are big enough), and the
  // deleted flags from the table: in record order, and records near each
  // other in the file read with one read.
  std::vector<uint32_t>& recs = impl_->count_recnos;
  if (auto st = desc ? t->recnos(bottom, top, &recs) : t->recnos(top, bottom, &recs); !st.is_ok()) {
    return st;
  }
  std::sort(recs.begin(), recs.end());
  // Keys of records another station appended after the header was read.
  while (!recs.empty() && !ops.exists(recs.back())) recs.pop_back();
  const DbfHeader& h = impl_->dbf->header();
  const uint64_t length = h.record_length;
  constexpr uint64_t kGap = 8192;      // bytes skipped rather than read apart
  constexpr uint64_t kSpan = 1 << 18;  // bytes of one read at most
  std::string& span = impl_->count_span;

  for (size_t i = 0; i < recs.size();) {
    if (recs[i] == 0) return core::Status::corruption(impl_->path + ": index holds record 0");
    size_t j = i + 1;
    while (j < recs.size() && uint64_t{recs[j] - recs[j - 1]} * length <= kGap &&
           uint64_t{recs[j] - recs[i] + 1} * length <= kSpan) {
      ++j;
    }
    uint64_t at = h.header_length + uint64_t{recs[i] - 1} * length;
    uint64_t bytes = uint64_t{recs[j - 1] - recs[i]} * length + 1;
    if (auto r = impl_->dbf->read_at(at, bytes, span); !r.is_ok()) return r;
    for (size_t k = i; k < j; ++k) {
      if (span[uint64_t{recs[k] - recs[i]} * length] != kDbfDeletedFlag) ++n;
    }
    i = j;
  }
  return n;
}

// ---------------------------------------------------------------- fields

core::Result<Value> WorkArea::get(std::string_view name) const {
  int i = field_index(name);
  if (i < 0) return core::Status::not_found("field " + std::string(name) + " not in " + impl_->alias);
  Ops ops(const_cast<WorkArea&>(*this), *impl_);
  return ops.value(static_cast<size_t>(i));
}

Value WorkArea::get(int index) const {
  if (index < 0 || index >= field_count()) return Value();
  Ops ops(const_cast<WorkArea&>(*this), *impl_);
  auto v = ops.value(static_cast<size_t>(index));
  if (v.is_ok()) return v.value();
  // A memo that cannot be read shows as empty text here; get(name) reports it.
  return Value(std::string());
}

std::string WorkArea::get_char(std::string_view name) const {
  auto v = get(name);
  return v.is_ok() && v->type() == ValueType::kChar ? v->as_char() : std::string();
}
core::Decimal WorkArea::get_decimal(std::string_view name) const {
  auto v = get(name);
  return v.is_ok() && v->type() == ValueType::kNumeric ? v->as_numeric() : core::Decimal();
}
core::Date WorkArea::get_date(std::string_view name) const {
  auto v = get(name);
  return v.is_ok() && v->type() == ValueType::kDate ? v->as_date() : core::Date();
}
bool WorkArea::get_logical(std::string_view name) const {
  auto v = get(name);
  return v.is_ok() && v->type() == ValueType::kLogical && v->as_logical();
}

core::Status WorkArea::set(std::string_view name, const Value& value) {
  int i = field_index(name);
  if (i < 0) return core::Status::not_found("field " + std::string(name) + " not in " + impl_->alias);
  return set(i, value);
}

core::Status WorkArea::set(int index, const Value& value) {
  if (index < 0 || index >= field_count()) return core::Status::invalid("bad field number");
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  if (impl_->eof) return core::Status::invalid(impl_->alias + " stands at end of file");
  if (!impl_->dbf->may_write(impl_->recno)) {
    return core::Status::locked("record " + std::to_string(impl_->recno) + " of " +
                                impl_->alias + " is not locked");
  }
  const DbfHeader& h = impl_->dbf->header();
  const FieldDef& f = h.fields[index];
  if (f.type == 'M') {
    if (value.type() != ValueType::kChar) return core::Status::invalid("memo takes text");
    impl_->memo_pending[index] = value.as_char();
    impl_->dirty = true;
    return core::Status::ok();
  }
  auto text = encode_field(f, value);
  if (!text.is_ok()) return text.status();
  impl_->rec.replace(h.offsets[index], f.length, text.value());
  impl_->dirty = true;
  return core::Status::ok();
}

core::Status WorkArea::set_char(std::string_view name, std::string_view text) {
  return set(name, Value(std::string(text)));
}
core::Status WorkArea::set_decimal(std::string_view name, const core::Decimal& value) {
  return set(name, Value(value));
}
core::Status WorkArea::set_date(std::string_view name, const core::Date& value) {
  return set(name, Value(value));
}
core::Status WorkArea::set_logical(std::string_view name, bool value) {
  return set(name, Value(value));
}

bool WorkArea::deleted() const { return !impl_->rec.empty() && impl_->rec[0] == kDbfDeletedFlag; }

static core::Status set_flag(WorkArea& wa, WorkArea::Impl& m, char flag) {
  if (m.read_only) return core::Status::invalid(m.alias + " is open read-only");
  if (m.eof) return core::Status::invalid(m.alias + " stands at end of file");
  if (!m.dbf->may_write(m.recno)) {
    return core::Status::locked("record " + std::to_string(m.recno) + " of " + m.alias +
                                " is not locked");
  }
  if (m.rec[0] == flag) return core::Status::ok();
  m.rec[0] = flag;
  m.dirty = true;
  return wa.commit();
}

core::Status WorkArea::delete_record() { return set_flag(*this, *impl_, kDbfDeletedFlag); }
core::Status WorkArea::recall() { return set_flag(*this, *impl_, kDbfLiveFlag); }

// ---------------------------------------------------------------- changes

core::Status WorkArea::append_blank() {
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  std::string blank = blank_record(impl_->dbf->header());
  // Shared use: the blank record and its keys are one commit, so that no
  // crash leaves a record its tags do not hold. (An exclusive open's
  // commits run to the next flush, and that commits the keys first.)
  bool with_keys = impl_->cdx && !impl_->dbf->exclusive();
  IndexGuard whole = with_keys ? ops.commit_guard() : IndexGuard();
  if (!whole.status().is_ok()) return whole.status();
  auto r = impl_->dbf->append(blank);
  if (!r.is_ok()) return r.status();
  impl_->rec = blank;
  impl_->orig = blank;
  impl_->recno = r.value();
  impl_->eof = false;
  impl_->bof = false;
  impl_->found = false;
  impl_->dirty = false;
  impl_->keys_pending = false;
  std::fill(impl_->memo_pending.begin(), impl_->memo_pending.end(), std::nullopt);
  // The keys go in with the first commit (at the latest when the area
  // moves, unlocks or closes), so the blank keys are never written only to
  // be replaced. Every movement commits first, and the commit sets the
  // record's place in the controlling order.
  impl_->dirty = true;
  impl_->keys_pending = true;
  impl_->pos_key.clear();
  if (!with_keys) return core::Status::ok();
  impl_->rec_on_disk = true;
  core::Status st = ops.commit();
  impl_->rec_on_disk = false;
  if (st.is_ok()) st = whole.release();
  if (!st.is_ok()) {
    // Undone on disk (or its keys still owed, when the record is there).
    auto count = impl_->dbf->refresh_count();
    if (count.is_ok() && impl_->recno > count.value()) {
      impl_->dirty = false;
      impl_->keys_pending = false;
      ops.go_eof().ignore_error();
    }
  }
  return st;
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

core::Status WorkArea::zap() {
  if (!impl_->dbf->exclusive()) return core::Status::invalid("zap needs exclusive use");
  OPS;
  impl_->dirty = false;
  impl_->keys_pending = false;
  if (impl_->temp_cdx) {
    if (auto st = close_temp_index(); !st.is_ok()) return st;
  }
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

// ---------------------------------------------------------------- locks

core::Status WorkArea::rlock() {
  if (impl_->eof) return core::Status::invalid(impl_->alias + " stands at end of file");
  return rlock(impl_->recno);
}

core::Status WorkArea::rlock(uint32_t recno) {
  if (auto st = impl_->dbf->lock_record(recno); !st.is_ok()) return st;
  // What another station wrote before we held the lock counts.
  if (!impl_->eof && recno == impl_->recno && !impl_->dirty && !impl_->dbf->exclusive()) {
    OPS;
    return ops.load(recno, nullptr);
  }
  return core::Status::ok();
}

core::Status WorkArea::flock() {
  if (auto st = impl_->dbf->lock_file(); !st.is_ok()) return st;
  if (!impl_->eof && !impl_->dirty && !impl_->dbf->exclusive()) {
    OPS;
    return ops.load(impl_->recno, nullptr);
  }
  return core::Status::ok();
}

core::Status WorkArea::unlock(uint32_t recno) {
  OPS;
  // A commit that fails keeps the lock: the change it still owes can only
  // be written under it.
  if (!impl_->eof && recno == impl_->recno) {
    if (auto st = ops.commit(); !st.is_ok()) return st;
  }
  return impl_->dbf->unlock_record(recno);
}

core::Status WorkArea::unlock_all() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;  // locks kept, as above
  return impl_->dbf->unlock_all();
}

bool WorkArea::is_locked(uint32_t recno) const { return impl_->dbf->record_locked(recno); }
bool WorkArea::file_locked() const {
  return impl_->dbf->exclusive() || impl_->dbf->file_locked();
}

// ---------------------------------------------------------------- indexes

core::Status WorkArea::index_on(std::string_view tag, std::string_view key_expr,
                                std::string_view for_expr, bool unique, bool descending) {
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  if (!file_locked()) return core::Status::locked("index creation needs exclusive use of " +
                                                  impl_->alias);
  if (tag.empty() || tag.size() > 10) return core::Status::invalid("tag name must be 1 to 10 characters");
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  WorkArea::Impl::Order o;
  o.info.name = upper_ascii(tag);
  o.info.key_expr = std::string(key_expr);
  o.info.for_expr = std::string(for_expr);
  o.info.unique = unique;
  o.info.descending = descending;
  // Key type and width come from the key's value on a blank record.
  ops.set_phantom();
  if (auto st = ops.compile_order(o, false); !st.is_ok()) return st;
  if (o.cond && o.cond->type() != ValueType::kLogical) {
    return core::Status::invalid("FOR condition of " + o.info.name + " is not logical");
  }
  auto probe = o.key->eval(*this);
  if (!probe.is_ok()) return probe.status();
  switch (probe->type()) {
    case ValueType::kChar:
      o.info.type = KeyType::kChar;
      o.info.key_length = static_cast<int>(probe->as_char().size());
      if (o.info.key_length < 1 || o.info.key_length > 240) {
        return core::Status::invalid("key of " + o.info.name + " must be 1 to 240 bytes");
      }
      break;
    case ValueType::kNumeric: o.info.type = KeyType::kNumeric; o.info.key_length = 8; break;
    case ValueType::kDate: o.info.type = KeyType::kDate; o.info.key_length = 8; break;
    case ValueType::kLogical: o.info.type = KeyType::kLogical; o.info.key_length = 1; break;
    default: return core::Status::invalid("key of " + o.info.name + " has no type");
  }
  if (!impl_->cdx) {
    std::string path = find_sibling(impl_->parts, ".cdx");
    if (path.empty()) path = new_sibling(impl_->parts, ".cdx");
    auto cf = CdxFile::create(path, impl_->cp, true);
    if (!cf.is_ok()) return cf.status();
    impl_->cdx = std::move(cf.value());
    impl_->cdx_held = false;
    ops.attach_journal();
    if (auto st = impl_->dbf->set_flags(impl_->dbf->header().flags | kDbfFlagStructuralCdx);
        !st.is_ok()) {
      return st;
    }
    if (auto st = ops.hold_indexes(); !st.is_ok()) return st;
  }
  o.file = impl_->cdx.get();
  if (auto st = impl_->dbf->refresh_count(); !st.is_ok()) return st.status();
  if (auto st = ops.build(o); !st.is_ok()) {
    ops.set_phantom();
    return st;
  }
  if (auto st = ops.load_orders(false); !st.is_ok()) return st;
  impl_->order = 0;
  for (int i = 0; i < order_count(); ++i) {
    if (impl_->orders[i].info.name == o.info.name && !impl_->orders[i].temp) impl_->order = i + 1;
  }
  clear_scopes();
  return ops.settled([&] { return ops.top(); });
}

core::Status WorkArea::reindex() {
  if (impl_->read_only) return core::Status::invalid(impl_->alias + " is open read-only");
  if (!file_locked()) return core::Status::locked("reindex needs exclusive use of " + impl_->alias);
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  if (auto st = impl_->dbf->refresh_count(); !st.is_ok()) return st.status();
  {
    // Every tag in one commit: a kill leaves the old index whole.
    IndexGuard whole = ops.commit_guard();
    if (!whole.status().is_ok()) return whole.status();
    for (auto& o : impl_->orders) {
      if (o.temp) continue;
      if (auto st = ops.build(o); !st.is_ok()) return st;
    }
    if (auto st = whole.release(); !st.is_ok()) return st;
  }
  if (auto st = ops.load_orders(false); !st.is_ok()) return st;
  return ops.settled([&] { return ops.top(); });
}

core::Result<size_t> WorkArea::rebuild_index(const std::string& path,
                                             const OpenOptions& options) {
  auto found = find_table_file(path);
  if (!found.is_ok()) return found.status();
  PathParts parts = split_path(found.value());
  std::string cdx = find_sibling(parts, ".cdx");
  if (cdx.empty()) return core::Status::not_found("index file of " + found.value() + " is missing");
  OpenOptions o = options;
  o.exclusive = true;  // nobody else has the table, so nobody has its index
  o.read_only = false;
  o.open_structural_index = false;
  auto wa = WorkArea::open(found.value(), o);
  if (!wa.is_ok()) return wa.status();
  WorkArea::Impl& m = *wa.value()->impl_;
  if (auto st = recover_index_journal(cdx); !st.is_ok()) {
    if (st.code() != core::Status::Code::kCorruption) return st;
    if (env().unlink(journal_path_for(cdx).c_str()) != 0) {
      return core::Status::io(errno_text(("remove " + journal_path_for(cdx)).c_str()));
    }
  }
  std::vector<TagInfo> tags;
  {
    auto old = CdxFile::open(cdx, m.cp, true);
    if (!old.is_ok()) return old.status();
    auto listed = old.value()->tags();
    if (!listed.is_ok()) return listed.status();
    tags = std::move(listed.value());
  }
  std::string fresh = cdx + ".NEW";
  {
    auto nf = CdxFile::create(fresh, m.cp, true);
    if (!nf.is_ok()) return nf.status();
    Ops ops(*wa.value(), m);
    core::Status st;
    for (const TagInfo& info : tags) {
      WorkArea::Impl::Order order;
      order.file = nf.value().get();
      order.info = info;
      st = ops.compile_order(order, false);
      if (st.is_ok() && order.key) {
        switch (order.key->type()) {
          case ValueType::kChar: order.info.type = KeyType::kChar; break;
          case ValueType::kNumeric: order.info.type = KeyType::kNumeric; break;
          case ValueType::kDate: order.info.type = KeyType::kDate; break;
          case ValueType::kLogical: order.info.type = KeyType::kLogical; break;
          default: break;
        }
      }
      if (st.is_ok()) st = ops.build(order);
      if (!st.is_ok()) break;
    }
    if (st.is_ok()) st = nf.value()->flush();
    if (st.is_ok()) {
      // The new file whole on disk before its name replaces the old one.
      int fd = env().open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || env().sync(fd, false) != 0) st = core::Status::io(errno_text(("sync " + fresh).c_str()));
      if (fd >= 0) env().close(fd);
    }
    if (!st.is_ok()) {
      nf.value().reset();
      erase_file(fresh).ignore_error();  // the build's failure is the news
      return st;
    }
  }
  if (env().rename(fresh.c_str(), cdx.c_str()) != 0) {
    return core::Status::io(errno_text(("rename " + fresh + " to " + cdx).c_str()));
  }
  // The fresh file's own journal (finished) has no file left to serve.
  if (auto st = erase_file(journal_path_for(fresh)); !st.is_ok()) return st;
  if (!m.dbf->header().has_structural_cdx()) {
    if (auto st = m.dbf->set_flags(m.dbf->header().flags | kDbfFlagStructuralCdx); !st.is_ok()) {
      return st;
    }
  }
  if (auto st = wa.value()->close(); !st.is_ok()) return st;
  return tags.size();
}

core::Result<std::optional<std::string>> WorkArea::key_of_current(int order) {
  if (order <= 0 || order > order_count()) return core::Status::invalid("no such order");
  OPS;
  return ops.key_of(impl_->orders[order - 1], false);
}

CdxTag* WorkArea::order_tag(int order) {
  OPS;
  return ops.tag(order);
}

core::Status WorkArea::create_temp_index(
    const std::string& path, const std::function<core::Result<std::string>(WorkArea&)>& key,
    int key_length, const ProgressFn& progress, uint64_t step) {
  if (impl_->temp_cdx) return core::Status::invalid("a temporary index is open already");
  if (key_length < 1 || key_length > 240) return core::Status::invalid("bad temporary key length");
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  PathParts p = split_path(path);
  std::string file = p.ext.empty() ? path + ".cdx" : path;
  auto cf = CdxFile::create(file, impl_->cp, true);
  if (!cf.is_ok()) return cf.status();
  impl_->temp_cdx = std::move(cf.value());
  impl_->temp_path = file;
  WorkArea::Impl::Order o;
  o.file = impl_->temp_cdx.get();
  o.temp = true;
  o.key_fn = key;
  o.info.name = "TEMP";
  o.info.type = KeyType::kChar;
  o.info.key_length = key_length;

  // Walk the visible records of the current scope in the controlling order.
  core::Status failure;
  bool stopped = false;
  bool started = false;
  uint64_t done = 0;
  if (step == 0) step = 1;
  auto source = [&](KeyEntry& out) -> bool {
    core::Status st = started ? ops.skip(1) : ops.top();
    started = true;
    if (!st.is_ok()) {
      failure = st;
      return false;
    }
    if (impl_->eof) return false;
    auto k = key(*this);
    if (!k.is_ok()) {
      failure = k.status();
      return false;
    }
    out.key = keys::encode_char(k.value(), key_length);
    out.recno = impl_->recno;
    ++done;
    if (progress && done % step == 0 && !progress(done)) {
      stopped = true;
      return false;
    }
    return true;
  };
  core::Status st = impl_->temp_cdx->build_tag(o.info, source);
  if (st.is_ok() && !failure.is_ok()) st = failure;
  if (st.is_ok() && stopped) st = core::Status::invalid("index build stopped");
  if (!st.is_ok()) {
    impl_->temp_cdx.reset();
    erase_file(impl_->temp_path).ignore_error();  // the build's failure is the news
    erase_file(journal_path_for(impl_->temp_path)).ignore_error();
    impl_->temp_path.clear();
    return st;
  }
  impl_->temp_prev_order = impl_->order;
  impl_->orders.push_back(std::move(o));
  impl_->order = order_count();
  impl_->temp_held = false;
  if (auto held = ops.hold_indexes(); !held.is_ok()) return held;
  clear_scopes();
  return ops.settled([&] { return ops.top(); });
}

core::Status WorkArea::create_temp_index(const std::string& path, std::string_view key_expr,
                                         const ProgressFn& progress, uint64_t step) {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  auto compiled = Expression::compile(key_expr, *this);
  if (!compiled.is_ok()) return compiled.status();
  if (compiled->type() != ValueType::kChar) {
    return core::Status::invalid("temporary index key must be text: " + std::string(key_expr));
  }
  // The width: the key's value on a blank record.
  uint32_t here = impl_->eof ? 0 : impl_->recno;
  ops.set_phantom();
  auto probe = compiled->eval(*this);
  if (auto st = here ? ops.load(here, nullptr) : core::Status::ok(); !st.is_ok()) return st;
  if (!probe.is_ok()) return probe.status();
  int length = static_cast<int>(probe->as_char().size());
  auto expr = std::make_shared<Expression>(std::move(compiled.value()));
  auto key = [expr](WorkArea& area) -> core::Result<std::string> {
    auto v = expr->eval(area);
    if (!v.is_ok()) return v.status();
    return v->as_char();
  };
  return create_temp_index(path, key, length, progress, step);
}

core::Status WorkArea::close_temp_index() {
  if (!impl_->temp_cdx) return core::Status::ok();
  OPS;
  core::Status st = ops.commit();
  int t = ops.temp_order();
  bool controlling = impl_->order == t;
  if (t > 0) impl_->orders.erase(impl_->orders.begin() + (t - 1));
  if (controlling) {
    impl_->order = std::min(impl_->temp_prev_order, order_count());
  }
  impl_->scopes.erase("\x01TEMP");
  impl_->pos_key = ops.position_key();
  ops.forget_cursor();
  impl_->temp_held = false;
  impl_->temp_cdx.reset();
  auto e = erase_file(impl_->temp_path);
  if (auto j = erase_file(journal_path_for(impl_->temp_path)); e.is_ok()) e = j;
  impl_->temp_path.clear();
  return st.is_ok() ? e : st;
}

bool WorkArea::has_temp_index() const { return impl_->temp_cdx != nullptr; }

core::Status WorkArea::with_index_read_lock(const std::function<core::Status()>& walk) {
  CdxFile* file = impl_->cdx.get();
  if (file == nullptr || impl_->cdx_held) return walk();
  // The lock is taken for real: every commit of another station waits for
  // it, so the moves inside need no look at the counter after their reads,
  // and records near each other are read in blocks.
  if (auto st = file->lock_shared_firm(); !st.is_ok()) return st;
  impl_->dbf->begin_steady_reads();
  core::Status st = walk();
  impl_->dbf->end_steady_reads();
  core::Status released = file->unlock();
  return st.is_ok() ? released : st;
}

// ---------------------------------------------------------------- context

std::optional<Value> WorkArea::field(std::string_view alias, std::string_view name) const {
  if (!alias.empty() && !equal_nocase(alias, impl_->alias)) {
    if (impl_->tables == nullptr) return std::nullopt;
    WorkArea* other = impl_->tables->find(alias);
    if (other == nullptr) return std::nullopt;
    return other->field("", name);
  }
  int i = field_index(name);
  if (i < 0) return std::nullopt;
  return get(i);
}

const RecordContext* WorkArea::alias_context(std::string_view alias) const {
  if (alias.empty() || equal_nocase(alias, impl_->alias)) return this;
  return impl_->tables ? impl_->tables->find(alias) : nullptr;
}

std::optional<FieldSize> WorkArea::field_size(std::string_view alias, std::string_view name) const {
  if (!alias.empty() && !equal_nocase(alias, impl_->alias)) {
    WorkArea* other = impl_->tables ? impl_->tables->find(alias) : nullptr;
    return other ? other->field_size("", name) : std::nullopt;
  }
  int i = field_index(name);
  if (i < 0) return std::nullopt;
  const FieldDef& f = fields()[i];
  return FieldSize{f.length, f.decimals};
}

// ---------------------------------------------------------------- state lists

core::Status save_area(AreaStateList& list, WorkArea& area, int order) {
  AreaState s;
  s.area = &area;
  s.order = area.order();
  s.recno = area.recno();
  s.eof = area.eof();
  list.push_back(s);
  if (order >= 0 && order != area.order()) return area.set_order(order);
  return core::Status::ok();
}

core::Status restore_areas(const AreaStateList& list) {
  core::Status result;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->area == nullptr) continue;
    core::Status st = it->area->set_order(it->order);
    if (st.is_ok()) {
      st = it->eof ? it->area->go_to(0) : it->area->go_to(it->recno);
    }
    if (result.is_ok() && !st.is_ok()) result = st;
  }
  return result;
}

// ---------------------------------------------------------------- Tables

Tables::~Tables() { close_all().ignore_error(); }  // close_all() first to hear of a failure

core::Result<WorkArea*> Tables::open(const std::string& path, const OpenOptions& options) {
  OpenOptions o = options;
  if (o.alias.empty()) o.alias = split_path(path).stem;
  if (find(o.alias) != nullptr) return core::Status::exists("alias " + o.alias + " is in use");
  auto wa = WorkArea::open(path, o);
  if (!wa.is_ok()) return wa.status();
  wa.value()->impl_->tables = this;
  areas_.push_back(std::move(wa.value()));
  return areas_.back().get();
}

WorkArea* Tables::find(std::string_view alias) const {
  for (const auto& a : areas_) {
    if (equal_nocase(a->alias(), alias)) return a.get();
  }
  return nullptr;
}

core::Status Tables::close(std::string_view alias) {
  for (auto it = areas_.begin(); it != areas_.end(); ++it) {
    if (equal_nocase((*it)->alias(), alias)) {
      core::Status st = (*it)->close();
      areas_.erase(it);
      return st;
    }
  }
  return core::Status::not_found("alias " + std::string(alias) + " is not open");
}

core::Status Tables::close_all() {
  core::Status result;
  while (!areas_.empty()) {
    core::Status st = areas_.back()->close();
    if (result.is_ok() && !st.is_ok()) result = st;
    areas_.pop_back();
  }
  return result;
}

std::vector<WorkArea*> Tables::areas() const {
  std::vector<WorkArea*> r;
  for (const auto& a : areas_) r.push_back(a.get());
  return r;
}

}  // namespace xbase
