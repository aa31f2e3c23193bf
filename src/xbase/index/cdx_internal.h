// What the files of the compound index code share: the file, tag and
// cursor objects behind the public interface of cdx.h, and the small structs
// and constants of the format they pass between them. Internal to
// src/xbase: callers use cdx.h.
#ifndef XBASE_CDX_INTERNAL_H_
#define XBASE_CDX_INTERNAL_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ascii.h"
#include "xbase/commit/cdx_repair_note.h"
#include "xbase/commit/journal.h"
#include "xbase/format/cdx_page.h"
#include "xbase/index/cdx.h"
#include "xbase/index/cdx_page_map.h"
#include "xbase/io/env.h"
#include "xbase/io/fault.h"

namespace xbase {
namespace cdx_internal {

using cdx::kAttrLeaf;
using cdx::kAttrRoot;
using cdx::kHeaderSize;
using cdx::kNoPage;
using cdx::kPageSize;
using cdx::Node;
using core::Result;
using core::Status;

using cdx::kTagNameLength;
constexpr uint64_t kMaxFileEnd = 0xFFFFFE00u;
// Decoded pages kept between operations: the memory an open index takes
// stays the same however large the table grows. A page of short keys takes
// 1-3 KB decoded, so 2048 pages stay below about 6 MB (a page of long,
// repeated keys can take more). When the cache is full the changed pages
// are written (under the exclusive lock) and the leaves go; the interior
// pages (a few percent of a tree, the ones every descent reads) stay while
// they fill at most three quarters of it.
constexpr size_t kCacheLimit = 2048;
// File header option bytes: compact, compound and (the tag directory of a
// structural index) structural; tags add unique and FOR.
using cdx::kOptDirectory;
using cdx::kOptFor;
using cdx::kOptTag;
using cdx::kOptUnique;
// The file header bytes read at each look and, up to the commit mark,
// written back as read when a commit ends.
constexpr size_t kMarkedHeadBytes = cdx::kCommitMarkAt + 1;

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

inline bool valid_page(uint64_t off, uint64_t file_end) {
  return off % kPageSize == 0 && off >= kHeaderSize && off + kPageSize <= file_end;
}

// A tag header's key and FOR expressions, unique and descending options
// and stored key length (in range or not) into `info`; false when the
// expression pool's positions are out of shape.
bool read_tag_texts(const uint8_t* header, TagInfo* info);
// The tag name of a directory entry: the blanks or zeros after it
// dropped, in capitals.
std::string tag_name_of(std::string_view key);

inline std::string directory_key(std::string_view name) {
  std::string k(name.substr(0, kTagNameLength));
  k.resize(kTagNameLength, ' ');
  return k;
}

inline char fill_for(KeyType t) { return t == KeyType::kChar ? ' ' : '\0'; }

class FileImpl;
class EntrySorter;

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
  // say that the subtree is known to lie inside that bound. With `out`
  // their record numbers are appended to it as well, in order.
  Result<uint64_t> count_below(uint32_t off, std::string_view lo, std::string_view hi,
                               bool lo_in, bool hi_in, int depth,
                               std::vector<uint32_t>* out = nullptr);
  uint64_t count_leaf(const Node& n, std::string_view lo, std::string_view hi, bool lo_in,
                      bool hi_in, std::vector<uint32_t>* out) const;
  Status do_insert(std::string_view key, uint32_t recno);
  Status do_remove(std::string_view key, uint32_t recno);
  void apply_type(KeyType type);

  FileImpl* file_;
  TagInfo info_;
  uint32_t header_offset_ = 0;
  uint32_t root_ = 0;
  char fill_ = ' ';
  const std::array<uint8_t, 256>* weights_ = nullptr;  // nullptr: bytes
  bool directory_ = false;
  bool gone_ = false;
  bool type_fixed_ = false;  // set_type() or build_tag() said it
  std::optional<KeyType> recorded_type_;  // from the tag header
  bool header_dirty_ = false;
  // The boundary leaves of count_below(), decoded into buffers kept for the
  // next count.
  Node count_scratch_;
  // The pages of one level of count_below() read together (by depth; a
  // deque: a deeper level added keeps the shallower ones in place).
  struct CountBatch {
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> pages;
  };
  std::deque<CountBatch> count_batches_;
  // The leaf the last insert went to, while the file's layout_epoch_ is
  // `last_leaf_epoch_`: the register adds runs of keys next to each other.
  uint32_t last_leaf_ = kNoPage;
  uint64_t last_leaf_epoch_ = 0;

 private:
  struct Step {
    Node* node;
    size_t idx;
  };
  Status descend(std::string_view key, uint32_t recno, std::vector<Step>* path);
  Status settle_insert(std::vector<Step>& path, size_t at);
  Status settle_remove(std::vector<Step>& path);
  // A page whose header alone changes (a sibling pointer, the root bit)
  // is still packed again, our way, when it is written: a leaf another
  // program packed tighter than we pack may then no longer fit. Such a
  // leaf is noted here and split once the change that touched it is done
  // (settle_relinked()), whoever packed it.
  void relinked(Node& n) {
    n.dirty = true;
    if (n.is_leaf()) relinked_.push_back(n.offset);
  }
  Status settle_relinked();
  std::vector<uint32_t> relinked_;
  // For the repair (cdx_repair.cc): the tree's pages level by level from
  // the root, and in `torn` what keeps them from being one tree (pages
  // reached twice, a level's sibling chain not the order its parents list,
  // entries out of order); "" when whole.
  Status tree_levels(std::vector<std::vector<uint32_t>>* levels, std::string* torn);
  // Every branch entry made its child's last entry, the deepest level
  // first; `mended` counts the entries changed.
  Status mend_separators(const std::vector<std::vector<uint32_t>>& levels, size_t* mended);
  // The entries of `records` (in order) made the keys the table gives
  // them; `mended` counts the entries removed and added.
  Status mend_records(const std::vector<uint32_t>& leaves, const std::vector<uint32_t>& records,
                      const RecordKeys& keys, uint32_t count, size_t* mended);
  // Every entry made the key the table gives its record (a unique tag:
  // the lowest record of each key).
  Status mend_all(const std::vector<uint32_t>& leaves, const RecordKeys& keys, uint32_t count,
                  size_t* mended);

  size_t split_point(const Node& n, size_t at);
  Result<bool> shift_right(Node& n, size_t at);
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
  FileImpl(std::string path, core::CodePage cp, bool read_only, int fd, const CommitOptions& commits)
      : path_(std::move(path)), cp_(cp), read_only_(read_only), fd_(fd),
        journal_path_(journal_path_for(path_)), commits_(commits), dir_(this) {
    if (!read_only_) {
      journal_ = std::make_unique<Journal>(journal_path_, commits_);
      journal_->attach(fd_, path_, true);
      journal_->mark_commits(
          cdx::kCommitMarkAt, [this] { return set_commit_mark(true); }, [this] { return marked_head(); },
          cdx::kCounterAt);
      journal_->set_image_source(fd_, [this](uint64_t block, uint64_t, uint64_t, std::string* out) {
        return image_of(block, out);
      });
      journal_->set_size_source(fd_, [this](uint64_t* size) { return size_of_file(size); });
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
    if (journal_) journal_->close_checkpoint(fd_);
    env().close(fd_);
  }

  const std::string& path() const override { return path_; }
  Result<std::vector<TagInfo>> tags() override;
  CdxTag* tag(std::string_view name) override;
  Status build_tag(const TagInfo& info, const std::function<bool(KeyEntry&)>& source) override;
  Status build_tags(const std::vector<TagInfo>& infos,
                    const std::function<Status(const std::vector<TagSink*>&)>& fill) override;
  // Writes a built tag's tree from its sorted entries, replacing a tag of
  // the same name (under the exclusive index lock); with `keep`, that
  // tag's tree in place under the same header.
  Status write_built(const TagInfo& info, const TagImpl& order, EntrySorter& sorter,
                     const std::string& dir, TagImpl* keep = nullptr);
  // Builds the tree of `tag` anew from every entry `fill` gives its sink,
  // under the same tag header (the old tree's pages are left out of use:
  // a tree a repair finds torn may share them with nothing it can trust).
  Status rebuild_tag(TagImpl& tag, const std::function<Status(TagSink*)>& fill);
  void set_record_keys(RecordKeys keys) override { record_keys_ = std::move(keys); }
  Status make_owed_repair() override;
  Status owe_repair(const std::vector<uint32_t>& records) override;
  Result<OwedRepair> owed_repair() override;
  // The repair the header owes (read by recover()), made under the
  // exclusive lock when this file can (writable, the table's keys known):
  // called by acquire() at depth 1 with the lock held in `mode`, which it
  // takes exclusive for the repair and gives back as it was.
  Status repair_owed(LockMode mode);
  bool can_repair() const { return !read_only_ && record_keys_.key_of && record_keys_.count && !repairing_; }
  // The repair itself, as one commit (the exclusive lock held, the cache
  // fresh): every tag's tree made whole (separators its children's last
  // entries, a torn level built anew), then the entries of the records
  // owed made the keys those records give.
  Status repair_now();
  Status repair_tags(const repair_note::Owed& owed, uint32_t count);
  Status drop_tag(std::string_view name) override;
  Status flush() override;
  Result<uint32_t> change_counter() override;
  Status check(std::vector<std::string>* findings,
               std::vector<std::pair<std::string, uint64_t>>* entries) override;
  Status lock(LockMode mode) override { return acquire(mode); }
  Status lock_shared_checked_after() override { return acquire(LockMode::kShared, true); }
  Status lock_shared_firm() override { return firm_shared(false); }
  Status settle_commits() override;
  uint64_t pages_read() const override { return pages_read_; }
  uint64_t cache_drops() const override { return cache_drops_; }
  Status unlock() override { return release(); }
  Status unlock_failed() override { return release(true); }
  bool held_exclusive() const override { return lock_depth_ > 0 && lock_mode_ == LockMode::kExclusive; }
  Status announce_change() override;
  Result<bool> reads_overtaken() override;
  Journal* journal() override { return journal_.get(); }
  Status write_commit_pages() override;
  Status end_commit_part() override;
  Status undo_commit_part() override;
  bool hold_failed() const override { return hold_failed_; }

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
      s.ignore_error();  // a result of the state before the change: dropped
      stale_ = false;
      loaded_ = false;
      // As at any lock: the change may be a writer's that died in its
      // commit, its journal still to roll back before the file is read.
      s = recover_then_refresh(lock_mode_);
      if (s) s = f();
    }
    --op_depth_;
    Status r = release();
    return core::first_failure(std::move(s), std::move(r));
  }

  Status acquire(LockMode mode, bool checked_after = false);
  // lock_shared_firm(); `settle`: a commit mark found under the lock sends
  // to the recovery too, whatever the counter.
  Status firm_shared(bool settle);
  // `failed`: the holder's work failed; the outermost exclusive release
  // undoes the commit.
  Status release(bool failed = false);
  // What a hold whose change failed answers (hold_failed_).
  Status hold_undone() const;
  // `read`, where given, is the header's first kMarkedHeadBytes as read
  // under this very hold: nobody can have changed them since.
  Status recover(LockMode held, uint8_t* head, bool* fresh, const uint8_t* read = nullptr);
  Status recover_marked(LockMode held, const uint8_t* head, bool* fresh);
  Status recover_then_refresh(LockMode held, const uint8_t* read = nullptr);
  Status confirm();
  // `head`: the header's first kMarkedHeadBytes as just read (else read here).
  Status refresh(const uint8_t* head = nullptr);
  // `ends_commit`: the header write ends the commit (its mark is cleared);
  // else the pages go out in the middle of one (the cache is full).
  Status write_back(bool bump, bool ends_commit);
  Status set_commit_mark(bool on);
  // The header's bytes from the counter to the mark as set_commit_mark(true)
  // writes them.
  std::string marked_head() const;
  Status evict();
  void drop_cache();
  Status read_at(uint64_t off, void* buf, size_t n);
  Status read_pending(uint64_t off, void* buf, size_t n, bool* handled);
  Status write_at(uint64_t off, const void* buf, size_t n, bool journaled = true);
  // Writes to the file itself, past the journal (whose images the caller
  // has saved): `n` bytes at `off`, or a batch whose writes go out
  // together, in no set order among themselves. What was written joins
  // images_ (write_batch; write_raw leaves that to its caller).
  Status write_raw(uint64_t off, const void* buf, size_t n);
  Status write_batch(Env::Write* writes, size_t count);
  Status write_failed(int error);
  Result<Node*> load(TagImpl& tag, uint32_t off);
  Result<Node> read_node(TagImpl& tag, uint32_t off);  // cache first, else disk, not cached
  // A page of a walk that reads each page once: the cached node, else
  // `scratch` decoded from disk. An interior page joins the cache (every
  // descent reads it again); a leaf is left out (the walk is done with it
  // before `scratch` is used again).
  Result<const Node*> peek(TagImpl& tag, uint32_t off, Node* scratch);
  // A page's kind and number of entries: from the cache, else from the
  // page's header alone.
  Result<PageHead> page_head(TagImpl& tag, uint32_t off);
  // A leaf's record numbers appended to `out`: from the cache, else from
  // the page decoded without its keys (and not cached). False, with
  // nothing appended, when the page is not a leaf.
  Result<bool> leaf_recnos(TagImpl& tag, uint32_t off, std::vector<uint32_t>* out);
  // `keep`: the page's bytes are kept as the file's (see images_).
  Status decode_from_disk(TagImpl& tag, uint32_t off, Node* out, bool keep = false);
  // The bytes of the 512-byte block at `block` as they are in the file,
  // when known here without a read: for the journal's old images.
  bool image_of(uint64_t block, std::string* out);
  // The file's exact size when known here without a stat: for the journal.
  bool size_of_file(uint64_t* out) const;
  void note_written(uint64_t off, const void* buf, size_t n);
  bool cached(uint32_t off) const { return cache_.contains(off); }
  // Pages read together into `out` (kPageSize apart), with read_page()'s
  // checks.
  Status read_pages(const uint32_t* offs, size_t count, uint8_t* out);
  // The entries within [lo, hi] of the leaf page `page` read from `off`
  // (as count_below() counts a leaf, its record numbers appended to `out`).
  Result<uint64_t> count_leaf_page(TagImpl& tag, const uint8_t* page, uint32_t off,
                                   std::string_view lo, std::string_view hi, bool lo_in,
                                   bool hi_in, std::vector<uint32_t>* out);
  // The first `n` bytes of a page from the file, its place checked (an
  // optimistic reader first makes sure its cache may still be trusted).
  Status read_page(uint32_t off, uint8_t* page, size_t n = kPageSize);
  Result<Node*> new_node(TagImpl& tag, uint16_t attr);
  Result<uint32_t> alloc_page();
  Status free_page(uint32_t off);
  void note_touched(Node& n) {
    if (lock_depth_ == 0 || lock_mode_ != LockMode::kExclusive) return;
    if (n.touched == touch_round_) return;  // listed already
    n.touched = touch_round_;
    touched_.push_back(n.offset);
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
  // How its commits reach the disk, and what a recovery of its journal
  // takes (read-only too: a reader may have to recover).
  CommitOptions commits_;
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
  // Since the outermost acquire(): announce_change() moved the counter.
  bool announced_ = false;
  // counter_ was moved on for a commit whose mark is still to come: the
  // file gets it with the mark (set_commit_mark()).
  bool counter_owed_ = false;
  int op_depth_ = 0;
  // A change inside this exclusive hold failed (a nested hold let go with
  // unlock_failed()): it may have left part of itself in the cache and
  // the files, so the hold takes no further change and its end undoes
  // everything the hold changed, the parts before the failure too.
  bool hold_failed_ = false;
  // The file header as last read (with what this process wrote since).
  std::array<uint8_t, kMarkedHeadBytes> head_{};
  // The file's bytes of pages this process read into its cache or wrote,
  // kept while the cache is current (dropped with it): the old image of a
  // page a commit changes needs no read. Bounded by kCacheLimit pages.
  std::unordered_map<uint32_t, std::array<uint8_t, kPageSize>> images_;
  // The file header's first block past the marked head bytes, once read
  // (the head itself is read at every lock).
  std::array<uint8_t, kPageSize> block0_{};
  bool block0_known_ = false;
  // The file's size: as the stat of the last refresh found it (a whole
  // number of pages, else not known) with this process's writes since
  // (a synced commit's among them); a counter that did not move since
  // means no other process changed it.
  uint64_t disk_size_ = 0;
  bool disk_size_known_ = false;
  bool mark_set_ = false;  // this process set the commit mark of its commit
  // The tags of a file whose commit mark is set are read all the same
  // (a rebuild's list of tags).
  bool unfinished_ok_ = false;
  // The table's keys (set_record_keys) and the repair the header owes, as
  // the last look under the lock found it.
  RecordKeys record_keys_;
  repair_note::Owed owed_;
  bool repairing_ = false;
  bool changed_ = false;
  uint64_t generation_ = 1;
  uint64_t cache_drops_ = 0;
  uint64_t pages_read_ = 0;
  std::vector<Env::Read> batch_;  // read_pages()'s, kept
  // write_back()'s encoded pages and their writes, kept.
  std::vector<uint8_t> out_pages_;
  std::vector<Env::Write> out_batch_;
  cdx::PageMap cache_;
  std::vector<uint32_t> touched_;  // pages loaded under the exclusive lock
  uint64_t touch_round_ = 1;       // Node::touched of the pages in touched_
  // Moves on whenever a page may have left its tag (freed, or the cache
  // dropped for another process's changes): a tag's remembered leaf
  // (TagImpl::last_leaf_) from an earlier value is not trusted.
  uint64_t layout_epoch_ = 0;
  TagImpl dir_;
  std::map<std::string, std::unique_ptr<TagImpl>> tags_;
};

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

}  // namespace cdx_internal
}  // namespace xbase

#endif  // XBASE_CDX_INTERNAL_H_
