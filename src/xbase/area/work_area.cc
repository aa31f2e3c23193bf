// A work area: opening and closing a table with its memo and indexes,
// choosing the order, moving, scopes, key counts, fields, record locks and
// the record context expressions read from.
#include "xbase/area/work_area_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

namespace xbase {

using table_paths::split_path;
using work_area_internal::IndexGuard;
using work_area_internal::Ops;

WorkArea::WorkArea(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WorkArea::~WorkArea() {
  if (impl_ && impl_->dbf) close().ignore_error();  // close() first to hear of a failure
}

// ---------------------------------------------------------------- open

core::Result<std::unique_ptr<WorkArea>> WorkArea::open(const std::string& path,
                                                       const OpenOptions& options) {
  // The table's files are found by name, the directory read once at most
  // (an office's data directory holds a folder per enterprise).
  table_paths::TableFiles files(path);
  auto found = files.table();
  if (!found.is_ok()) return found.status();
  auto m = std::make_unique<Impl>();
  m->path = found.value();
  m->parts = split_path(m->path);
  m->read_only = options.read_only;
  m->commits = options.commits;
  m->alias = core::ascii_upper(options.alias.empty() ? m->parts.stem : options.alias);
  auto sibling = [&files](std::string_view ext) {
    auto found = files.find(ext);
    return found ? found.value() : std::string();
  };
  std::string cdx;
  if (options.open_structural_index) {
    // A commit its writer did not finish is undone before anything is read.
    cdx = sibling(".cdx");
    if (!cdx.empty()) {
      if (auto st = recover_index_journal(cdx, options.commits); !st.is_ok()) return st;
    }
  }
  auto dbf = DbfFile::open(m->path, options.exclusive, options.read_only, options.count_past_end_ok);
  if (!dbf.is_ok()) return dbf.status();
  m->dbf = std::move(dbf.value());
  const DbfHeader& h = m->dbf->header();
  m->cp = code_page_of_mark(h.code_page_mark).value_or(options.code_page);
  m->memo_pending.resize(h.fields.size());
  if (h.has_memo()) {
    bool dbt = h.version == kDbfVersionDbtMemo;
    std::string memo = sibling(dbt ? ".dbt" : ".fpt");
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
    if (cdx.empty()) return core::Status::not_found("index file of " + m->path + " is missing");
    auto cf = CdxFile::open(cdx, m->cp, options.read_only, options.commits,
                            options.read_only && options.untrusted_index_ok);
    if (!cf.is_ok()) return cf.status();
    m->cdx = std::move(cf.value());
  }
  std::unique_ptr<WorkArea> wa(new WorkArea(std::move(m)));
  Ops ops(*wa, *wa->impl_);
  ops.attach_journal();
  if (auto st = ops.hold_indexes(); !st.is_ok()) return st;
  ops.set_phantom();
  if (auto st = ops.load_orders(options.read_only); !st.is_ok()) return st;
  if (auto st = ops.give_record_keys(); !st.is_ok()) return st;
  wa->impl_->order = wa->impl_->orders.empty() ? 0 : 1;
  if (auto st = ops.top(); !st.is_ok()) return st;
  return wa;
}

core::Status WorkArea::close() {
  if (!impl_->dbf) return core::Status::ok();
  OPS;
  core::Status result = ops.commit();
  if (impl_->temp_cdx) result = core::first_failure(std::move(result), close_temp_index());
  result = core::first_failure(std::move(result), impl_->dbf->unlock_all());
  // Buffered records and the header count join the index's last commit.
  if (!impl_->read_only) {
    result = core::first_failure(std::move(result), impl_->dbf->write_behind());
  }
  if (impl_->cdx) {
    if (!impl_->read_only) {
      result = core::first_failure(std::move(result), impl_->cdx->flush());
    }
    if (impl_->cdx_held) {
      impl_->cdx_held = false;
      result = core::first_failure(std::move(result), impl_->cdx->unlock());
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
  return impl_->dbf->field_index(name);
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
    if (core::ascii_iequal(impl_->orders[i].info.name, tag_name)) return set_order(i + 1);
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

namespace {

// Visible records in natural order.
core::Result<uint64_t> count_visible_records(WorkArea::Impl& m, Ops& ops) {
  if (auto c = m.dbf->refresh_count(); !c.is_ok()) return c.status();
  uint64_t n = 0;
  for (uint32_t r = 1; r <= m.dbf->record_count(); ++r) {
    auto v = ops.visible(r);
    if (!v.is_ok()) return v.status();
    if (v.value()) ++n;
  }
  return n;
}

// The record numbers of the tag's entries from `low` to `high` into
// m.count_recnos (kept from one count to the next, so no count allocates
// once it is big enough), in record order and without those of records
// another station appended after the header was read.
core::Status scope_recnos(WorkArea::Impl& m, Ops& ops, CdxTag& t, const std::string& low, const std::string& high) {
  std::vector<uint32_t>& recs = m.count_recnos;
  if (auto st = t.recnos(low, high, &recs); !st.is_ok()) return st;
  // In record order (a scope of entries added in order often is already).
  if (!std::is_sorted(recs.begin(), recs.end())) std::sort(recs.begin(), recs.end());
  // Keys of records another station appended after the header was read.
  while (!recs.empty() && !ops.exists(recs.back())) recs.pop_back();
  return core::Status::ok();
}

// Whether the flags read by earlier counts serve this one (and the flags
// it reads are kept for the next): only while the table is as it was
// then (the structural index's counter moves with every change of a flag).
core::Result<bool> keep_known_flags(WorkArea::Impl& m, Ops& ops) {
  if (ops.current_file() != m.cdx.get()) return false;
  auto counter = m.cdx->change_counter();  // of the hold: no read
  if (!counter.is_ok()) return counter.status();
  struct stat st;
  if (::fstat(m.dbf->fd(), &st) != 0) {
    return core::Status::system_error(m.path + ": stat", errno);
  }
  const DeletedSet::Stamp stamp{counter.value(), static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec,
                                st.st_mtim.tv_nsec};
  const auto clock = std::chrono::system_clock::now().time_since_epoch();
  return m.deleted_set.begin(stamp, std::chrono::duration_cast<std::chrono::seconds>(clock).count());
}

// Counts the records of m.count_recnos (ascending) whose deleted flag is
// clear. Flags the DeletedSet holds (`keep`) are taken from it; the others
// are read from the table, records near each other in the file with one
// read and such reads issued together, into buffers kept from one count
// to the next. With `keep`, every flag read is noted for the next count.
class UndeletedCount {
 public:
  UndeletedCount(WorkArea::Impl& m, bool keep)
      : m_(m), recs_(m.count_recnos), known_(m.deleted_set), keep_(keep), length_(m.dbf->header().record_length) {}
  core::Result<uint64_t> count();

 private:
  static constexpr uint64_t kGap = 8192;       // bytes skipped rather than read apart
  static constexpr uint64_t kSpan = 1 << 18;   // bytes of one read at most
  static constexpr uint64_t kBatch = 1 << 19;  // bytes of reads issued together at most

  // The end of the run of records from recs_[i] on that one read takes.
  size_t run_end(size_t i) const;
  // The bytes of the read of the run [i, j) of recs_.
  uint64_t bytes_of(size_t i, size_t j) const { return uint64_t{recs_[j - 1] - recs_[i]} * length_ + 1; }
  // Counts the run [i, j) by the flags known, when every one of them is.
  bool count_known(size_t i, size_t j);
  // Reads the runs gathered so far (m_.count_runs) together and counts them.
  core::Status read_runs();
  // Counts the run [i, j) by its read (`b`: recs_[i]'s record on).
  void count_read(size_t i, size_t j, const char* b);

  WorkArea::Impl& m_;
  const std::vector<uint32_t>& recs_;
  DeletedSet& known_;
  const bool keep_;
  const uint64_t length_;
  uint64_t n_ = 0;
};

core::Result<uint64_t> UndeletedCount::count() {
  std::vector<std::pair<size_t, size_t>>& runs = m_.count_runs;  // [i, j) of recs_
  // Runs a count whose read failed left behind are not this count's:
  // their places are in another scope's record numbers.
  runs.clear();
  uint64_t gathered = 0;
  for (size_t i = 0; i < recs_.size();) {
    if (recs_[i] == 0) return core::Status::corruption(m_.path + ": index holds record 0");
    const size_t j = run_end(i);
    if (keep_ && count_known(i, j)) {
      i = j;
      continue;
    }
    if (!runs.empty() && gathered + bytes_of(i, j) > kBatch) {
      if (auto st = read_runs(); !st.is_ok()) return st;
      gathered = 0;
    }
    runs.emplace_back(i, j);
    gathered += bytes_of(i, j);
    i = j;
  }
  if (auto st = read_runs(); !st.is_ok()) return st;
  return n_;
}

size_t UndeletedCount::run_end(size_t i) const {
  size_t j = i + 1;
  while (j < recs_.size() && uint64_t{recs_[j] - recs_[j - 1]} * length_ <= kGap &&
         uint64_t{recs_[j] - recs_[i] + 1} * length_ <= kSpan) {
    ++j;
  }
  return j;
}

bool UndeletedCount::count_known(size_t i, size_t j) {
  uint64_t live = 0;
  size_t k = i;
  for (int f; k < j && (f = known_.flag(recs_[k])) >= 0; ++k) live += f == 0;
  if (k < j) return false;
  n_ += live;
  return true;
}

core::Status UndeletedCount::read_runs() {
  std::vector<std::pair<size_t, size_t>>& runs = m_.count_runs;
  std::string& buffer = m_.count_span;
  std::vector<ReadSpan>& reads = m_.count_reads;
  const uint64_t header_length = m_.dbf->header().header_length;
  uint64_t total = 0;
  for (auto [i, j] : runs) total += bytes_of(i, j);
  if (buffer.size() < total) buffer.resize(total);
  reads.clear();
  uint64_t used = 0;
  for (auto [i, j] : runs) {
    reads.push_back(ReadSpan{header_length + uint64_t{recs_[i] - 1} * length_, bytes_of(i, j), buffer.data() + used});
    used += bytes_of(i, j);
  }
  if (auto st = m_.dbf->read_many(reads.data(), reads.size()); !st.is_ok()) return st;
  for (size_t k = 0; k < runs.size(); ++k) count_read(runs[k].first, runs[k].second, reads[k].out);
  runs.clear();
  return core::Status::ok();
}

void UndeletedCount::count_read(size_t i, size_t j, const char* b) {
  for (size_t q = i; q < j; ++q) {
    if (b[uint64_t{recs_[q] - recs_[i]} * length_] != kDbfDeletedFlag) ++n_;
  }
  // The read holds the flags of every record between as well.
  for (uint64_t r = recs_[i]; keep_ && r <= recs_[j - 1]; ++r) {
    known_.note(static_cast<uint32_t>(r), b[(r - recs_[i]) * length_] == kDbfDeletedFlag);
  }
}

}  // namespace

core::Result<uint64_t> WorkArea::key_count() {
  OPS;
  if (auto st = ops.commit(); !st.is_ok()) return st;
  if (impl_->order == 0) return count_visible_records(*impl_, ops);
  IndexGuard guard(ops.current_file(), IndexGuard::Firm{});
  if (!guard.status().is_ok()) return guard.status();
  CdxTag* t = ops.current_tag();
  if (t == nullptr) return core::Status::invalid("controlling index is missing");
  std::string low = ops.scope_key(impl_->scope().first);
  std::string high = ops.scope_key(impl_->scope().second);
  // The scopes are in walk order, the tag's bounds ascending.
  if (impl_->orders[impl_->order - 1].info.descending) std::swap(low, high);
  if (!impl_->hide_deleted) {
    // Every entry counts: the tag counts them by leaves.
    return t->count(low, high);
  }
  // The scope's record numbers come from the leaves, and the deleted
  // flags from the table: in record order, and records near each other in
  // the file read with one read.
  if (auto st = scope_recnos(*impl_, ops, *t, low, high); !st.is_ok()) return st;
  auto keep = keep_known_flags(*impl_, ops);
  if (!keep.is_ok()) return keep.status();
  return UndeletedCount(*impl_, keep.value()).count();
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
  const DbfHeader& h = impl_->dbf->header();
  const FieldDef& f = h.fields[index];
  if (f.type != 'M') return decode_field(f, std::string_view(impl_->rec).substr(h.offsets[index], f.length));
  Ops ops(const_cast<WorkArea&>(*this), *impl_);
  auto v = ops.value(static_cast<size_t>(index));
  if (v.is_ok()) return std::move(v).value();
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

// What every field write needs: a field, a record and the right to change it.
static core::Status may_set(const WorkArea& wa, const WorkArea::Impl& m, int index) {
  if (index < 0 || index >= wa.field_count()) return core::Status::invalid("bad field number");
  if (m.read_only) return core::Status::invalid(m.alias + " is open read-only");
  if (m.eof) return core::Status::invalid(m.alias + " stands at end of file");
  if (!m.dbf->may_write(m.recno)) {
    return core::Status::locked("record " + std::to_string(m.recno) + " of " + m.alias +
                                " is not locked");
  }
  return core::Status::ok();
}

core::Status WorkArea::set(int index, const Value& value) {
  if (auto st = may_set(*this, *impl_, index); !st.is_ok()) return st;
  const DbfHeader& h = impl_->dbf->header();
  const FieldDef& f = h.fields[index];
  if (f.type == 'M') {
    if (value.type() != ValueType::kChar) return core::Status::invalid("memo takes text");
    impl_->memo_pending[index] = value.as_char();
    impl_->dirty = true;
    return core::Status::ok();
  }
  // Encoded in place: a refused value writes nothing.
  if (auto st = encode_field(f, value, impl_->rec.data() + h.offsets[index]); !st.is_ok()) {
    return st;
  }
  impl_->dirty = true;
  return core::Status::ok();
}

core::Status WorkArea::set_char(std::string_view name, std::string_view text) {
  // A character field takes the text as it is, without a Value's copy.
  int i = field_index(name);
  if (i < 0 || fields()[i].type != 'C') return set(name, Value(std::string(text)));
  if (auto st = may_set(*this, *impl_, i); !st.is_ok()) return st;
  encode_char_field(fields()[i], text, impl_->rec.data() + impl_->dbf->header().offsets[i]);
  impl_->dirty = true;
  return core::Status::ok();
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

// ---------------------------------------------------------------- locks

core::Status WorkArea::rlock() {
  if (impl_->eof) return core::Status::invalid(impl_->alias + " stands at end of file");
  return rlock(impl_->recno);
}

namespace {

// A lock just granted may have come free with the death of a writer in its
// commit: the commit is recovered before anything is read under the lock,
// or the record read would be half of it, written back whole with the
// holder's change while the recovery put the index back.
core::Status settle_granted(WorkArea::Impl& m, bool held_before) {
  if (held_before || !m.cdx || m.dbf->exclusive()) return core::Status::ok();
  return m.cdx->settle_commits();
}

}  // namespace

core::Status WorkArea::rlock(uint32_t recno) {
  const bool held = impl_->dbf->record_locked(recno);
  if (auto st = impl_->dbf->lock_record(recno); !st.is_ok()) return st;
  if (auto st = settle_granted(*impl_, held); !st.is_ok()) return st;
  // What another station wrote before we held the lock counts.
  if (!impl_->eof && recno == impl_->recno && !impl_->dirty && !impl_->dbf->exclusive()) {
    OPS;
    return ops.load(recno, nullptr);
  }
  return core::Status::ok();
}

core::Status WorkArea::flock() {
  const bool held = impl_->dbf->file_locked();
  if (auto st = impl_->dbf->lock_file(); !st.is_ok()) return st;
  if (auto st = settle_granted(*impl_, held); !st.is_ok()) return st;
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

// ---------------------------------------------------------------- context

std::optional<Value> WorkArea::field(std::string_view alias, std::string_view name) const {
  if (!alias.empty() && !core::ascii_iequal(alias, impl_->alias)) {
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
  if (alias.empty() || core::ascii_iequal(alias, impl_->alias)) return this;
  return impl_->tables ? impl_->tables->find(alias) : nullptr;
}

std::optional<FieldSize> WorkArea::field_size(std::string_view alias, std::string_view name) const {
  if (!alias.empty() && !core::ascii_iequal(alias, impl_->alias)) {
    WorkArea* other = impl_->tables ? impl_->tables->find(alias) : nullptr;
    return other ? other->field_size("", name) : std::nullopt;
  }
  int i = field_index(name);
  if (i < 0) return std::nullopt;
  const FieldDef& f = fields()[i];
  return FieldSize{f.length, f.decimals};
}

}  // namespace xbase
