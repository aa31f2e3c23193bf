// A cursor on one tag: its position kept between calls and found again
// when the file changed under it.
#include "xbase/index/cdx_internal.h"

namespace xbase {
namespace cdx_internal {

// A cursor walks one tag's entries in key order, keeping a leaf position together with a copy of
// the current entry's key and record number. Every call runs under the file's shared lock through
// run(), which clears the cursor and fails if the tag was dropped. place() turns a position found
// by the tag's searches into the current entry and notes the file's generation. move() compares
// that generation first and, if the index changed, searches for the saved entry again before
// stepping. On a descending tag the stored order is reversed, so first, last and each step swap
// direction.
std::unique_ptr<CdxCursor> TagImpl::cursor() { return std::make_unique<CursorImpl>(this); }

// ------------------------------------------------------------------ cursor

template <typename F>
Status CursorImpl::run(F&& f) {
  return tag_->file_->locked(LockMode::kShared, [&]() -> Status {
    if (tag_->gone_) {
      valid_ = false;
      return Status::not_found("tag " + tag_->info_.name + " was dropped");
    }
    return f();
  });
}

Status CursorImpl::place(const Result<Pos>& p) {
  // Cleared first so that a failed search or load, or a position at the end, leaves the cursor on
  // no entry; only a full decode sets it again.
  valid_ = false;
  if (!p) return p.status();
  if (p->at_end()) return Status::ok();
  Result<Node*> r = tag_->file_->load(*tag_, p->leaf);
  if (!r) return r.status();
  entry_.key = std::string(r.value()->key(p->idx));
  entry_.recno = r.value()->recnos[p->idx];
  pos_ = p.value();
  generation_ = tag_->file_->generation_;
  valid_ = true;
  return Status::ok();
}

Status CursorImpl::first() {
  moves_ = 0;
  return run([&] { return place(tag_->info_.descending ? tag_->last_pos() : tag_->first_pos()); });
}

Status CursorImpl::last() {
  moves_ = 0;
  return run([&] { return place(tag_->info_.descending ? tag_->first_pos() : tag_->last_pos()); });
}

Status CursorImpl::seek(std::string_view key) {
  moves_ = 0;
  key = key.substr(0, tag_->info_.key_length);
  return run([&]() -> Status {
    if (!tag_->info_.descending) {
      return place(tag_->find_first([&](std::string_view k, uint32_t) { return tag_->compare(k, key) >= 0; }));
    }
    // Descending: the last stored entry whose key (over the prefix) is <= key.
    Result<Pos> p = tag_->find_first([&](std::string_view k, uint32_t) { return tag_->compare(k, key) > 0; });
    if (!p) return p.status();
    return place(tag_->step_prev(*p));
  });
}

Status CursorImpl::seek_last(std::string_view prefix) {
  moves_ = 0;
  prefix = prefix.substr(0, tag_->info_.key_length);
  return run([&]() -> Status {
    Status s;
    if (tag_->info_.descending) {
      s = place(tag_->find_first([&](std::string_view k, uint32_t) { return tag_->compare(k, prefix) >= 0; }));
    } else {
      Result<Pos> p =
          tag_->find_first([&](std::string_view k, uint32_t) { return tag_->compare(k, prefix) > 0; });
      if (!p) return p.status();
      s = place(tag_->step_prev(*p));
    }
    // After landing on the last entry at or below the prefix, a key that differs over the prefix
    // means no key starts with it.
    if (s && valid_ && tag_->compare(entry_.key, prefix) != 0) valid_ = false;
    return s;
  });
}

Status CursorImpl::seek_exact(std::string_view key, uint32_t recno) {
  moves_ = 0;
  std::string full(key.substr(0, tag_->info_.key_length));
  // Padded to the full key length with the tag's fill byte so that the exact comparison below can
  // match a stored key.
  full.resize(tag_->info_.key_length, tag_->fill_);
  return run([&]() -> Status {
    Status s = place(tag_->find_first(
        [&](std::string_view k, uint32_t r) { return tag_->compare_entry(k, r, full, recno) >= 0; }));
    if (s && valid_ && (entry_.recno != recno || tag_->compare(entry_.key, full) != 0)) valid_ = false;
    return s;
  });
}

Status CursorImpl::move(bool forward) {
  if (!valid_) return Status::ok();
  return run([&]() -> Status {
    // moves_ counts steps since the last first, last or seek; more steps than the file's length,
    // rounded down to a whole page, is taken as a loop.
    if (++moves_ > tag_->file_->file_end_ / kPageSize * kPageSize) {
      valid_ = false;
      return Status::corruption(tag_->file_->path_ + ": leaf chain loops");
    }
    Pos at = pos_;
    bool exact = true;
    if (generation_ != tag_->file_->generation_) {
      // The index changed since: find this entry again, or where it was.
      Result<Pos> p = tag_->find_first([&](std::string_view k, uint32_t r) {
        return tag_->compare_entry(k, r, entry_.key, entry_.recno) >= 0;
      });
      if (!p) return p.status();
      at = *p;
      // When the saved entry is gone, the search lands on the entry after it. A forward step then
      // stays there, and a backward step goes one before it.
      exact = false;
      if (!at.at_end()) {
        Result<Node*> r = tag_->file_->load(*tag_, at.leaf);
        if (!r) return r.status();
        exact = r.value()->recnos[at.idx] == entry_.recno && r.value()->key(at.idx) == entry_.key;
      }
    }
    // Going forward on a descending tag walks the stored order backward.
    bool physical_forward = forward != tag_->info_.descending;
    if (physical_forward) return place(exact ? tag_->step_next(at) : Result<Pos>(at));
    return place(tag_->step_prev(at));
  });
}

}  // namespace cdx_internal
}  // namespace xbase
