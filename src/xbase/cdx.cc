// Compound index files: the file header and tag directory, tag headers,
// the B-tree operations on each tag, the page cache and the index lock.
#include "xbase/cdx.h"
#include "xbase/env.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "xbase/cdx_page.h"
#include "xbase/journal.h"

namespace xbase {
namespace {

using cdx::kAttrLeaf;
using cdx::kAttrRoot;
using cdx::kHeaderSize;
using cdx::kNoPage;
using cdx::kPageSize;
using cdx::Node;
using core::Result;
using core::Status;

constexpr int kTagNameLength = 10;
constexpr uint64_t kMaxFileEnd = 0xFFFFFE00u;
// Decoded pages kept between operations: a full page of 240-byte keys
// takes 2 KB decoded, a page of short keys less; 16384 pages stay below
// 40 MB. When the cache is full the leaves go and the interior pages (a few
// percent of a tree) stay.
constexpr size_t kCacheLimit = 16384;
// File header option bytes: compact, compound and (the tag directory of a
// structural index) structural; tags add unique and FOR.
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptTag = 0x60;
constexpr uint8_t kOptDirectory = 0xE0;

struct Pos {
  uint32_t leaf = kNoPage;  // kNoPage: past the end
  size_t idx = 0;
  bool at_end() const { return leaf == kNoPage; }
};

// What a page's first four bytes say.
struct PageHead {
  uint16_t attr = 0;
  size_t keys = 0;
};

bool valid_page(uint64_t off, uint64_t file_end) {
  return off % kPageSize == 0 && off >= kHeaderSize && off + kPageSize <= file_end;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string directory_key(std::string_view name) {
  std::string k(name.substr(0, kTagNameLength));
  k.resize(kTagNameLength, ' ');
  return k;
}

char fill_for(KeyType t) { return t == KeyType::kChar ? ' ' : '\0'; }

// Tags this code writes record their key type in two bytes of the header
// that FoxPro and Harbour leave unused; other writers' tags get a guess.
constexpr size_t kTypeMarkAt = 480;
constexpr uint8_t kTypeMark = 0xA5;
uint8_t type_letter(KeyType t) {
  switch (t) {
    case KeyType::kNumeric: return 'N';
    case KeyType::kDate: return 'D';
    case KeyType::kLogical: return 'L';
    default: return 'C';
  }
}

class FileImpl;

class TagImpl final : public CdxTag {
 public:
  explicit TagImpl(FileImpl* file) : file_(file) {}

  const TagInfo& info() const override { return info_; }
  int compare(std::string_view a, std::string_view b) const override;
  Status insert(std::string_view key, uint32_t recno) override;
  Status remove(std::string_view key, uint32_t recno) override;
  std::unique_ptr<CdxCursor> cursor() override;
  Result<uint64_t> count(std::string_view lo, std::string_view hi) override;
  Status recnos(std::string_view lo, std::string_view hi, std::vector<uint32_t>* out) override;
  void set_type(KeyType type) override;

  // Everything below runs with the index lock held.
  int compare_entry(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) const {
    int c = compare(ka, kb);
    if (c != 0) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
  template <typename Pred>
  Result<Pos> find_first(const Pred& at_or_after);
  Result<Pos> first_pos() { return edge_pos(true); }
  Result<Pos> last_pos() { return edge_pos(false); }
  Result<Pos> edge_pos(bool leftmost);
  Result<Pos> walk_leaves(uint32_t off, bool rightwards);
  Result<Pos> step_next(Pos p);
  Result<Pos> step_prev(Pos p);
  // Entries of the subtree at `off` within [lo, hi]; `lo_in` / `hi_in`
  // say that the subtree is known to lie inside that bound.
  Result<uint64_t> count_below(uint32_t off, std::string_view lo, std::string_view hi,
                               bool lo_in, bool hi_in, int depth);
  Status do_insert(std::string_view key, uint32_t recno);
  Status do_remove(std::string_view key, uint32_t recno);
  void apply_type(KeyType type);

  FileImpl* file_;
  TagInfo info_;
  uint32_t header_offset_ = 0;
  uint32_t root_ = 0;
  char fill_ = ' ';
  const std::array<uint8_t, 256>* weights_ = nullptr;  // nullptr: bytes
  bool distinct_weights_ = false;  // no two bytes share a weight
  bool directory_ = false;
  bool gone_ = false;
  bool type_fixed_ = false;  // set_type() or build_tag() said it
  std::optional<KeyType> recorded_type_;  // from the tag header
  bool header_dirty_ = false;

 private:
  struct Step {
    Node* node;
    size_t idx;
  };
  Status descend(std::string_view key, uint32_t recno, std::vector<Step>* path);
  Status settle_insert(std::vector<Step>& path, size_t at);
  Status settle_remove(std::vector<Step>& path);
  size_t split_point(const Node& n, size_t at);
  friend class FileImpl;
  Status check_tree(std::set<uint32_t>* live, std::vector<std::string>* findings,
                    uint64_t* entries);
};

class CursorImpl final : public CdxCursor {
 public:
  explicit CursorImpl(TagImpl* tag) : tag_(tag) {}
  Status first() override;
  Status last() override;
  Status seek(std::string_view key) override;
  Status seek_last(std::string_view prefix) override;
  Status seek_exact(std::string_view key, uint32_t recno) override;
  Status next() override { return move(true); }
  Status prev() override { return move(false); }
  bool valid() const override { return valid_; }
  const KeyEntry& entry() const override { return entry_; }

 private:
  Status move(bool forward);
  Status place(const Result<Pos>& p);
  template <typename F>
  Status run(F&& f);
  TagImpl* tag_;
  bool valid_ = false;
  KeyEntry entry_;
  Pos pos_;
  uint64_t generation_ = 0;
  // Moves since the last positioning: more than the file can hold entries
  // means the leaf chain of a damaged file loops.
  uint64_t moves_ = 0;
};

class FileImpl final : public CdxFile {
 public:
  FileImpl(std::string path, core::CodePage cp, bool read_only, int fd)
      : path_(std::move(path)), cp_(cp), read_only_(read_only), fd_(fd),
        journal_path_(journal_path_for(path_)), dir_(this) {
    if (!read_only_) {
      journal_ = std::make_unique<Journal>(journal_path_);
      journal_->attach(fd_, path_, true);
    }
    dir_.directory_ = true;
    dir_.info_.name = "";
    dir_.info_.key_length = kTagNameLength;
  }
  ~FileImpl() override {
    if (lock_depth_ > 0) {
      lock_depth_ = 1;
      release().ignore_error();  // a close has no one left to tell
    }
    env().close(fd_);
  }

  const std::string& path() const override { return path_; }
  Result<std::vector<TagInfo>> tags() override;
  CdxTag* tag(std::string_view name) override;
  Status build_tag(const TagInfo& info, const std::function<bool(KeyEntry&)>& source) override;
  Status drop_tag(std::string_view name) override;
  Status flush() override;
  Result<uint32_t> change_counter() override;
  Status check(std::vector<std::string>* findings,
               std::vector<std::pair<std::string, uint64_t>>* entries) override;
  Status lock(LockMode mode) override { return acquire(mode); }
  Status lock_shared_checked_after() override { return acquire(LockMode::kShared, true); }
  Status lock_shared_firm() override;
  uint64_t pages_read() const override { return pages_read_; }
  Status unlock() override { return release(); }
  Status announce_change() override;
  Result<bool> reads_overtaken() override;
  Journal* journal() override { return journal_.get(); }

  // Runs `f` with the index lock held in `mode`. Should `f` find, reading
  // without the byte-range lock, that another process changed the file
  // since the cache was filled, `f` runs once more on a fresh cache under
  // the lock (what it saw so far is dropped: it returns a result of one
  // state of the file or the other, as it would before or after the
  // change).
  template <typename F>
  Status locked(LockMode mode, F&& f) {
    Status s = acquire(mode);
    if (!s) return s;
    if (op_depth_ == 0 && cache_.size() > kCacheLimit) s = evict();
    ++op_depth_;
    if (s) s = f();
    if (stale_) {
      stale_ = false;
      loaded_ = false;
      s = refresh();
      if (s) s = f();
    }
    --op_depth_;
    Status r = release();
    return s ? r : s;
  }

  Status acquire(LockMode mode, bool checked_after = false);
  Status release();
  Status recover(LockMode held);
  Status confirm();
  Status refresh();
  Status write_back(bool bump);
  Status evict();
  void drop_cache();
  Status read_at(uint64_t off, void* buf, size_t n);
  Status write_at(uint64_t off, const void* buf, size_t n, bool journaled = true);
  Result<Node*> load(TagImpl& tag, uint32_t off);
  Result<Node> read_node(TagImpl& tag, uint32_t off);  // cache first, else disk, not cached
  // A page to read once: the cached node, else `scratch` decoded from disk
  // (the cache is left as it was).
  Result<const Node*> peek(TagImpl& tag, uint32_t off, Node* scratch);
  // A page's kind and number of entries: from the cache, else from the
  // page's header alone.
  Result<PageHead> page_head(TagImpl& tag, uint32_t off);
  Status decode_from_disk(TagImpl& tag, uint32_t off, Node* out);
  Result<Node*> new_node(TagImpl& tag, uint16_t attr);
  Result<uint32_t> alloc_page();
  Status free_page(uint32_t off);
  void note_touched(uint32_t off) {
    if (lock_depth_ == 0 || lock_mode_ != LockMode::kExclusive) return;
    touched_.push_back(off);
    if (touched_.size() > 4 * cache_.size() + 1024) {
      std::sort(touched_.begin(), touched_.end());
      touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
    }
  }
  void mark_changed() {
    changed_ = true;
    ++generation_;
  }
  Status load_directory();
  Status read_tag_header(TagImpl& tag, uint32_t off);
  Status write_tag_header(const TagImpl& tag, uint8_t options);
  void guess_type(TagImpl& tag);
  Status do_drop(TagImpl& tag);
  Status create_empty(const std::string& path);

  std::string path_;
  core::CodePage cp_;
  bool read_only_;
  int fd_;
  std::string journal_path_;
  // Makes every commit (the outermost exclusive hold) atomic: see journal.h.
  std::unique_ptr<Journal> journal_;
  uint32_t counter_ = 0;
  uint32_t free_head_ = 0;
  uint64_t file_end_ = 0;
  bool loaded_ = false;
  int lock_depth_ = 0;
  LockMode lock_mode_ = LockMode::kShared;
  // A shared hold without the byte-range lock: the change counter was the
  // one the cache was filled at, so the cache answers as the file would.
  // The first page the cache lacks takes the lock (confirm()).
  bool optimistic_ = false;
  bool stale_ = false;  // confirm() found the file changed: run again
  // Since the outermost acquire(): a page read without the byte-range lock
  // found the file changed (what was read before it may be of a commit
  // under way).
  bool overtaken_ = false;
  int op_depth_ = 0;
  bool changed_ = false;
  uint64_t generation_ = 1;
  uint64_t pages_read_ = 0;
  std::unordered_map<uint32_t, std::unique_ptr<Node>> cache_;
  std::vector<uint32_t> touched_;  // pages loaded under the exclusive lock
  TagImpl dir_;
  std::map<std::string, std::unique_ptr<TagImpl>> tags_;
};

// ---------------------------------------------------------------- file I/O

Status FileImpl::read_at(uint64_t off, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = env().pread(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::io(path_ + ": read: " + std::strerror(errno));
    }
    if (r == 0) return Status::corruption(path_ + ": index file ends inside a page");
    done += static_cast<size_t>(r);
  }
  return Status::ok();
}

Status FileImpl::write_at(uint64_t off, const void* buf, size_t n, bool journaled) {
  if (journal_ && journaled) {
    Status j = journal_->before_write(fd_, off, n);
    if (!j) return j;
  }
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = env().pwrite(fd_, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::io(path_ + ": write: " + std::strerror(errno));
    }
    done += static_cast<size_t>(r);
  }
  return Status::ok();
}

// ------------------------------------------------------------- lock, cache

Status FileImpl::acquire(LockMode mode, bool checked_after) {
  if (lock_depth_ > 0) {
    if (mode == LockMode::kExclusive && lock_mode_ == LockMode::kShared) {
      return Status::invalid(path_ + ": index is locked shared; a change needs the exclusive lock");
    }
    ++lock_depth_;
    return Status::ok();
  }
  if (mode == LockMode::kExclusive && read_only_) {
    return Status::invalid(path_ + ": index is open read-only");
  }
  overtaken_ = false;
  if (mode == LockMode::kShared && loaded_) {
    // A reader whose cache is as current as the file needs no lock: a
    // writer changes pages under its exclusive lock and bumps the counter
    // last, so an unchanged counter means no change has been completed
    // since the cache was filled.
    uint8_t h[12];
    if (!checked_after) {
      Status s = read_at(0, h, sizeof h);
      if (!s) return s;
    }
    if (checked_after || cdx::get_le32(h + 8) == counter_) {
      lock_depth_ = 1;
      lock_mode_ = mode;
      optimistic_ = true;
      return Status::ok();
    }
  }
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, mode);
  if (!s) return s;
  lock_depth_ = 1;
  lock_mode_ = mode;
  s = recover(mode);
  if (s) s = refresh();
  if (!s) {
    lock_depth_ = 0;
    unlock_range(fd_, lock_offsets::kIndex, 1).ignore_error();  // the failure is the news
    return s;
  }
  if (mode == LockMode::kExclusive && journal_) journal_->begin();
  return s;
}

// With the lock granted, a journal still there is a dead writer's: its
// commit is undone before anything is read. A shared holder lets go and
// comes back exclusive for it (and then shared again).
Status FileImpl::recover(LockMode held) {
  if (!journal_present(journal_path_)) return Status::ok();
  if (held == LockMode::kExclusive) return roll_back_journal(journal_path_);
  Status s = unlock_range(fd_, lock_offsets::kIndex, 1);
  if (s) s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kExclusive);
  if (!s) return s;
  s = roll_back_journal(journal_path_);
  Status u = unlock_range(fd_, lock_offsets::kIndex, 1);
  if (u) u = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared);
  return s ? u : s;
}

Status FileImpl::release() {
  if (lock_depth_ == 0) return Status::invalid(path_ + ": index unlock without lock");
  if (--lock_depth_ > 0) return Status::ok();
  if (optimistic_) {
    optimistic_ = false;
    return Status::ok();
  }
  Status s;
  if (lock_mode_ == LockMode::kExclusive && changed_) {
    s = write_back(true);
    changed_ = false;
    if (!s) loaded_ = false;  // reread everything next time
  }
  if (journal_ && journal_->active()) {
    if (s) {
      s = journal_->end();
    } else {
      // The files go back to the state before the commit (the failure is
      // the news; an undo that fails too leaves the journal for the next
      // opener).
      journal_->abort().ignore_error();
      loaded_ = false;
    }
  }
  Status u = unlock_range(fd_, lock_offsets::kIndex, 1);
  return s ? u : s;
}

// A page missing from the cache of an optimistic reader: take the lock and
// check that the file is still the one the cache holds; if not, the
// running operation stops and locked() runs it again.
Status FileImpl::confirm() {
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared);
  if (!s) return s;
  optimistic_ = false;
  uint8_t h[12];
  s = read_at(0, h, sizeof h);
  if (!s) return s;
  if (cdx::get_le32(h + 8) == counter_) return Status::ok();
  stale_ = true;
  overtaken_ = true;
  return Status::locked(path_ + ": index changed while it was read");
}

Status FileImpl::announce_change() {
  if (lock_depth_ == 0 || lock_mode_ != LockMode::kExclusive) {
    return Status::invalid(path_ + ": a change needs the exclusive lock");
  }
  // Not journaled: a rollback moves the counter past every value it had
  // anyway, and the page images of the commit are saved when its pages
  // are written.
  uint8_t b[4];
  cdx::put_le32(b, counter_ + 1);
  Status s = write_at(8, b, sizeof b, false);
  if (s) ++counter_;
  return s;
}

// Writers hold the lock exclusive from before they write a record until
// the counter has moved past the value they found (announce_change() moves
// it first), so a counter still the cache's after the reads means none of
// them fell inside a commit.
Result<bool> FileImpl::reads_overtaken() {
  if (lock_depth_ == 0) return Status::invalid(path_ + ": index check without lock");
  if (overtaken_) return true;
  if (!optimistic_) return false;
  uint8_t h[12];
  Status s = read_at(0, h, sizeof h);
  if (!s) return s;
  if (cdx::get_le32(h + 8) == counter_) return false;
  s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared);
  if (!s) return s;
  // From here release() lets the byte-range lock go.
  optimistic_ = false;
  s = recover(LockMode::kShared);
  if (s) s = refresh();
  if (!s) return s;
  return true;
}

Status FileImpl::lock_shared_firm() {
  const bool nested = lock_depth_ > 0;
  if (nested) {
    Status s = acquire(LockMode::kShared);
    if (!s || !optimistic_) return s;  // the lock is held for real already
  }
  Status s = lock_range_wait(fd_, lock_offsets::kIndex, 1, LockMode::kShared);
  if (!s) {
    if (nested) release().ignore_error();  // the failure is the news
    return s;
  }
  if (!nested) {
    overtaken_ = false;
    lock_depth_ = 1;
    lock_mode_ = LockMode::kShared;
  }
  optimistic_ = false;
  // As for an optimistic hold: a counter still the cache's means no commit
  // was completed or begun since the cache was filled (under the lock, a
  // dead writer's journal rolled back), so the cache stands.
  uint8_t h[12];
  s = read_at(0, h, sizeof h);
  if (s && !(loaded_ && cdx::get_le32(h + 8) == counter_)) {
    if (nested && loaded_) overtaken_ = true;
    s = recover(LockMode::kShared);
    if (s) s = refresh();
  }
  if (!s) {
    if (nested) {
      release().ignore_error();  // the failure is the news; the outer hold unlocks
    } else {
      lock_depth_ = 0;
      unlock_range(fd_, lock_offsets::kIndex, 1).ignore_error();  // the failure is the news
    }
  }
  return s;
}

void FileImpl::drop_cache() {
  cache_.clear();
  ++generation_;
}

// Another process bumps the counter whenever it changes the file: then
// nothing cached here can be trusted.
Status FileImpl::refresh() {
  uint8_t h[12];
  Status s = read_at(0, h, sizeof h);
  if (!s) return s;
  uint32_t counter = cdx::get_le32(h + 8);
  if (loaded_ && counter == counter_) return Status::ok();
  loaded_ = false;
  drop_cache();
  struct stat st;
  if (fstat(fd_, &st) != 0) return Status::io(path_ + ": stat: " + std::strerror(errno));
  file_end_ = (static_cast<uint64_t>(st.st_size) + kPageSize - 1) / kPageSize * kPageSize;
  if (file_end_ > kMaxFileEnd) return Status::corruption(path_ + ": index file too large");
  s = read_tag_header(dir_, 0);
  if (!s) return s;
  free_head_ = cdx::get_le32(h + 4);
  if (free_head_ != 0 && free_head_ != kNoPage && !valid_page(free_head_, file_end_)) {
    return Status::corruption(path_ + ": bad free page pointer " + std::to_string(free_head_));
  }
  counter_ = counter;
  s = load_directory();
  if (!s) return s;
  loaded_ = true;
  return Status::ok();
}

Status FileImpl::write_back(bool bump) {
  // Only pages loaded under the exclusive lock can have changed.
  std::vector<uint32_t> dirty;
  std::sort(touched_.begin(), touched_.end());
  touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
  for (uint32_t off : touched_) {
    auto it = cache_.find(off);
    if (it != cache_.end() && it->second->dirty) dirty.push_back(off);
  }
  // touched_ is kept until everything is written: a write that fails
  // leaves the pages it did not write dirty, and the next write-back still
  // finds them.
  if (journal_) {
    // Every old image first (one sync when commits are synced).
    std::vector<std::pair<uint64_t, uint64_t>> ranges{{0, 12}};
    for (uint32_t off : dirty) ranges.emplace_back(off, kPageSize);
    for (auto& [name, t] : tags_) {
      if (t->header_dirty_ && !t->gone_) ranges.emplace_back(t->header_offset_, 4);
    }
    Status j = journal_->before_writes(fd_, ranges);
    if (!j) return j;
  }
  uint8_t page[kPageSize];
  // Highest offsets first: pages that lengthen the file go before any page
  // already in it is overwritten, so a full disk fails the write while the
  // file still holds the tree as it was.
  for (auto it = dirty.rbegin(); it != dirty.rend(); ++it) {
    uint32_t off = *it;
    Node& n = *cache_[off];
    // A page that does not fit is never written.
    if (!cdx::encode_node(n, page)) {
      return Status::corruption(path_ + ": page " + std::to_string(off) + " overflows");
    }
    Status s = write_at(off, page, kPageSize);
    if (!s) return s;
    n.dirty = false;
  }
  auto write_root = [&](TagImpl& t) -> Status {
    if (!t.header_dirty_ || t.gone_) return Status::ok();
    uint8_t b[4];
    cdx::put_le32(b, t.root_);
    Status s = write_at(t.header_offset_, b, 4);
    if (s) t.header_dirty_ = false;
    return s;
  };
  for (auto& [name, t] : tags_) {
    Status s = write_root(*t);
    if (!s) return s;
  }
  if (bump) ++counter_;
  uint8_t h[12];
  cdx::put_le32(h, dir_.root_);
  cdx::put_le32(h + 4, free_head_);
  cdx::put_le32(h + 8, counter_);
  Status s = write_at(0, h, sizeof h);
  if (!s) return s;
  dir_.header_dirty_ = false;
  touched_.clear();
  return Status::ok();
}

Status FileImpl::evict() {
  if (lock_mode_ == LockMode::kExclusive) {
    // Bumped here too: should this process die before its unlock, others
    // still see that the file changed under their caches.
    Status s = write_back(true);
    if (!s) return s;
  }
  for (auto it = cache_.begin(); it != cache_.end();) {
    it = it->second->is_leaf() ? cache_.erase(it) : std::next(it);
  }
  if (cache_.size() > kCacheLimit / 2) cache_.clear();
  return Status::ok();
}

Result<Node*> FileImpl::load(TagImpl& tag, uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) {
    Node* n = it->second.get();
    if (n->key_length != tag.info_.key_length || n->fill != tag.fill_) {
      return Status::corruption(path_ + ": page " + std::to_string(off) + " belongs to two tags");
    }
    note_touched(off);
    return n;
  }
  auto node = std::make_unique<Node>();
  Status s = decode_from_disk(tag, off, node.get());
  if (!s) return s;
  Node* raw = node.get();
  cache_.emplace(off, std::move(node));
  note_touched(off);
  return raw;
}

Result<Node> FileImpl::read_node(TagImpl& tag, uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) return *it->second;
  Node node;
  Status s = decode_from_disk(tag, off, &node);
  if (!s) return s;
  return node;
}

Result<const Node*> FileImpl::peek(TagImpl& tag, uint32_t off, Node* scratch) {
  if (cache_.count(off) != 0) {
    Result<Node*> n = load(tag, off);
    if (!n) return n.status();
    return static_cast<const Node*>(*n);
  }
  Status s = decode_from_disk(tag, off, scratch);
  if (!s) return s;
  return static_cast<const Node*>(scratch);
}

Result<PageHead> FileImpl::page_head(TagImpl& tag, uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) {
    const Node& n = *it->second;
    if (n.key_length != tag.info_.key_length || n.fill != tag.fill_) {
      return Status::corruption(path_ + ": page " + std::to_string(off) + " belongs to two tags");
    }
    return PageHead{n.attr, n.size()};
  }
  if (optimistic_) {
    Status c = confirm();
    if (!c) return c;
  }
  if (!valid_page(off, file_end_)) {
    return Status::corruption(path_ + ": bad page pointer " + std::to_string(off));
  }
  uint8_t h[4];
  Status s = read_at(off, h, sizeof h);
  if (!s) return s;
  ++pages_read_;
  PageHead head{cdx::get_le16(h), cdx::get_le16(h + 2)};
  // Every entry of a leaf takes at least one byte of the page.
  if ((head.attr & kAttrLeaf) && head.keys > cdx::kLeafSpace) {
    return Status::corruption(path_ + ": page " + std::to_string(off) + " holds too many keys");
  }
  return head;
}

Status FileImpl::decode_from_disk(TagImpl& tag, uint32_t off, Node* out) {
  if (optimistic_) {
    Status c = confirm();
    if (!c) return c;
  }
  if (!valid_page(off, file_end_)) {
    return Status::corruption(path_ + ": bad page pointer " + std::to_string(off));
  }
  uint8_t page[kPageSize];
  Status s = read_at(off, page, kPageSize);
  if (!s) return s;
  ++pages_read_;
  s = cdx::decode_node(page, off, tag.info_.key_length, tag.fill_, file_end_, out);
  if (!s) return Status::corruption(path_ + ": " + s.message());
  return Status::ok();
}

// Free pages form a chain through their first four bytes.
Result<uint32_t> FileImpl::alloc_page() {
  if (free_head_ != 0 && free_head_ != kNoPage) {
    uint32_t off = free_head_;
    if (!valid_page(off, file_end_)) {
      return Status::corruption(path_ + ": bad free page pointer " + std::to_string(off));
    }
    // Freed pages leave the cache, and nothing points at them: a free page
    // found there is one a tree still uses (a damaged or looping list).
    if (cache_.count(off)) {
      return Status::corruption(path_ + ": free page " + std::to_string(off) + " is in use");
    }
    uint8_t b[4];
    Status s = read_at(off, b, 4);
    if (!s) return s;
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
  Node* raw = node.get();
  cache_[*off] = std::move(node);
  note_touched(*off);
  return raw;
}

// ------------------------------------------------------- headers, directory

Status FileImpl::read_tag_header(TagImpl& tag, uint32_t off) {
  uint8_t h[kHeaderSize];
  Status s = read_at(off, h, sizeof h);
  if (!s) return s;
  auto bad = [&](const char* what) {
    return Status::corruption(path_ + ": tag header at " + std::to_string(off) + ": " + what);
  };
  uint32_t root = cdx::get_le32(h);
  int key_length = cdx::get_le16(h + 12);
  uint8_t options = h[14];
  if (key_length < 1 || key_length > cdx::kMaxKeyLength) return bad("bad key length");
  if (!valid_page(root, file_end_)) return bad("bad root pointer");
  auto pool_text = [&](int pos, int len, std::string* out) {
    if (pos < 0 || len < 0 || pos + len > static_cast<int>(kPageSize)) return false;
    std::string_view t(reinterpret_cast<const char*>(h + kPageSize + pos), len);
    *out = std::string(t.substr(0, t.find('\0')));
    return true;
  };
  int for_pos = cdx::get_le16(h + 504), for_len = cdx::get_le16(h + 506);
  int key_pos = cdx::get_le16(h + 508), key_len = cdx::get_le16(h + 510);
  // Writers that leave the FOR position zero put the FOR text after the key's.
  if (for_pos == 0 && key_pos == 0 && for_len > 0) for_pos = key_len;
  TagInfo info;
  if (!pool_text(key_pos, key_len, &info.key_expr) || !pool_text(for_pos, for_len, &info.for_expr)) {
    return bad("bad expression pool");
  }
  info.name = tag.info_.name;
  info.unique = options & kOptUnique;
  info.descending = cdx::get_le16(h + 502) != 0;
  info.key_length = key_length;
  info.type = tag.info_.type;
  tag.info_ = info;
  tag.header_offset_ = off;
  tag.root_ = root;
  tag.header_dirty_ = false;
  tag.recorded_type_.reset();
  if (h[kTypeMarkAt] == kTypeMark) {
    for (KeyType t : {KeyType::kChar, KeyType::kNumeric, KeyType::kDate, KeyType::kLogical}) {
      if (h[kTypeMarkAt + 1] == type_letter(t)) tag.recorded_type_ = t;
    }
  }
  return Status::ok();
}

Status FileImpl::write_tag_header(const TagImpl& tag, uint8_t options) {
  uint8_t h[kHeaderSize] = {};
  const TagInfo& info = tag.info_;
  cdx::put_le32(h, tag.root_);
  cdx::put_le32(h + 8, tag.directory_ ? counter_ : 0);
  cdx::put_le16(h + 12, static_cast<uint16_t>(info.key_length));
  h[14] = options;
  h[15] = 1;  // signature
  cdx::put_le16(h + 16, kHeaderSize);
  cdx::put_le16(h + 18, kPageSize);
  cdx::put_le16(h + 502, info.descending ? 1 : 0);
  if (!tag.directory_) {
    h[kTypeMarkAt] = kTypeMark;
    h[kTypeMarkAt + 1] = type_letter(info.type);
  }
  size_t key_len = info.key_expr.size() + 1, for_len = info.for_expr.size() + 1;
  if (key_len + for_len > kPageSize) return Status::invalid("index expressions too long");
  std::memcpy(h + kPageSize, info.key_expr.data(), info.key_expr.size());
  std::memcpy(h + kPageSize + key_len, info.for_expr.data(), info.for_expr.size());
  cdx::put_le16(h + 504, static_cast<uint16_t>(key_len));
  cdx::put_le16(h + 506, static_cast<uint16_t>(for_len));
  cdx::put_le16(h + 508, 0);
  cdx::put_le16(h + 510, static_cast<uint16_t>(key_len));
  return write_at(tag.header_offset_, h, sizeof h);
}

Status FileImpl::load_directory() {
  std::vector<std::pair<std::string, uint32_t>> found;
  Result<Pos> p = dir_.first_pos();
  while (p && !p->at_end()) {
    Result<Node*> n = load(dir_, p->leaf);
    if (!n) return n.status();
    std::string name(n.value()->key(p->idx));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    found.emplace_back(upper_ascii(name), n.value()->recnos[p->idx]);
    if (found.size() > file_end_ / kPageSize) return Status::corruption(path_ + ": tag directory loops");
    p = dir_.step_next(*p);
  }
  if (!p) return p.status();
  for (auto& [name, t] : tags_) t->gone_ = true;
  for (auto& [name, off] : found) {
    auto& slot = tags_[name];
    bool fresh = !slot;
    if (fresh) slot = std::make_unique<TagImpl>(this);
    TagImpl& t = *slot;
    uint32_t old_offset = t.header_offset_;
    int old_length = t.info_.key_length;
    t.info_.name = name;
    if (off % kPageSize != 0 || off < kHeaderSize || off + kHeaderSize > file_end_) {
      return Status::corruption(path_ + ": tag " + name + ": bad header pointer");
    }
    Status s = read_tag_header(t, off);
    if (!s) return s;
    t.gone_ = false;
    if (t.type_fixed_) {
      t.apply_type(t.info_.type);
    } else if (t.recorded_type_) {
      t.apply_type(*t.recorded_type_);
    } else if (fresh || old_offset != off || old_length != t.info_.key_length) {
      guess_type(t);
    } else {
      t.apply_type(t.info_.type);
    }
  }
  return Status::ok();
}

// The file does not say what a tag's keys are. Eight-byte keys whose
// leftmost entries decode (with zero trailing bytes) to plain decimal
// numbers are taken for numbers, or dates when they are Julian days.
void FileImpl::guess_type(TagImpl& tag) {
  tag.apply_type(KeyType::kChar);
  if (tag.info_.key_length != 8) return;
  tag.fill_ = '\0';
  bool numeric = false, dates = true;
  uint32_t off = tag.root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node> n = read_node(tag, off);
    if (!n) break;
    if (!n->is_leaf()) {
      off = n->children[0];
      continue;
    }
    numeric = n->size() > 0;
    for (size_t i = 0; i < n->size() && i < 16 && numeric; ++i) {
      double v = keys::decode_number(n->key(i));
      bool round = false;
      for (double scale : {1.0, 100.0, 10000.0}) {
        double x = v * scale;
        if (std::isfinite(x) && std::fabs(x) < 1e15 &&
            std::fabs(x - std::round(x)) <= 1e-7 * std::max(1.0, std::fabs(x))) {
          round = true;
          break;
        }
      }
      numeric = round;
      if (!(v == 0 || (v == std::floor(v) && v >= 1721424 && v <= 5373484))) dates = false;
    }
    break;
  }
  tag.fill_ = ' ';
  if (numeric) tag.apply_type(dates ? KeyType::kDate : KeyType::kNumeric);
}

// ------------------------------------------------------------- bulk sort

// An unnamed temporary file in the index's directory, for what a bulk
// build does not keep in memory; created at the first write, gone when
// closed.
class TempFile {
 public:
  explicit TempFile(std::string dir) : dir_(std::move(dir)) {}
  ~TempFile() {
    if (fd_ >= 0) env().close(fd_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  uint64_t size() const { return end_; }

  Status append(std::string_view data) {
    if (fd_ < 0) {
      fd_ = env().open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = dir_ + "/cdxbuildXXXXXX";
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) return failure("create");
        env().unlink(name.c_str());
      }
    }
    size_t done = 0;
    while (done < data.size()) {
      ssize_t w = env().pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(end_ + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return failure("write");
      }
      done += static_cast<size_t>(w);
    }
    end_ += data.size();
    return Status::ok();
  }

  // Reads `n` bytes at `at` (all written before) into `out`.
  Status read(uint64_t at, size_t n, std::string& out) {
    out.resize(n);
    size_t done = 0;
    while (done < n) {
      ssize_t got = env().pread(fd_, out.data() + done, n - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return got < 0 ? failure("read") : Status::io(dir_ + ": temporary build file ends early");
      done += static_cast<size_t>(got);
    }
    return Status::ok();
  }

 private:
  Status failure(const char* what) const {
    return Status::io(dir_ + ": temporary build file: " + what + ": " + std::strerror(errno));
  }
  std::string dir_;
  int fd_ = -1;
  uint64_t end_ = 0;
};

// Sorts the entries of a tag being built in bounded memory: entries gather
// in a run of at most kRunBytes; a full run is sorted and written to an
// unnamed temporary file beside the index, and the runs are merged at the
// end. A tag that fits in one run never touches the disk.
class EntrySorter {
 public:
  static constexpr size_t kRunBytes = 8u << 20;
  static constexpr size_t kReadBytes = 64u << 10;

  EntrySorter(const TagImpl& order, size_t key_length, std::string dir)
      : order_(order), kl_(key_length), width_(key_length + 4), file_(std::move(dir)) {
    // Pages of the reservation that a small tag never touches take no memory.
    run_.reserve(kRunBytes);
  }
  EntrySorter(const EntrySorter&) = delete;
  EntrySorter& operator=(const EntrySorter&) = delete;

  Status add(std::string_view key, uint32_t recno) {
    run_.append(key.data(), kl_);
    char r[4];
    cdx::put_le32(reinterpret_cast<uint8_t*>(r), recno);
    run_.append(r, 4);
    if (run_.size() + width_ > kRunBytes) return spill();
    return Status::ok();
  }

  // Ends the input: afterwards next() gives the entries in order.
  Status finish() {
    if (!file_.is_open()) {
      sort_run();
      return Status::ok();
    }
    if (!run_.empty()) {
      Status s = spill();
      if (!s) return s;
    }
    std::string().swap(run_);
    std::vector<uint32_t>().swap(index_);
    size_t buffer = std::max(width_ * 16, kReadBytes / runs_.size() / width_ * width_);
    for (Run& r : runs_) r.buffer_bytes = buffer;
    for (size_t i = 0; i < runs_.size(); ++i) {
      Status s = fill(runs_[i]);
      if (!s) return s;
      if (!runs_[i].empty()) heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(), heap_order());
    return Status::ok();
  }

  // The next entry in order (key, recno); false at the end.
  Result<bool> next(std::string_view& key, uint32_t& recno) {
    if (!file_.is_open()) {
      if (pos_ >= index_.size()) return false;
      const char* e = run_.data() + static_cast<size_t>(index_[pos_++]) * width_;
      key = std::string_view(e, kl_);
      recno = cdx::get_le32(reinterpret_cast<const uint8_t*>(e + kl_));
      return true;
    }
    if (last_ != kNoRun) {
      // The run whose entry was handed out last moves on now (its buffer
      // held the entry until the caller was done with it).
      Run& r = runs_[last_];
      r.at += width_;
      if (r.empty()) {
        Status s = fill(r);
        if (!s) return s;
      }
      if (!r.empty()) {
        heap_.push_back(last_);
        std::push_heap(heap_.begin(), heap_.end(), heap_order());
      }
      last_ = kNoRun;
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), heap_order());
    last_ = heap_.back();
    heap_.pop_back();
    const Run& r = runs_[last_];
    key = r.key();
    recno = r.recno();
    return true;
  }

 private:
  static constexpr size_t kNoRun = static_cast<size_t>(-1);
  struct Run {
    uint64_t next = 0, end = 0;  // file range still to read
    std::string buf;
    size_t at = 0;  // offset of the current entry in buf
    size_t buffer_bytes = 0;
    size_t kl = 0;
    bool empty() const { return at >= buf.size(); }
    std::string_view key() const { return std::string_view(buf).substr(at, kl); }
    uint32_t recno() const { return cdx::get_le32(reinterpret_cast<const uint8_t*>(buf.data() + at + kl)); }
  };

  int compare(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) const {
    return order_.compare_entry(ka, ra, kb, rb);
  }
  // std::*_heap keeps the largest on top: the run with the smallest entry
  // must compare largest.
  struct HeapOrder {
    const EntrySorter* sorter;
    bool operator()(size_t a, size_t b) const {
      const Run& x = sorter->runs_[a];
      const Run& y = sorter->runs_[b];
      return sorter->compare(x.key(), x.recno(), y.key(), y.recno()) > 0;
    }
  };
  HeapOrder heap_order() const { return HeapOrder{this}; }

  void sort_run() {
    size_t n = run_.size() / width_;
    index_.resize(n);
    for (size_t i = 0; i < n; ++i) index_[i] = static_cast<uint32_t>(i);
    auto at = [&](uint32_t i) { return run_.data() + static_cast<size_t>(i) * width_; };
    std::sort(index_.begin(), index_.end(), [&](uint32_t a, uint32_t b) {
      const char* x = at(a);
      const char* y = at(b);
      return compare(std::string_view(x, kl_), cdx::get_le32(reinterpret_cast<const uint8_t*>(x + kl_)),
                     std::string_view(y, kl_), cdx::get_le32(reinterpret_cast<const uint8_t*>(y + kl_))) < 0;
    });
    pos_ = 0;
  }

  // Writes the current run, sorted, to the temporary file.
  Status spill() {
    sort_run();
    Run r;
    r.next = file_.size();
    r.kl = kl_;
    std::string out;
    out.reserve(std::min(run_.size(), size_t{1} << 20) + width_);
    for (uint32_t i : index_) {
      out.append(run_.data() + static_cast<size_t>(i) * width_, width_);
      if (out.size() >= (size_t{1} << 20)) {
        Status s = file_.append(out);
        if (!s) return s;
        out.clear();
      }
    }
    Status s = file_.append(out);
    if (!s) return s;
    r.end = file_.size();
    runs_.push_back(std::move(r));
    run_.clear();
    index_.clear();
    return Status::ok();
  }

  Status fill(Run& r) {
    r.buf.clear();
    r.at = 0;
    if (r.next >= r.end) return Status::ok();
    size_t n = static_cast<size_t>(std::min<uint64_t>(r.buffer_bytes, r.end - r.next));
    Status s = file_.read(r.next, n, r.buf);
    if (!s) return s;
    r.next += n;
    return Status::ok();
  }

  const TagImpl& order_;
  size_t kl_, width_;
  TempFile file_;
  std::string run_;  // entries of the current run: key bytes + LE recno
  std::vector<uint32_t> index_;
  size_t pos_ = 0;
  std::vector<Run> runs_;
  std::vector<size_t> heap_;
  size_t last_ = kNoRun;
};

// The entries one level of a tag being built hands to the level above (a
// page's largest key, its record number and the page), written and then
// read in order: in memory while they are few, else in a temporary file.
class LevelEntries {
 public:
  static constexpr size_t kMemoryBytes = 1u << 20;
  static constexpr size_t kChunkBytes = 64u << 10;

  LevelEntries(size_t key_length, std::string dir)
      : kl_(key_length), width_(key_length + 8), file_(std::move(dir)) {}

  Status add(std::string_view key, uint32_t recno, uint32_t child) {
    buf_.append(key.data(), kl_);
    uint8_t b[8];
    cdx::put_le32(b, recno);
    cdx::put_le32(b + 4, child);
    buf_.append(reinterpret_cast<const char*>(b), 8);
    if (buf_.size() >= (file_.is_open() ? kChunkBytes : kMemoryBytes)) {
      Status s = file_.append(buf_);
      if (!s) return s;
      buf_.clear();
    }
    return Status::ok();
  }

  // Ends writing; next() then gives the entries from the first.
  Status rewind() {
    if (file_.is_open() && !buf_.empty()) {
      Status s = file_.append(buf_);
      if (!s) return s;
      buf_.clear();
    }
    read_at_ = 0;
    at_ = file_.is_open() ? buf_.size() : 0;
    if (file_.is_open()) buf_.clear();
    return Status::ok();
  }
  Result<bool> next(std::string_view& key, uint32_t& recno, uint32_t& child) {
    if (at_ >= buf_.size()) {
      if (!file_.is_open() || read_at_ >= file_.size()) return false;
      size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkBytes / width_ * width_, file_.size() - read_at_));
      Status s = file_.read(read_at_, n, buf_);
      if (!s) return s;
      read_at_ += n;
      at_ = 0;
    }
    const char* e = buf_.data() + at_;
    key = std::string_view(e, kl_);
    recno = cdx::get_le32(reinterpret_cast<const uint8_t*>(e + kl_));
    child = cdx::get_le32(reinterpret_cast<const uint8_t*>(e + kl_ + 4));
    at_ += width_;
    return true;
  }

 private:
  size_t kl_, width_;
  TempFile file_;
  std::string buf_;
  size_t at_ = 0;
  uint64_t read_at_ = 0;
};

// ------------------------------------------------------------- file level

Result<std::vector<TagInfo>> FileImpl::tags() {
  std::vector<TagInfo> out;
  Status s = locked(LockMode::kShared, [&] {
    out.clear();
    for (auto& [name, t] : tags_) {
      if (!t->gone_) out.push_back(t->info_);
    }
    return Status::ok();
  });
  if (!s) return s;
  return out;
}

CdxTag* FileImpl::tag(std::string_view name) {
  TagImpl* found = nullptr;
  std::string key = upper_ascii(name);
  // A lock that fails answers from the directory as last read (the tag
  // objects live as long as the file): a tag the file has is never
  // reported missing for a failed look at the counter.
  locked(LockMode::kShared, [] { return Status::ok(); }).ignore_error();
  auto it = tags_.find(key);
  if (it != tags_.end() && !it->second->gone_) found = it->second.get();
  return found;
}

Status FileImpl::flush() {
  if (read_only_ || (lock_depth_ > 0 && lock_mode_ == LockMode::kShared)) return Status::ok();
  Status s = locked(LockMode::kExclusive, [&] {
    if (!changed_) return Status::ok();
    Status s = write_back(true);
    if (s) changed_ = false;  // else the next flush or unlock tries again
    return s;
  });
  // A long exclusive hold: what is written so far is one commit.
  if (s && lock_depth_ > 0 && journal_ && journal_->active()) s = journal_->end(true);
  return s;
}

Result<uint32_t> FileImpl::change_counter() {
  Status s = locked(LockMode::kShared, [] { return Status::ok(); });
  if (!s) return s;
  return counter_;
}

Status FileImpl::do_drop(TagImpl& tag) {
  std::vector<uint32_t> pending{tag.root_};
  size_t visited = 0;
  while (!pending.empty()) {
    uint32_t off = pending.back();
    pending.pop_back();
    if (++visited > file_end_ / kPageSize) return Status::corruption(path_ + ": tag tree loops");
    Result<Node> n = read_node(tag, off);
    if (!n) return n.status();
    if (!n->is_leaf()) pending.insert(pending.end(), n->children.begin(), n->children.end());
    Status s = free_page(off);
    if (!s) return s;
  }
  Status s = dir_.do_remove(directory_key(tag.info_.name), tag.header_offset_);
  if (!s) return s;
  for (uint32_t off : {tag.header_offset_ + kPageSize, tag.header_offset_}) {
    s = free_page(off);
    if (!s) return s;
  }
  tag.gone_ = true;
  mark_changed();
  return Status::ok();
}

Status FileImpl::drop_tag(std::string_view name) {
  std::string key = upper_ascii(name);
  return locked(LockMode::kExclusive, [&] {
    auto it = tags_.find(key);
    if (it == tags_.end() || it->second->gone_) return Status::not_found("no tag " + key);
    return do_drop(*it->second);
  });
}

Status FileImpl::build_tag(const TagInfo& given, const std::function<bool(KeyEntry&)>& source) {
  TagInfo info = given;
  info.name = upper_ascii(info.name);
  if (info.name.empty() || info.name.size() > kTagNameLength ||
      info.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) {
    return Status::invalid("bad tag name '" + given.name + "'");
  }
  if (info.key_length < 1 || info.key_length > cdx::kMaxKeyLength) {
    return Status::invalid("tag " + info.name + ": key length out of range");
  }
  if (info.key_expr.size() + info.for_expr.size() + 2 > kPageSize) {
    return Status::invalid("tag " + info.name + ": expressions too long");
  }
  const size_t kl = static_cast<size_t>(info.key_length);
  TagImpl probe(this);
  probe.info_ = info;
  probe.apply_type(info.type);
  size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
  EntrySorter sorter(probe, kl, dir);
  KeyEntry e;
  while (source(e)) {
    if (e.key.size() != kl) {
      return Status::invalid("tag " + info.name + ": key of " + std::to_string(e.key.size()) +
                             " bytes, not " + std::to_string(kl));
    }
    Status s = sorter.add(e.key, e.recno);
    if (!s) return s;
  }
  if (Status s = sorter.finish(); !s) return s;
  // The entries in order without repeats (for a unique tag, one a key: the
  // lowest record number comes first).
  std::string prev_key;
  uint32_t prev_recno = 0;
  bool have_prev = false;
  auto next_kept = [&](std::string_view& k, uint32_t& r) -> Result<bool> {
    for (;;) {
      Result<bool> got = sorter.next(k, r);
      if (!got || !*got) return got;
      if (have_prev) {
        int c = probe.compare(prev_key, k);
        if (c == 0 && (info.unique || prev_recno == r)) continue;
      }
      prev_key.assign(k.data(), k.size());
      prev_recno = r;
      have_prev = true;
      return true;
    }
  };

  return locked(LockMode::kExclusive, [&]() -> Status {
    auto& slot = tags_[info.name];
    if (slot && !slot->gone_) {
      Status s = do_drop(*slot);
      if (!s) return s;
    }
    if (!slot) slot = std::make_unique<TagImpl>(this);
    TagImpl& t = *slot;
    t.info_ = info;
    t.type_fixed_ = true;
    t.apply_type(info.type);
    // The tag header takes two whole pages at the end of the file.
    if (file_end_ + kHeaderSize > kMaxFileEnd) return Status::invalid(path_ + ": index file is full");
    t.header_offset_ = static_cast<uint32_t>(file_end_);
    file_end_ += kHeaderSize;

    // Pages are packed level by level and written at once; each level's
    // largest entries become the next level's keys. The leaves come
    // straight from the sorter, each level above from the entries the one
    // below left (in memory while few, else in a temporary file).
    std::unique_ptr<LevelEntries> level;
    uint8_t page[kPageSize];
    bool first_level = true;
    while (true) {
      auto upper = std::make_unique<LevelEntries>(kl, dir);
      Node cur, done;
      bool have_done = false;
      uint16_t attr = first_level ? kAttrLeaf : 0;
      auto start = [&]() -> Status {
        Result<uint32_t> off = alloc_page();
        if (!off) return off.status();
        cur = Node();
        cur.offset = *off;
        cur.attr = attr;
        cur.key_length = info.key_length;
        cur.fill = t.fill_;
        return Status::ok();
      };
      auto finish = [&](Node& n) { return upper->add(n.key(n.size() - 1), n.recnos.back(), n.offset); };
      auto write = [&](Node& n) {
        if (!cdx::encode_node(n, page)) {
          return Status::corruption(path_ + ": built page " + std::to_string(n.offset) + " overflows");
        }
        return write_at(n.offset, page, kPageSize);
      };
      Status s = start();
      if (!s) return s;
      size_t key_bytes = 0;
      uint32_t max_rec = 0;
      for (;;) {
        std::string_view k;
        uint32_t r = 0, child = 0;
        Result<bool> more = first_level ? next_kept(k, r) : level->next(k, r, child);
        if (!more) return more.status();
        if (!*more) break;
        bool fits;
        size_t add = 0;
        if (first_level) {
          add = cdx::leaf_key_bytes(cur.size() ? cur.key(cur.size() - 1) : std::string_view(), k,
                                    t.fill_);
          uint32_t m = std::max(max_rec, r);
          fits = (cur.size() + 1) * cdx::leaf_info_bytes(info.key_length, m) + key_bytes + add <=
                 cdx::kLeafSpace;
        } else {
          fits = (cur.size() + 1) * (kl + 8) <= cdx::kInteriorSpace;
        }
        if (!fits) {
          if (have_done) {
            s = write(done);
            if (!s) return s;
          }
          Node prev = std::move(cur);
          s = start();
          if (!s) return s;
          prev.right = cur.offset;
          cur.left = prev.offset;
          s = finish(prev);
          if (!s) return s;
          done = std::move(prev);
          have_done = true;
          key_bytes = 0;
          max_rec = 0;
          if (first_level) add = cdx::leaf_key_bytes(std::string_view(), k, t.fill_);
        }
        cur.insert(cur.size(), k, r, child);
        key_bytes += add;
        max_rec = std::max(max_rec, r);
      }
      if (have_done) {
        s = write(done);
        if (!s) return s;
      }
      if (!have_done) {
        cur.attr |= kAttrRoot;
        s = write(cur);
        if (!s) return s;
        t.root_ = cur.offset;
        break;
      }
      s = finish(cur);
      if (s) s = write(cur);
      if (s) s = upper->rewind();
      if (!s) return s;
      level = std::move(upper);
      first_level = false;
    }
    uint8_t options = kOptTag | (info.unique ? kOptUnique : 0) | (info.for_expr.empty() ? 0 : kOptFor);
    Status s = write_tag_header(t, options);
    if (!s) return s;
    s = dir_.do_insert(directory_key(info.name), t.header_offset_);
    if (!s) return s;
    t.gone_ = false;
    t.header_dirty_ = false;
    mark_changed();
    return Status::ok();
  });
}

Status FileImpl::create_empty(const std::string& path) {
  dir_.info_.key_length = kTagNameLength;
  dir_.apply_type(KeyType::kChar);
  dir_.weights_ = nullptr;
  dir_.header_offset_ = 0;
  dir_.root_ = kHeaderSize;
  Node root;
  root.offset = kHeaderSize;
  root.attr = kAttrRoot | kAttrLeaf;
  root.key_length = kTagNameLength;
  root.fill = ' ';
  uint8_t page[kPageSize];
  cdx::encode_node(root, page);
  Status s = write_tag_header(dir_, kOptDirectory);
  if (!s) return s;
  s = write_at(kHeaderSize, page, kPageSize);
  if (!s) return s;
  if (env().truncate(fd_, kHeaderSize + kPageSize) != 0) {
    return Status::io(path + ": truncate: " + std::strerror(errno));
  }
  return Status::ok();
}

// ------------------------------------------------------------ tag: basics

int TagImpl::compare(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  if (!weights_) {
    int c = std::memcmp(a.data(), b.data(), n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const auto& w = *weights_;
  if (distinct_weights_) {
    // Bytes differ exactly where weights do: the first differing byte decides.
    auto d = std::mismatch(a.begin(), a.begin() + n, b.begin());
    if (d.first == a.begin() + n) return 0;
    return w[static_cast<uint8_t>(*d.first)] < w[static_cast<uint8_t>(*d.second)] ? -1 : 1;
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = w[static_cast<uint8_t>(a[i])], y = w[static_cast<uint8_t>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void TagImpl::apply_type(KeyType type) {
  info_.type = type;
  fill_ = fill_for(type);
  weights_ = (type == KeyType::kChar && !directory_) ? &core::collation_weights(file_->cp_) : nullptr;
  if (weights_) {
    std::array<bool, 256> used{};
    distinct_weights_ = true;
    for (uint8_t x : *weights_) {
      if (used[x]) distinct_weights_ = false;
      used[x] = true;
    }
  }
}

void TagImpl::set_type(KeyType type) {
  if (fill_for(type) != fill_ && file_->lock_depth_ > 0 &&
      file_->lock_mode_ == LockMode::kExclusive) {
    // Cached pages were decoded with the other trailing byte: changed ones
    // are written first. Should that fail, the type stays as it was (the
    // pages still need it) and the write-back is tried again later.
    if (!file_->write_back(false)) return;
  }
  char old_fill = fill_;
  type_fixed_ = true;
  apply_type(type);
  if (fill_ != old_fill) file_->drop_cache();
}

// Index of the first entry of `n` for which `at_or_after` holds (entries
// are in order, so it holds for every one after it); size() when none.
template <typename Pred>
size_t first_where(const Node& n, const Pred& at_or_after) {
  size_t lo = 0, hi = n.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (at_or_after(n.key(mid), n.recnos[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

template <typename Pred>
Result<Pos> TagImpl::find_first(const Pred& at_or_after) {
  uint32_t off = root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    size_t lo = first_where(*n, at_or_after);
    if (n->is_leaf()) {
      if (lo < n->size()) return Pos{off, lo};
      return walk_leaves(n->right, true);
    }
    if (lo == n->size()) return Pos{};
    off = n->children[lo];
  }
  return Status::corruption(file_->path_ + ": index tree too deep");
}

// The leftmost (or rightmost) leaf entry below the root.
Result<Pos> TagImpl::edge_pos(bool leftmost) {
  uint32_t off = root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    if (n->is_leaf()) {
      if (n->size() > 0) return Pos{off, leftmost ? 0 : n->size() - 1};
      return walk_leaves(leftmost ? n->right : n->left, leftmost);
    }
    off = leftmost ? n->children.front() : n->children.back();
  }
  return Status::corruption(file_->path_ + ": index tree too deep");
}

// The first entry of the first non-empty leaf from `off` on, going right
// (or the last one going left).
Result<Pos> TagImpl::walk_leaves(uint32_t off, bool rightwards) {
  for (uint64_t guard = 0; off != kNoPage; ++guard) {
    if (guard > file_->file_end_ / kPageSize) return Status::corruption(file_->path_ + ": leaf chain loops");
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    if (!n->is_leaf()) return Status::corruption(file_->path_ + ": leaf chain reaches an interior page");
    if (n->size() > 0) return Pos{off, rightwards ? 0 : n->size() - 1};
    off = rightwards ? n->right : n->left;
  }
  return Pos{};
}

Result<Pos> TagImpl::step_next(Pos p) {
  if (p.at_end()) return p;
  Result<Node*> r = file_->load(*this, p.leaf);
  if (!r) return r.status();
  if (p.idx + 1 < r.value()->size()) return Pos{p.leaf, p.idx + 1};
  return walk_leaves(r.value()->right, true);
}

Result<Pos> TagImpl::step_prev(Pos p) {
  if (p.at_end()) return last_pos();
  if (p.idx > 0) return Pos{p.leaf, p.idx - 1};
  Result<Node*> r = file_->load(*this, p.leaf);
  if (!r) return r.status();
  return walk_leaves(r.value()->left, false);
}

// ------------------------------------------------------ tag: insert, remove

Status TagImpl::descend(std::string_view key, uint32_t recno, std::vector<Step>* path) {
  uint32_t off = root_;
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, off);
    if (!r) return r.status();
    Node* n = *r;
    size_t lo = first_where(*n, [&](std::string_view k, uint32_t rec) {
      return compare_entry(k, rec, key, recno) >= 0;
    });
    if (n->is_leaf()) {
      path->push_back({n, lo});
      return Status::ok();
    }
    if (lo == n->size()) lo = n->size() - 1;
    path->push_back({n, lo});
    off = n->children[lo];
  }
  return Status::corruption(file_->path_ + ": index tree too deep");
}

// Where an overflowing node splits: an entry appended at the end of the
// last node goes alone into the new node (keys added in order then fill
// their pages); otherwise the middle-most point where both halves fit.
// A leaf packed by another program can hold more than two of ours (its
// keys, each unpacked at the head of a half, may not fit in two pages):
// then the longest head that fits, and the rest is split again.
size_t TagImpl::split_point(const Node& n, size_t at) {
  size_t count = n.size();
  auto part_fits = [&](size_t from, size_t to) {
    Node part;
    part.attr = n.attr;
    part.key_length = n.key_length;
    part.fill = n.fill;
    part.keys.assign(n.keys, from * n.key_length, (to - from) * n.key_length);
    part.recnos.assign(n.recnos.begin() + from, n.recnos.begin() + to);
    if (!n.is_leaf()) part.children.assign(n.children.begin() + from, n.children.begin() + to);
    return cdx::fits(part);
  };
  if (at + 1 == count && n.right == kNoPage && part_fits(0, count - 1)) return count - 1;
  size_t mid = count / 2;
  for (size_t d = 0; d <= count; ++d) {
    for (size_t k : {mid - std::min(d, mid), mid + d}) {
      if (k >= 1 && k < count && part_fits(0, k) && part_fits(k, count)) return k;
    }
  }
  size_t k = 1;
  while (k + 1 < count && part_fits(0, k + 1)) ++k;
  return k;
}

Status TagImpl::settle_insert(std::vector<Step>& path, size_t at) {
  for (size_t level = path.size(); level-- > 0;) {
    Node* n = path[level].node;
    if (cdx::fits(*n)) {
      for (size_t up = level; up-- > 0;) {
        Node* p = path[up].node;
        Node* c = path[up + 1].node;
        size_t i = path[up].idx, last = c->size() - 1;
        if (p->key(i) == c->key(last) && p->recnos[i] == c->recnos[last]) break;
        p->set(i, c->key(last), c->recnos[last]);
        p->dirty = true;
      }
      return Status::ok();
    }
    // Split into new right siblings until every piece fits.
    std::vector<Node*> pieces{n};
    size_t from = at;
    for (Node* cur = n; !cdx::fits(*cur);) {
      Result<Node*> made = file_->new_node(*this, n->attr & ~kAttrRoot);
      if (!made) return made.status();
      Node* right = *made;
      size_t k = split_point(*cur, from);
      from = from >= k ? from - k : 0;
      cur->move_tail(k, *right);
      right->left = cur->offset;
      right->right = cur->right;
      if (cur->right != kNoPage) {
        Result<Node*> s = file_->load(*this, cur->right);
        if (!s) return s.status();
        s.value()->left = right->offset;
        s.value()->dirty = true;
      }
      cur->right = right->offset;
      cur->dirty = true;
      pieces.push_back(right);
      cur = right;
    }
    if (level == 0) {
      // A new root above the old one, which becomes its first child.
      Result<Node*> nr = file_->new_node(*this, kAttrRoot);
      if (!nr) return nr.status();
      Node* root = *nr;
      n->attr &= ~kAttrRoot;
      root->insert(0, n->key(n->size() - 1), n->recnos.back(), n->offset);
      root_ = root->offset;
      header_dirty_ = true;
      path.insert(path.begin(), Step{root, 0});
      level = 1;
    }
    Node* p = path[level - 1].node;
    size_t i = path[level - 1].idx;
    p->set(i, n->key(n->size() - 1), n->recnos.back());
    for (size_t j = 1; j < pieces.size(); ++j) {
      Node* c = pieces[j];
      p->insert(i + j, c->key(c->size() - 1), c->recnos.back(), c->offset);
    }
    p->dirty = true;
    at = i + pieces.size() - 1;
  }
  return Status::ok();
}

Status TagImpl::do_insert(std::string_view key, uint32_t recno) {
  if (key.size() != static_cast<size_t>(info_.key_length)) {
    return Status::invalid("tag " + info_.name + ": key of " + std::to_string(key.size()) +
                           " bytes, not " + std::to_string(info_.key_length));
  }
  std::vector<Step> path;
  Status s = descend(key, recno, &path);
  if (!s) return s;
  Node* leaf = path.back().node;
  size_t pos = path.back().idx;
  if (pos < leaf->size() && leaf->recnos[pos] == recno && compare(leaf->key(pos), key) == 0) {
    return Status::ok();  // already there
  }
  if (info_.unique) {
    // The lowest record number of a key is the one kept.
    if (pos > 0) {
      if (compare(leaf->key(pos - 1), key) == 0) return Status::ok();
    } else if (leaf->left != kNoPage) {
      Result<Node*> l = file_->load(*this, leaf->left);
      if (!l) return l.status();
      Node* ln = *l;
      if (ln->size() > 0 && compare(ln->key(ln->size() - 1), key) == 0) return Status::ok();
    }
    if (pos < leaf->size() && compare(leaf->key(pos), key) == 0) {
      leaf->set(pos, key, recno);
      leaf->dirty = true;
      file_->mark_changed();
      return settle_insert(path, pos);
    }
  }
  leaf->insert(pos, key, recno);
  leaf->dirty = true;
  file_->mark_changed();
  return settle_insert(path, pos);
}

Status TagImpl::settle_remove(std::vector<Step>& path) {
  auto unlink = [&](uint32_t left, uint32_t right) -> Status {
    if (left != kNoPage) {
      Result<Node*> l = file_->load(*this, left);
      if (!l) return l.status();
      l.value()->right = right;
      l.value()->dirty = true;
    }
    if (right != kNoPage) {
      Result<Node*> r = file_->load(*this, right);
      if (!r) return r.status();
      r.value()->left = left;
      r.value()->dirty = true;
    }
    return Status::ok();
  };
  // A leaf packed by another program can need more room once changed (its
  // keys packed our way): it splits as an insertion's would.
  if (!path.empty() && !cdx::fits(*path.back().node)) return settle_insert(path, path.back().idx);
  for (int level = static_cast<int>(path.size()) - 1; level >= 1; --level) {
    Node* n = path[level].node;
    Node* p = path[level - 1].node;
    size_t i = path[level - 1].idx;
    if (n->size() == 0) {
      uint32_t off = n->offset;
      Status s = unlink(n->left, n->right);
      if (!s) return s;
      s = file_->free_page(off);
      if (!s) return s;
      p->erase(i);
      p->dirty = true;
      continue;
    }
    // A node less than half full joins a neighbour under the same parent
    // when both fit in one page.
    if (cdx::used_bytes(*n) * 2 < cdx::capacity(*n) && p->size() > 1) {
      size_t a = i + 1 < p->size() ? i : i - 1;
      Result<Node*> ra = file_->load(*this, p->children[a]);
      if (!ra) return ra.status();
      Result<Node*> rb = file_->load(*this, p->children[a + 1]);
      if (!rb) return rb.status();
      Node* A = *ra;
      Node* B = *rb;
      if (A->right == B->offset && A->is_leaf() == B->is_leaf()) {
        Node joined = *A;
        B->move_tail(0, joined);
        if (cdx::fits(joined)) {
          A->keys = std::move(joined.keys);
          A->key_bytes = -1;
          A->recnos = std::move(joined.recnos);
          A->children = std::move(joined.children);
          A->dirty = true;
          uint32_t b_off = B->offset, b_right = B->right;
          A->right = b_right;
          Status s = unlink(A->offset, b_right);
          if (!s) return s;
          s = file_->free_page(b_off);
          if (!s) return s;
          p->set(a, A->key(A->size() - 1), A->recnos.back());
          p->erase(a + 1);
          p->dirty = true;
          continue;
        }
        joined.move_tail(A->size(), *B);  // give B its entries back
      }
    }
    size_t last = n->size() - 1;
    if (p->key(i) == n->key(last) && p->recnos[i] == n->recnos[last]) break;
    p->set(i, n->key(last), n->recnos[last]);
    p->dirty = true;
  }
  // A root with a single child hands the root over to it.
  for (int depth = 0; depth < 32; ++depth) {
    Result<Node*> r = file_->load(*this, root_);
    if (!r) return r.status();
    Node* root = *r;
    if (root->is_leaf()) break;
    if (root->size() == 0) {
      root->attr = kAttrRoot | kAttrLeaf;
      root->clear_entries();
      root->dirty = true;
      break;
    }
    if (root->size() > 1) break;
    uint32_t child = root->children[0], old = root_;
    Result<Node*> c = file_->load(*this, child);
    if (!c) return c.status();
    c.value()->attr |= kAttrRoot;
    c.value()->left = c.value()->right = kNoPage;
    c.value()->dirty = true;
    root_ = child;
    header_dirty_ = true;
    Status s = file_->free_page(old);
    if (!s) return s;
  }
  return Status::ok();
}

Status TagImpl::do_remove(std::string_view key, uint32_t recno) {
  if (key.size() != static_cast<size_t>(info_.key_length)) {
    return Status::invalid("tag " + info_.name + ": key of wrong length");
  }
  std::vector<Step> path;
  Status s = descend(key, recno, &path);
  if (!s) return s;
  Node* leaf = path.back().node;
  size_t pos = path.back().idx;
  if (pos >= leaf->size() || leaf->recnos[pos] != recno || compare(leaf->key(pos), key) != 0) {
    return Status::not_found("tag " + info_.name + ": no entry for record " + std::to_string(recno));
  }
  leaf->erase(pos);
  leaf->dirty = true;
  file_->mark_changed();
  return settle_remove(path);
}

// ------------------------------------------------------------------ check

// Every level of the tree as the parents list it, then each level's
// sibling chain against that list. Pages are read from the file through the
// cache; a page that cannot be decoded is a finding and ends the tag's walk.
Status TagImpl::check_tree(std::set<uint32_t>* live, std::vector<std::string>* findings,
                           uint64_t* entries) {
  std::string name = directory_ ? std::string("tag directory") : "tag " + info_.name;
  auto find = [&](const std::string& what) { findings->push_back(name + ": " + what); };
  auto page = [](uint32_t off) { return "page " + std::to_string(off); };
  *entries = 0;
  std::vector<uint32_t> level{root_};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= 32) {
      find("tree too deep");
      return Status::ok();
    }
    std::vector<Node*> nodes;
    for (uint32_t off : level) {
      if (!live->insert(off).second) {
        find(page(off) + " is reached twice");
        return Status::ok();
      }
      Result<Node*> r = file_->load(*this, off);
      if (!r) {
        if (r.status().code() == Status::Code::kIo) return r.status();
        find(r.status().message());
        return Status::ok();
      }
      nodes.push_back(*r);
    }
    bool leaves = nodes.front()->is_leaf();
    std::vector<uint32_t> next;
    for (size_t j = 0; j < nodes.size(); ++j) {
      Node* n = nodes[j];
      if (n->is_root() != (depth == 0)) find(page(n->offset) + (depth == 0 ? " is the root but not marked so" : " is marked root"));
      if (n->is_leaf() != leaves) find(page(n->offset) + ": leaves and interior pages on one level");
      if (n->size() == 0 && depth > 0) find(page(n->offset) + " is empty");
      uint32_t want_left = j > 0 ? nodes[j - 1]->offset : kNoPage;
      uint32_t want_right = j + 1 < nodes.size() ? nodes[j + 1]->offset : kNoPage;
      if (n->left != want_left) {
        find(page(n->offset) + ": left sibling " + std::to_string(n->left) + ", the level has " +
             std::to_string(want_left));
      }
      if (n->right != want_right) {
        find(page(n->offset) + ": right sibling " + std::to_string(n->right) + ", the level has " +
             std::to_string(want_right));
      }
      for (size_t e = 1; e < n->size(); ++e) {
        if (compare_entry(n->key(e - 1), n->recnos[e - 1], n->key(e), n->recnos[e]) > 0) {
          find(page(n->offset) + ": entries out of order");
          break;
        }
      }
      if (j > 0 && n->size() > 0 && nodes[j - 1]->size() > 0) {
        Node* m = nodes[j - 1];
        if (compare_entry(m->key(m->size() - 1), m->recnos.back(), n->key(0), n->recnos[0]) > 0) {
          find(page(n->offset) + ": entries out of order with its left sibling");
        }
      }
      if (leaves) {
        *entries += n->size();
      } else {
        next.insert(next.end(), n->children.begin(), n->children.end());
      }
    }
    if (!leaves) {
      // Each separator must be its child's largest entry.
      size_t c = 0;
      for (Node* n : nodes) {
        for (size_t e = 0; e < n->size(); ++e, ++c) {
          Result<Node*> r = file_->load(*this, next[c]);
          if (!r) break;  // told when the level below is walked
          Node* child = *r;
          if (child->size() > 0 &&
              compare_entry(n->key(e), n->recnos[e], child->key(child->size() - 1), child->recnos.back()) < 0) {
            find(page(n->offset) + ": separator below the largest entry of " + page(child->offset));
          }
        }
      }
    }
    level = std::move(next);
  }
  return Status::ok();
}

Status FileImpl::check(std::vector<std::string>* findings,
                       std::vector<std::pair<std::string, uint64_t>>* entries) {
  return locked(LockMode::kShared, [&]() -> Status {
    findings->clear();
    entries->clear();
    std::set<uint32_t> live{0, kPageSize};
    uint64_t n = 0;
    Status s = dir_.check_tree(&live, findings, &n);
    if (!s) return s;
    for (auto& [name, t] : tags_) {
      if (t->gone_) continue;
      for (uint32_t off : {t->header_offset_, t->header_offset_ + kPageSize}) {
        if (!live.insert(off).second) findings->push_back("tag " + name + ": header page " + std::to_string(off) + " is used twice");
      }
    }
    for (auto& [name, t] : tags_) {
      if (t->gone_) continue;
      s = t->check_tree(&live, findings, &n);
      if (!s) return s;
      entries->emplace_back(name, n);
    }
    std::set<uint32_t> seen;
    for (uint32_t off = free_head_; off != 0 && off != kNoPage;) {
      if (!valid_page(off, file_end_)) {
        findings->push_back("free list: bad page pointer " + std::to_string(off));
        break;
      }
      if (!seen.insert(off).second) {
        findings->push_back("free list loops at page " + std::to_string(off));
        break;
      }
      if (live.count(off)) findings->push_back("free list holds page " + std::to_string(off) + ", which is in use");
      uint8_t b[4];
      s = read_at(off, b, 4);
      if (!s) return s;
      off = cdx::get_le32(b);
    }
    return Status::ok();
  });
}

// ------------------------------------------------------ tag: public calls

Status TagImpl::insert(std::string_view key, uint32_t recno) {
  return file_->locked(LockMode::kExclusive, [&] {
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    return do_insert(key, recno);
  });
}

Status TagImpl::remove(std::string_view key, uint32_t recno) {
  return file_->locked(LockMode::kExclusive, [&] {
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    return do_remove(key, recno);
  });
}

std::unique_ptr<CdxCursor> TagImpl::cursor() { return std::make_unique<CursorImpl>(this); }

// An interior entry repeats the largest entry of its child, so child i
// holds the keys in (key[i-1], key[i]]: a child whose bounds both fall
// inside [lo, hi] is counted whole, a leaf of it from its header alone.
Result<uint64_t> TagImpl::count_below(uint32_t off, std::string_view lo, std::string_view hi,
                                      bool lo_in, bool hi_in, int depth) {
  if (depth > 32) return Status::corruption(file_->path_ + ": index tree too deep");
  if (lo_in && hi_in) {
    Result<PageHead> head = file_->page_head(*this, off);
    if (!head) return head.status();
    if (head->attr & kAttrLeaf) return uint64_t{head->keys};
  }
  Result<Node*> r = file_->load(*this, off);
  if (!r) return r.status();
  // Nodes stay put in the cache for the length of one locked call.
  const Node* n = *r;
  uint64_t total = 0;
  if (n->is_leaf()) {
    for (size_t i = 0; i < n->size(); ++i) {
      std::string_view k = n->key(i);
      if (!lo_in && compare(k, lo) < 0) continue;
      if (!hi_in && compare(k, hi) > 0) break;
      ++total;
    }
    return total;
  }
  for (size_t i = 0; i < n->size(); ++i) {
    std::string_view max = n->key(i);
    bool child_lo = lo_in || (i > 0 && compare(n->key(i - 1), lo) >= 0);
    if (!child_lo && compare(max, lo) < 0) continue;               // wholly below lo
    if (!hi_in && i > 0 && compare(n->key(i - 1), hi) > 0) break;  // wholly above hi
    bool child_hi = hi_in || compare(max, hi) <= 0;
    Result<uint64_t> below = count_below(n->children[i], lo, hi, child_lo, child_hi, depth + 1);
    if (!below) return below.status();
    total += *below;
  }
  return total;
}

Result<uint64_t> TagImpl::count(std::string_view lo, std::string_view hi) {
  uint64_t total = 0;
  lo = lo.substr(0, info_.key_length);
  hi = hi.substr(0, info_.key_length);
  Status s = file_->locked(LockMode::kShared, [&]() -> Status {
    total = 0;
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    Result<uint64_t> n = count_below(root_, lo, hi, lo.empty(), hi.empty(), 0);
    if (!n) return n.status();
    total = *n;
    return Status::ok();
  });
  if (!s) return s;
  return total;
}

Status TagImpl::recnos(std::string_view lo, std::string_view hi, std::vector<uint32_t>* out) {
  lo = lo.substr(0, info_.key_length);
  hi = hi.substr(0, info_.key_length);
  return file_->locked(LockMode::kShared, [&]() -> Status {
    out->clear();
    if (gone_) return Status::not_found("tag " + info_.name + " was dropped");
    Result<Pos> p = lo.empty() ? first_pos()
                               : find_first([&](std::string_view k, uint32_t) { return compare(k, lo) >= 0; });
    if (!p) return p.status();
    uint32_t off = p->leaf;
    size_t idx = p->idx;
    // Leaves past the first are read once and not kept: a long scope would
    // only push the pages of the tree's upper levels out of the cache.
    Node scratch;
    for (uint64_t guard = 0; off != kNoPage; ++guard) {
      if (guard > file_->file_end_ / kPageSize) return Status::corruption(file_->path_ + ": leaf chain loops");
      Result<const Node*> r = file_->peek(*this, off, &scratch);
      if (!r) return r.status();
      const Node* n = *r;
      if (!n->is_leaf()) return Status::corruption(file_->path_ + ": leaf chain reaches an interior page");
      if (hi.empty() || n->size() == 0 || compare(n->key(n->size() - 1), hi) <= 0) {
        if (idx < n->size()) out->insert(out->end(), n->recnos.begin() + idx, n->recnos.end());
      } else {
        size_t j = idx;
        while (j < n->size() && compare(n->key(j), hi) <= 0) ++j;
        if (j > idx) out->insert(out->end(), n->recnos.begin() + idx, n->recnos.begin() + j);
        break;
      }
      off = n->right;
      idx = 0;
    }
    return Status::ok();
  });
}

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
    if (s && valid_ && tag_->compare(entry_.key, prefix) != 0) valid_ = false;
    return s;
  });
}

Status CursorImpl::seek_exact(std::string_view key, uint32_t recno) {
  moves_ = 0;
  std::string full(key.substr(0, tag_->info_.key_length));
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
      exact = false;
      if (!at.at_end()) {
        Result<Node*> r = tag_->file_->load(*tag_, at.leaf);
        if (!r) return r.status();
        exact = r.value()->recnos[at.idx] == entry_.recno && r.value()->key(at.idx) == entry_.key;
      }
    }
    bool physical_forward = forward != tag_->info_.descending;
    if (physical_forward) return place(exact ? tag_->step_next(at) : Result<Pos>(at));
    return place(tag_->step_prev(at));
  });
}

}  // namespace

// ------------------------------------------------------------ open, create

Result<std::unique_ptr<CdxFile>> CdxFile::open(const std::string& path, core::CodePage cp, bool read_only) {
  int fd = env().open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::not_found(path + ": no such index file");
    return Status::io(path + ": open: " + std::strerror(errno));
  }
  auto file = std::make_unique<FileImpl>(path, cp, read_only, fd);
  Status s = file->locked(LockMode::kShared, [] { return Status::ok(); });
  if (!s) return s;
  return std::unique_ptr<CdxFile>(std::move(file));
}

Result<std::unique_ptr<CdxFile>> CdxFile::create(const std::string& path, core::CodePage cp, bool overwrite) {
  // 0666 less the umask: the office's group shares the tables.
  int fd = env().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (overwrite ? 0 : O_EXCL), 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Status::exists(path + ": index file exists");
    return Status::io(path + ": create: " + std::strerror(errno));
  }
  auto file = std::make_unique<FileImpl>(path, cp, false, fd);
  Status s = lock_range_wait(fd, lock_offsets::kIndex, 1, LockMode::kExclusive);
  if (!s) return s;
  // A replaced file keeps counting on from its old counter so that other
  // processes holding it open see the change.
  uint8_t h[12];
  if (env().pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h)) file->counter_ = cdx::get_le32(h + 8);
  ++file->counter_;
  s = file->create_empty(path);
  Status u = unlock_range(fd, lock_offsets::kIndex, 1);
  if (!s) return s;
  if (!u) return u;
  s = file->locked(LockMode::kShared, [] { return Status::ok(); });
  if (!s) return s;
  return std::unique_ptr<CdxFile>(std::move(file));
}

}  // namespace xbase
