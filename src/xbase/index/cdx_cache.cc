// The page cache of a compound index file: filling it again when another
// process changed the file, writing changed pages back at commit, keeping
// it within its limit, and the pages it hands out or takes back.
#include "xbase/index/cdx_internal.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/io/fault.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace xbase {
namespace cdx_internal {

void FileImpl::drop_cache() {
  ++cache_drops_;
  cache_.clear();
  images_.clear();
  block0_known_ = false;
  ++generation_;
  ++layout_epoch_;
}

// Another process bumps the counter whenever it changes the file: then
// nothing cached here can be trusted.
Status FileImpl::refresh(const uint8_t* head) {
  uint8_t h[kMarkedHeadBytes];
  Status s;
  if (head != nullptr) {
    std::memcpy(h, head, sizeof h);
  } else {
    s = read_at(0, h, sizeof h);
    if (!s) return s;
  }
  std::memcpy(head_.data(), h, sizeof h);
  // Runs with the lock granted and after recover(): a writer in the middle
  // of its commit would hold the lock, and its journal would have cleared
  // the mark.
  if (h[cdx::kCommitMarkAt] == cdx::kDamagedMark && !unfinished_ok_) {
    return damage(Fault::kCommitCutShort, path_,
                  "a commit cut short could not be undone or finished whole (another program changed the table"
                  " since, or its journal was damaged); the index and its table cannot be trusted (xbtool check"
                  " shows the damage, xbtool reindex rebuilds the index)");
  }
  if (h[cdx::kCommitMarkAt] == cdx::kCommitMark && !mark_set_ && !unfinished_ok_) {
    core::Cause journal;
    journal.name = journal_path_;
    return damage(Fault::kJournalMissing, path_,
                  "the index was left in the middle of a commit and its journal " + journal_path_ +
                      " is missing; the index and its table cannot be trusted (xbtool reindex rebuilds the index)",
                  std::move(journal));
  }
  uint32_t counter = cdx::get_le32(h + cdx::kCounterAt);
  if (loaded_ && counter == counter_) return Status::ok();
  loaded_ = false;
  drop_cache();
  auto size = file_size_raw(fd_);
  if (!size.is_ok()) return size.status().with_message(path_ + ": " + size.status().message(), path_);
  file_end_ = (size.value() + kPageSize - 1) / kPageSize * kPageSize;
  disk_size_ = size.value();
  disk_size_known_ = disk_size_ == file_end_;
  if (file_end_ > kMaxFileEnd) return damage(Fault::kIndexTooLarge, path_, "index file too large");
  s = read_tag_header(dir_, 0);
  if (!s) return s;
  free_head_ = cdx::get_le32(h + cdx::kFreeListAt);
  if (free_head_ != 0 && free_head_ != kNoPage && !valid_page(free_head_, file_end_)) {
    return damage(Fault::kFreeListPointer, path_, "bad free page pointer " + std::to_string(free_head_), cause_at(free_head_));
  }
  counter_ = counter;
  counter_owed_ = false;
  s = load_directory();
  if (!s) return s;
  loaded_ = true;
  return Status::ok();
}

Status FileImpl::write_back(bool bump, bool ends_commit) {
  // Only pages loaded under the exclusive lock can have changed.
  std::vector<uint32_t> dirty;
  std::sort(touched_.begin(), touched_.end());
  touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
  for (uint32_t off : touched_) {
    const Node* n = cache_.find(off);
    if (n != nullptr && n->dirty) dirty.push_back(off);
  }
  // touched_ is kept until everything is written: a write that fails
  // leaves the pages it did not write dirty, and the next write-back still
  // finds them.
  // Every page encoded before any is written: a page that does not fit
  // stops the write-back with nothing of it in the file.
  out_pages_.resize(dirty.size() * kPageSize);
  for (size_t i = 0; i < dirty.size(); ++i) {
    if (!cdx::encode_node(*cache_.find(dirty[i]), out_pages_.data() + i * kPageSize)) {
      return damage(Fault::kNone, path_, "page " + std::to_string(dirty[i]) + " overflows");
    }
  }
  // The header as this write leaves it: the commit's mark goes with the
  // write that ends the commit (the bytes between are written as they
  // were read).
  const bool clear = mark_set_ && ends_commit;
  // A hold whose commit announced its change moved the counter already,
  // with its mark: it moves no further, so that a writer after a death in
  // this commit (moving it by one) never lands on a value of ours, which a
  // rollback would take for this commit's (journal.h).
  bump = bump && !announced_;
  uint8_t h[kMarkedHeadBytes];
  std::memcpy(h, head_.data(), sizeof h);
  cdx::put_le32(h + cdx::kRootAt, dir_.root_);
  cdx::put_le32(h + cdx::kFreeListAt, free_head_);
  cdx::put_le32(h + cdx::kCounterAt, bump ? counter_ + 1 : counter_);
  h[cdx::kCommitMarkAt] = mark_set_ && !clear ? cdx::kCommitMark : 0;
  const size_t head_length = clear ? sizeof h : cdx::kHeadBytes;
  struct Root {
    TagImpl* tag;
    uint8_t bytes[4];
  };
  std::vector<Root> roots;
  for (auto& [name, t] : tags_) {
    if (!t->header_dirty_ || t->gone_) continue;
    Root& r = roots.emplace_back(Root{t.get(), {}});
    cdx::put_le32(r.bytes, t->root_);
  }
  if (journal_) {
    // Every old image first (one sync when commits are synced), with what
    // goes there.
    std::vector<JournalSpan> spans{JournalSpan{0, head_length, h}};
    for (size_t i = 0; i < dirty.size(); ++i) {
      spans.push_back(JournalSpan{dirty[i], kPageSize, out_pages_.data() + i * kPageSize});
    }
    for (const Root& r : roots) spans.push_back(JournalSpan{r.tag->header_offset_ + cdx::kRootAt, 4, r.bytes});
    Status j = journal_->before_writes(fd_, spans);
    if (!j) return j;
  }
  if (journal_ && journal_->redo()) {
    // A synced commit keeps its writes in memory until its end.
    for (size_t i = dirty.size(); i-- > 0;) {
      Status s = write_at(dirty[i], out_pages_.data() + i * kPageSize, kPageSize);
      if (!s) return s;
      cache_.find(dirty[i])->dirty = false;
    }
  } else {
    // The journal holds every old image now (saved above): the pages go
    // out together, in two batches. Pages the file may not hold yet (none
    // of their bytes kept) go first, so that a full disk fails the write
    // before any page the file holds is overwritten.
    out_batch_.clear();
    size_t fresh_count = 0;
    for (bool fresh : {true, false}) {
      for (size_t i = 0; i < dirty.size(); ++i) {
        if ((images_.count(dirty[i]) == 0) != fresh) continue;
        Env::Write w;
        w.buf = out_pages_.data() + i * kPageSize;
        w.n = kPageSize;
        w.offset = static_cast<off_t>(dirty[i]);
        out_batch_.push_back(w);
        if (fresh) ++fresh_count;
      }
    }
    for (auto [from, to] : {std::pair{size_t{0}, fresh_count}, std::pair{fresh_count, out_batch_.size()}}) {
      Status s = write_batch(out_batch_.data() + from, to - from);
      if (!s) return s;
      for (size_t k = from; k < to; ++k) {
        cache_.find(static_cast<uint32_t>(out_batch_[k].offset))->dirty = false;
      }
    }
  }
  for (const Root& r : roots) {
    Status s = write_at(r.tag->header_offset_ + cdx::kRootAt, r.bytes, 4);
    if (!s) return s;
    r.tag->header_dirty_ = false;
  }
  if (bump) ++counter_;
  Status s = write_at(0, h, head_length);
  if (!s) return s;
  std::memcpy(head_.data(), h, sizeof h);
  if (clear) mark_set_ = false;
  dir_.header_dirty_ = false;
  touched_.clear();
  ++touch_round_;
  return Status::ok();
}

Status FileImpl::evict() {
  if (lock_mode_ == LockMode::kExclusive) {
    // Bumped here too: should this process die before its unlock, others
    // still see that the file changed under their caches.
    Status s = write_back(true, false);
    if (!s) return s;
  }
  cache_.erase_if([](const Node& n) { return n.is_leaf(); });
  if (cache_.size() > kCacheLimit / 4 * 3) cache_.clear();
  // The bytes kept go with the pages they belong to (the journal may need
  // any page kept; it reads those it misses).
  for (auto it = images_.begin(); it != images_.end();) {
    it = !cache_.contains(it->first) ? images_.erase(it) : std::next(it);
  }
  return Status::ok();
}

Result<Node*> FileImpl::load(TagImpl& tag, uint32_t off) {
  if (Node* n = cache_.find(off); n != nullptr) {
    if (n->key_length != tag.info_.key_length || n->fill != tag.fill_) {
      return damage(Fault::kPageTwoTags, path_, "page " + std::to_string(off) + " belongs to two tags", cause_at(off));
    }
    note_touched(*n);
    return n;
  }
  auto node = std::make_unique<Node>();
  Status s = decode_from_disk(tag, off, node.get(), true);
  if (!s) return s;
  Node* raw = cache_.put(off, std::move(node));
  note_touched(*raw);
  return raw;
}

Result<Node> FileImpl::read_node(TagImpl& tag, uint32_t off) {
  if (const Node* n = cache_.find(off); n != nullptr) return *n;
  Node node;
  Status s = decode_from_disk(tag, off, &node);
  if (!s) return s;
  return node;
}

Result<const Node*> FileImpl::peek(TagImpl& tag, uint32_t off, Node* scratch) {
  if (cache_.contains(off)) {
    Result<Node*> n = load(tag, off);
    if (!n) return n.status();
    return static_cast<const Node*>(*n);
  }
  Status s = decode_from_disk(tag, off, scratch);
  if (!s) return s;
  if (scratch->is_leaf()) return static_cast<const Node*>(scratch);
  // The scratch keeps its buffers.
  Node* raw = cache_.put(off, std::make_unique<Node>(*scratch));
  note_touched(*raw);
  return static_cast<const Node*>(raw);
}

Result<PageHead> FileImpl::page_head(TagImpl& tag, uint32_t off) {
  if (const Node* cached = cache_.find(off); cached != nullptr) {
    const Node& n = *cached;
    if (n.key_length != tag.info_.key_length || n.fill != tag.fill_) {
      return damage(Fault::kPageTwoTags, path_, "page " + std::to_string(off) + " belongs to two tags", cause_at(off));
    }
    return PageHead{n.attr, n.size()};
  }
  uint8_t h[4];
  Status s = read_page(off, h, sizeof h);
  if (!s) return s;
  PageHead head{cdx::get_le16(h + cdx::kAttrAt), cdx::get_le16(h + cdx::kKeyCountAt)};
  // Every entry of a leaf takes at least one byte of the page.
  if ((head.attr & kAttrLeaf) && head.keys > cdx::kLeafSpace) {
    return damage(Fault::kPageTooManyKeys, path_, "page " + std::to_string(off) + " holds too many keys", cause_at(off));
  }
  return head;
}

Result<bool> FileImpl::leaf_recnos(TagImpl& tag, uint32_t off, std::vector<uint32_t>* out) {
  if (const Node* cached = cache_.find(off); cached != nullptr) {
    const Node& n = *cached;
    if (n.key_length != tag.info_.key_length || n.fill != tag.fill_) {
      return damage(Fault::kPageTwoTags, path_, "page " + std::to_string(off) + " belongs to two tags", cause_at(off));
    }
    if (!n.is_leaf()) return false;
    out->insert(out->end(), n.recnos.begin(), n.recnos.end());
    return true;
  }
  uint8_t page[kPageSize];
  Status s = read_page(off, page);
  if (!s) return s;
  if (!(cdx::get_le16(page + cdx::kAttrAt) & kAttrLeaf)) return false;
  s = cdx::decode_leaf_recnos(page, off, tag.info_.key_length, out);
  if (!s) return s.with_message(path_ + ": " + s.message(), path_);
  return true;
}

Status FileImpl::read_page(uint32_t off, uint8_t* page, size_t n) {
  if (optimistic_) {
    Status c = confirm();
    if (!c) return c;
  }
  if (!valid_page(off, file_end_)) {
    return damage(Fault::kPagePointer, path_, "bad page pointer " + std::to_string(off), cause_at(off));
  }
  Status s = read_at(off, page, n);
  if (s) ++pages_read_;
  return s;
}

Status FileImpl::read_pages(const uint32_t* offs, size_t count, uint8_t* out) {
  // A synced commit under way may hold pages in its memory.
  if (journal_ && journal_->redo()) {
    for (size_t i = 0; i < count; ++i) {
      Status s = read_page(offs[i], out + i * kPageSize);
      if (!s) return s;
    }
    return Status::ok();
  }
  if (optimistic_) {
    Status c = confirm();
    if (!c) return c;
  }
  batch_.clear();
  for (size_t i = 0; i < count; ++i) {
    if (!valid_page(offs[i], file_end_)) {
      return damage(Fault::kPagePointer, path_, "bad page pointer " + std::to_string(offs[i]), cause_at(offs[i]));
    }
    batch_.push_back(Env::Read{out + i * kPageSize, kPageSize, static_cast<off_t>(offs[i]), 0, 0});
  }
  env().pread_many(fd_, batch_.data(), batch_.size());
  for (const Env::Read& r : batch_) {
    if (r.done < 0) return Status::system_error(path_ + ": read", r.error);
    const auto got = static_cast<size_t>(r.done);
    if (got == r.n) continue;
    // A short read: the rest the plain way (a file that ends early says so).
    Status s = read_at(static_cast<uint64_t>(r.offset) + got, static_cast<uint8_t*>(r.buf) + got,
                       r.n - got);
    if (!s) return s;
  }
  pages_read_ += count;
  return Status::ok();
}

Result<uint64_t> FileImpl::count_leaf_page(TagImpl& tag, const uint8_t* page, uint32_t off,
                                           std::string_view lo, std::string_view hi, bool lo_in,
                                           bool hi_in, std::vector<uint32_t>* out) {
  const int kl = tag.info_.key_length;
  if (lo_in && hi_in && out == nullptr) {
    const size_t keys = cdx::get_le16(page + cdx::kKeyCountAt);
    // Every entry of a leaf takes at least one byte of the page.
    if (keys > cdx::kLeafSpace) {
      return damage(Fault::kPageTooManyKeys, path_, "page " + std::to_string(off) + " holds too many keys", cause_at(off));
    }
    return uint64_t{keys};
  }
  if (lo_in && hi_in) {
    const size_t before = out->size();
    Status s = cdx::decode_leaf_recnos(page, off, kl, out);
    if (!s) return s.with_message(path_ + ": " + s.message(), path_);
    return uint64_t{out->size() - before};
  }
  Status s = cdx::decode_node(page, off, kl, tag.fill_, file_end_, &tag.count_scratch_);
  if (!s) return s.with_message(path_ + ": " + s.message(), path_);
  return tag.count_leaf(tag.count_scratch_, lo, hi, lo_in, hi_in, out);
}

Status FileImpl::decode_from_disk(TagImpl& tag, uint32_t off, Node* out, bool keep) {
  uint8_t page[kPageSize];
  Status s = read_page(off, page);
  if (!s) return s;
  if (keep && (images_.size() < kCacheLimit || images_.count(off) != 0)) {
    std::memcpy(images_[off].data(), page, kPageSize);
  }
  s = cdx::decode_node(page, off, tag.info_.key_length, tag.fill_, file_end_, out);
  if (!s) return s.with_message(path_ + ": " + s.message(), path_);
  return Status::ok();
}

// Free pages form a chain through their first four bytes.
Result<uint32_t> FileImpl::alloc_page() {
  if (free_head_ != 0 && free_head_ != kNoPage) {
    uint32_t off = free_head_;
    if (!valid_page(off, file_end_)) {
      return damage(Fault::kFreeListPointer, path_, "bad free page pointer " + std::to_string(off), cause_at(off));
    }
    // Freed pages leave the cache, and nothing points at them: a free page
    // found there is one a tree still uses (a damaged or looping list).
    if (cache_.contains(off)) {
      return damage(Fault::kNone, path_, "free page " + std::to_string(off) + " is in use");
    }
    uint8_t b[4];
    if (auto kept = images_.find(off); kept != images_.end()) {
      std::memcpy(b, kept->second.data(), sizeof b);
    } else if (Status s = read_at(off, b, 4); !s) {
      return s;
    }
    free_head_ = cdx::get_le32(b);
    changed_ = true;
    return off;
  }
  // Page offsets are 32-bit (and 0xFFFFFFFF means "none").
  if (file_end_ + kPageSize > kMaxFileEnd) return Status::invalid(path_ + ": index file is full");
  uint32_t off = static_cast<uint32_t>(file_end_);
  file_end_ += kPageSize;
  return off;
}

Status FileImpl::free_page(uint32_t off) {
  cache_.erase(off);
  ++layout_epoch_;
  uint8_t page[kPageSize] = {};
  cdx::put_le32(page, free_head_);
  Status s = write_at(off, page, kPageSize);
  if (!s) return s;
  free_head_ = off;
  changed_ = true;
  return Status::ok();
}

Result<Node*> FileImpl::new_node(TagImpl& tag, uint16_t attr) {
  Result<uint32_t> off = alloc_page();
  if (!off) return off.status();
  auto node = std::make_unique<Node>();
  node->offset = *off;
  node->attr = attr;
  node->key_length = tag.info_.key_length;
  node->fill = tag.fill_;
  node->dirty = true;
  Node* raw = cache_.put(*off, std::move(node));
  note_touched(*raw);
  return raw;
}

// Every write of this process to the file passes here: what is kept of
// the file's bytes follows it.
void FileImpl::note_written(uint64_t off, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  disk_size_ = std::max<uint64_t>(disk_size_, off + n);
  if (off < kPageSize && off + n > kMarkedHeadBytes) block0_known_ = false;
  for (uint64_t page = off / kPageSize * kPageSize; page < off + n; page += kPageSize) {
    uint64_t from = std::max(off, page), to = std::min(off + n, page + kPageSize);
    auto it = images_.find(static_cast<uint32_t>(page));
    if (it == images_.end()) {
      // A whole page written (a new one, mostly) is known from here on.
      if (from != page || to != page + kPageSize || images_.size() >= kCacheLimit) continue;
      it = images_.emplace(static_cast<uint32_t>(page), std::array<uint8_t, kPageSize>{}).first;
    }
    std::memcpy(it->second.data() + (from - page), p + (from - off), static_cast<size_t>(to - from));
  }
}

bool FileImpl::size_of_file(uint64_t* out) const {
  // Asked as image_of() is.
  if (lock_mode_ != LockMode::kExclusive || !loaded_ || !disk_size_known_) return false;
  *out = disk_size_;
  return true;
}

bool FileImpl::image_of(uint64_t block, std::string* out) {
  // Asked by the journal of this file's commit under way (the index lock
  // held exclusive since the cache was checked current).
  if (lock_mode_ != LockMode::kExclusive || !loaded_) return false;
  if (block == 0) {
    // The head as read under this lock (the counter as moved since), the
    // rest as read once.
    if (!block0_known_) {
      if (file_end_ < kPageSize || !read_at(0, block0_.data(), kPageSize)) return false;
      block0_known_ = true;
    }
    out->assign(reinterpret_cast<const char*>(block0_.data()), kPageSize);
    std::memcpy(out->data(), head_.data(), kMarkedHeadBytes);
    cdx::put_le32(reinterpret_cast<uint8_t*>(out->data()) + cdx::kCounterAt, counter_);
    return true;
  }
  auto it = images_.find(static_cast<uint32_t>(block));
  if (it == images_.end()) return false;
  out->assign(reinterpret_cast<const char*>(it->second.data()), kPageSize);
  return true;
}

}  // namespace cdx_internal
}  // namespace xbase
