// The operations of a work area that read: keys of the current record,
// positioning on a record, scopes, movement through an order or the
// file, seeks, and field values.
#include "xbase/area/work_area_internal.h"

#include <algorithm>

namespace xbase {
namespace work_area_internal {

// Reuses the kept cursor while the controlling order is the one it was made for; otherwise drops
// it and makes a fresh one from the current tag. With no current tag the kept cursor stays empty
// and nullptr is returned, so callers must check.
CdxCursor* Ops::kept_cursor() {
  if (m_.cursor && m_.cursor_order == m_.order) return m_.cursor.get();
  m_.cursor.reset();
  CdxTag* t = current_tag();
  if (t == nullptr) return nullptr;
  m_.cursor = t->cursor();
  m_.cursor_order = m_.order;
  return m_.cursor.get();
}

// Locks the compound index only when the table is open exclusive, shared for a read-only area and
// exclusive otherwise; the temporary index is always locked exclusive. The held flags make a
// second call a no-op, and a failing first lock returns before the temporary index is tried.
core::Status Ops::hold_indexes() {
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

// A prefix search with text shorter than the key length returns the text unpadded, so a seek can
// match on the leading bytes; full keys are padded or cut to key_length. Dates are encoded as
// their Julian day number, like numbers. A value of the wrong type is an invalid status, not a
// conversion.
core::Result<std::string> Ops::encode(const TagInfo& info, const Value& v, bool prefix) const {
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

// With old set, the guard swaps rec and orig so every evaluation below reads the original image,
// and use_orig tells memo_text to skip pending memo text. Its destructor swaps back only if it
// swapped and restores the earlier flag, on every return path.
core::Result<std::optional<std::string>> Ops::key_of(WorkArea::Impl::Order& o, bool old) {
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
  // A FOR that is false yields an empty optional: the record has no entry in this tag. A FOR whose
  // value is not logical is an error rather than false.
  if (o.cond) {
    auto c = o.cond->eval(wa_);
    if (!c.is_ok()) return c.status();
    if (c->type() != ValueType::kLogical) return core::Status::invalid("FOR is not logical");
    if (!c->as_logical()) return std::optional<std::string>();
  }
  if (!o.key) return core::Status::unsupported("tag " + o.info.name + " cannot be maintained");
  // A key of the common shapes from the record's bytes, as a bulk build
  // computes it.
  if (const KeyPlan* plan = key_plan(o); plan != nullptr && m_.rec.size() == header().record_length) {
    std::string k;
    plan->encode(m_.rec, k);
    return std::optional<std::string>(std::move(k));
  }
  auto v = o.key->eval(wa_);
  if (!v.is_ok()) return v.status();
  auto e = encode(o.info, v.value(), false);
  if (!e.is_ok()) return e.status();
  return std::optional<std::string>(std::move(e.value()));
}

// Installs callbacks that let the index ask for the record count and for a record's key when it
// repairs itself. They capture raw pointers to the area and its state and build a fresh Ops each
// call, so they rely on both outliving the index's use of them. Nothing is installed without an
// index or when read-only.
core::Status Ops::give_record_keys() {
  if (!m_.cdx || m_.read_only) return core::Status::ok();
  WorkArea* wa = &wa_;
  WorkArea::Impl* m = &m_;
  RecordKeys keys;
  keys.count = [m]() { return m->dbf->refresh_count(); };
  keys.key_of = [wa, m](const TagInfo& tag, uint32_t recno) { return Ops(*wa, *m).key_of_record(tag.name, recno); };
  m_.cdx->set_record_keys(std::move(keys));
  // A repair its open found owed (the keys were not known yet) is made at
  // once, before the area reads through the index.
  return m_.cdx->make_owed_repair();
}

// Looks up the permanent order of the compound index named tag; the loop does not stop early, so
// the last matching order is used. The record is read straight from the table at header_length +
// (recno - 1) * record_length, e.g. header 200, length 50, recno 3 gives offset 300, and its key
// is taken through key_of with old set while keep is alive.
core::Result<std::optional<std::string>> Ops::key_of_record(const std::string& tag, uint32_t recno) {
  WorkArea::Impl::Order* order = nullptr;
  for (auto& o : m_.orders) {
    if (o.file == m_.cdx.get() && !o.temp && o.info.name == tag) order = &o;
  }
  if (order == nullptr) {
    return core::Status::invalid(m_.path + ": no order of its index's tag " + tag + " to repair it by");
  }
  const DbfHeader& h = header();
  std::string record;
  if (auto st = m_.dbf->read_at(h.header_length + uint64_t{recno - 1} * h.record_length, h.record_length, record);
      !st.is_ok()) {
    return st;
  }
  OldImageStandIn keep(m_, std::move(record), recno);
  return key_of(*order, true);
}

// The plan is cached on the order and remade only when the key type or length differs from what it
// was made for. When make yields no plan, plan_made still stays set, so the slow path is used
// without retrying until type or length changes.
const KeyPlan* Ops::key_plan(WorkArea::Impl::Order& o) {
  if (!o.key || o.temp) return nullptr;
  if (!o.plan_made || o.plan_type != o.info.type || o.plan_length != o.info.key_length) {
    o.plan = KeyPlan::make(*o.key, header(), o.info, m_.cp);
    o.plan_made = true;
    o.plan_type = o.info.type;
    o.plan_length = o.info.key_length;
  }
  return o.plan ? &*o.plan : nullptr;
}

// The FOR condition is moved out for the call so a position key exists even for a record the FOR
// excludes, then put back. Natural order, end of file or a failed key all give the empty string.
std::string Ops::position_key() {
  if (m_.order == 0 || m_.eof) return std::string();
  auto& o = m_.orders[m_.order - 1];
  std::optional<Expression> cond = std::move(o.cond);
  o.cond.reset();
  auto k = key_of(o, false);
  o.cond = std::move(cond);
  if (!k.is_ok() || !k.value()) return std::string();
  return *k.value();
}

// The phantom record stands one past the last: with 10 records recno becomes 11, with a blank
// buffer and no pending changes or memo text.
void Ops::set_phantom() {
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

// After an undo the current record is reread if it still exists; a failed count, failed read, or a
// record now past the count leaves the area on the phantom record, and the failure is still
// returned.
core::Status Ops::reread_after_undo() {
  if (m_.eof) return core::Status::ok();
  auto count = m_.dbf->refresh_count();
  core::Status st = count.is_ok() ? core::Status::ok() : count.status();
  if (st.is_ok() && m_.recno <= count.value()) st = load(m_.recno, nullptr);
  if (!st.is_ok() || m_.recno > count.value()) set_phantom();
  return st;
}

// With from_scratch, a record already read into scratch by visible_record for the same nonzero
// recno is not read again. scratch_recno is cleared either way, so the buffer, which becomes the
// next scratch after the swap, is never taken as current.
core::Status Ops::load(uint32_t recno, const std::string* key, bool from_scratch) {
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

// Reads only the deletion flag byte at the record's offset; every record is visible when deleted
// ones are not hidden.
core::Result<bool> Ops::visible(uint32_t recno) {
  if (!m_.hide_deleted) return true;
  std::string flag;
  uint64_t at = header().header_length + static_cast<uint64_t>(recno - 1) * header().record_length;
  if (auto st = m_.dbf->read_at(at, 1, flag); !st.is_ok()) return st;
  return flag[0] != kDbfDeletedFlag;
}

// Unlike visible, reads the whole record into scratch and notes its number so a following load(r,
// nullptr, true) needs no second read. scratch_recno is cleared first, and when deleted records
// are not hidden nothing is read, so scratch is never taken as holding this record.
core::Result<bool> Ops::visible_record(uint32_t recno) {
  m_.scratch_recno = 0;
  if (!m_.hide_deleted) return true;
  if (auto st = m_.dbf->read_record(recno, m_.scratch); !st.is_ok()) return st;
  m_.scratch_recno = recno;
  return m_.scratch[0] != kDbfDeletedFlag;
}

// Moves the cursor in dir until it stands on an entry inside both scope bounds whose record exists
// and is visible. Passing the bound ahead ends the walk at once with false; entries outside the
// bound behind are skipped. Running off the index also gives false.
core::Result<bool> Ops::settle(CdxCursor& c, int dir) {
  CdxTag* t = current_tag();
  const auto& scope = m_.scope();
  std::string top = scope_key(scope.first);
  std::string bottom = scope_key(scope.second);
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

// If the kept cursor is not on our entry, seek_exact looks for it. If it is gone, seek lands on
// the first entry with our key, and entries of that key with lower record numbers are passed, so
// the cursor stands where our entry would sort; exact then tells skip no step was taken yet.
core::Result<CdxCursor*> Ops::cursor_here(bool& exact) {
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

// In natural order the first visible record is loaded from scratch, as visible_record just read
// it. With an index, an empty top scope key means no top scope, so the walk starts at the first
// entry.
core::Status Ops::top() {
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

// With a bottom scope, seek_last finds the last entry equal to it; if none, seek lands on the
// first entry past it and one step back is the last inside, or the index's last entry when nothing
// lies past it. An empty result leaves the area on the phantom record.
core::Status Ops::bottom() {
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

// A skip of 0 reloads the current record at its known key. Backward from end of file, reaching the
// bottom counts as one step; an empty table then sets bof as well.
core::Status Ops::skip(int64_t n) {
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
    // Forward, the cursor already stands on the entry after our vanished one, which counts as the
    // first step; backward it steps back from there, or from the last entry when nothing followed.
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
    // Running off the end sets end of file; running off the start lands on the first record with
    // bof set, not on the phantom.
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

// Hidden deleted records are passed without counting as steps: from record 5 with n = -2 and
// record 4 deleted, 4 is passed, 3 and then 2 are counted, and 2 is loaded. The count is refreshed
// only when the walk passes the known count, so records another station appended are reached.
core::Status Ops::skip_natural(int64_t n) {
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

// The value is encoded as a prefix and matches compares only its length of each entry's leading
// bytes with the tag's collation. kLast scans backwards from the last entry with that prefix for
// the first one inside the scope, existing and visible. Otherwise the seek skips entries above the
// top scope and settles forward; a soft seek that finds no match stays on the next entry with
// found false, others go to end of file.
core::Result<bool> Ops::seek(const Value& value, SeekMode mode) {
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

// Pending memo text answers only when the current image, not the original, is being read. Without
// a memo file a memo field reads as empty text.
core::Result<std::string> Ops::memo_text(size_t i) const {
  const DbfHeader& h = header();
  if (!m_.use_orig && m_.memo_pending[i]) return *m_.memo_pending[i];
  if (!m_.memo) return std::string();
  uint32_t block = memo_block(std::string_view(m_.rec).substr(h.offsets[i], h.fields[i].length));
  return m_.memo->read(block);
}

// A memo read that fails is reported as corruption naming the alias, record number and field;
// other fields are decoded from their bytes in the current buffer.
core::Result<Value> Ops::value(size_t i) const {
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

}  // namespace work_area_internal
}  // namespace xbase
