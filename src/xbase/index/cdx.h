// Compound index files in the FoxPro CDX layout: a tag directory and one
// B-tree per tag on 512-byte pages with compressed leaves. Keys arrive here
// already encoded (namespace keys below); this layer orders, stores and
// finds them. Character keys compare by the code page's collation weights
// of their raw bytes (as Harbour's DBFCDX with PL852 orders them), the
// others bytewise. Trees are always stored ascending; a descending tag is
// walked from the other end, as other xBase programs keep them.
//
// Sharing between processes: every change takes the index lock exclusive
// (byte-range lock at 0x7FFFFFFE on the .cdx), writes its pages and then
// bumps the change counter in the file header. A reader first compares the
// counter with the one its page cache was filled at: while they agree it
// reads from the cache without the byte-range lock (no change has been
// completed since, so the cache answers as the file would); the first page
// it lacks, or a different counter, takes the lock shared, and a different
// counter drops the cache. Should the counter have moved while a lock-free
// read was under way, that read starts again under the lock: each call
// answers from one state of the file. A shared hold thus keeps no writer
// out; it gives a run of calls one look at the counter.
//
// Table records are read with no lock at all, so a commit of a record
// whose keys change moves the counter on before it writes the record
// (announce_change(); the move reaches the file in the write of the
// commit's mark, or in a synced commit's first write to the files, when
// either comes before every other byte of the commit), and a lock-free
// reader that took records through the index asks afterwards whether the
// counter moved (reads_overtaken()): if so it reads again under the lock,
// where no commit is half written.
//
// Changed pages stay in this process's cache until the outermost exclusive
// lock is released (or flush(), or the cache fills): a caller that makes
// many changes in a row takes CdxFile::lock(kExclusive) around them, so the
// pages are written and the counter bumped once at unlock(). Without an
// outer lock every single change is written back before its call returns.
// Long read loops run faster inside lock(kShared) (one look at the counter).
//
// One CdxFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "xbase/io/commit_options.h"
#include "xbase/io/file_lock.h"

namespace xbase {

enum class KeyType { kChar, kNumeric, kDate, kLogical };

struct TagInfo {
  std::string name;        // upper case, at most 10 bytes
  std::string key_expr;    // as written
  std::string for_expr;    // "" = no condition
  bool unique = false;
  bool descending = false;
  KeyType type = KeyType::kChar;
  int key_length = 0;      // bytes of an encoded key
};

// One key entry of a tag.
struct KeyEntry {
  std::string key;   // encoded, exactly key_length bytes
  uint32_t recno = 0;
};

class CdxFile;
class Journal;

// A position in one tag. A cursor remembers its entry (key + recno): after
// any change to the index (through this CdxFile or by another process) its
// next move first finds that entry again, or where it was: next() then
// gives the first entry after it, prev() the last one before it. Callers
// need not re-seek after changes. A cursor must not outlive its CdxFile.
class CdxCursor {
 public:
  virtual ~CdxCursor() = default;
  virtual core::Status first() = 0;
  virtual core::Status last() = 0;
  // Positions on the first entry >= key (in the tag's order, descending
  // included). `key` may be shorter than key_length: a prefix. Afterwards
  // valid() is false when no such entry exists.
  virtual core::Status seek(std::string_view key) = 0;
  // Positions on the last entry whose key starts with `prefix`; not valid
  // when none does.
  virtual core::Status seek_last(std::string_view prefix) = 0;
  // Positions exactly on (key, recno); not valid when absent.
  virtual core::Status seek_exact(std::string_view key, uint32_t recno) = 0;
  virtual core::Status next() = 0;
  virtual core::Status prev() = 0;
  virtual bool valid() const = 0;
  virtual const KeyEntry& entry() const = 0;
};

class CdxTag {
 public:
  virtual ~CdxTag() = default;
  virtual const TagInfo& info() const = 0;
  // Compares two encoded keys (or a prefix with a key, over the prefix's
  // length) in the tag's ascending order: collation for character keys of
  // the file's code page, bytes for the others.
  virtual int compare(std::string_view a, std::string_view b) const = 0;
  // Adds an entry (key of exactly key_length bytes). An entry that is there
  // already is not added twice. A unique tag keeps one entry a key, the
  // lowest record number: a higher one is not added, a lower one replaces.
  virtual core::Status insert(std::string_view key, uint32_t recno) = 0;
  // Removes exactly (key, recno); Status::not_found when absent (in a
  // unique tag, also for a record whose key another record holds).
  virtual core::Status remove(std::string_view key, uint32_t recno) = 0;
  virtual std::unique_ptr<CdxCursor> cursor() = 0;
  // The key type decides the trailing byte of stored keys (blank for
  // character keys, zero for the others) and the comparison (collation or
  // bytes). Tags built here record it in their header; for tags of other
  // programs open() guesses from the stored keys (8-byte keys that decode
  // to plain decimal numbers are numbers, or dates when they are Julian
  // days; all else is character), which fails for an empty numeric tag: a
  // caller that evaluated the key expression sets the type after open().
  virtual void set_type(KeyType type) = 0;
  // Number of entries with lo <= key-prefix <= hi (empty = unbounded).
  // Leaves that lie wholly inside the bounds are counted from their page
  // headers, without decoding them.
  virtual core::Result<uint64_t> count(std::string_view lo, std::string_view hi) = 0;
  // The record numbers of those entries, in the stored (ascending) order,
  // into `out` (cleared first; its capacity is reused).
  virtual core::Status recnos(std::string_view lo, std::string_view hi,
                              std::vector<uint32_t>* out) = 0;
};

// What the table of a structural index tells the index's repair: a
// recovery that had to leave part of a dead writer's commit beside what
// another program wrote since notes the records whose entries it cannot
// vouch for (cdx_format.h, bytes 25..87), and the next holder of the
// index lock that knows these mends them.
struct RecordKeys {
  // The key record `recno` gives in the tag `tag`, as the table's file
  // holds the record now; nullopt when the tag's FOR condition (or a
  // record beyond the table) leaves it out.
  std::function<core::Result<std::optional<std::string>>(const TagInfo& tag, uint32_t recno)> key_of;
  // The table's record count as its file holds it now.
  std::function<core::Result<uint32_t>()> count;
};

class CdxFile {
 public:
  virtual ~CdxFile() = default;

  // Opens an existing file with a descriptor of its own. Read-only when
  // `read_only`. Its commits, and the recovery of a dead writer's, go as
  // `commits` say. A file that a commit was cut short in, with its journal
  // gone, is Status::corruption, unless `unfinished_ok` (a rebuild reads
  // its tags to make a fresh file).
  static core::Result<std::unique_ptr<CdxFile>> open(const std::string& path,
                                                      core::CodePage cp, bool read_only,
                                                      const CommitOptions& commits = {},
                                                      bool unfinished_ok = false);
  // Creates an empty compound file (tag directory only), replacing none:
  // fails when the file exists unless `overwrite`.
  static core::Result<std::unique_ptr<CdxFile>> create(const std::string& path,
                                                        core::CodePage cp, bool overwrite,
                                                        const CommitOptions& commits = {});

  virtual const std::string& path() const = 0;
  // The tags as the directory lists them (an unreadable directory or a
  // lock that fails is an error, never an empty list).
  virtual core::Result<std::vector<TagInfo>> tags() = 0;
  // nullptr when there is no such tag (names compare case-insensitively).
  virtual CdxTag* tag(std::string_view name) = 0;
  // Builds a tag in bulk from every entry `source` yields (any order; this
  // sorts them): build_tags() of one tag.
  virtual core::Status build_tag(const TagInfo& info,
                                 const std::function<bool(KeyEntry&)>& source) = 0;
  // Takes the entries of one tag being built in bulk, in any order.
  class TagSink {
   public:
    virtual ~TagSink() = default;
    // `key` of exactly key_length bytes.
    virtual core::Status add(std::string_view key, uint32_t recno) = 0;
  };
  // The memory the sorts of one bulk build share, however many tags it
  // builds and however many entries they get.
  static constexpr size_t kBuildMemoryBytes = 16u << 20;
  // Builds several tags in bulk from one pass over their entries: `fill`
  // gets one sink per tag of `infos`, in that order, and gives each its
  // entries. Each tag replaces a tag of the same name. For a unique tag
  // only the first entry (lowest recno) of each key is kept. The sorts
  // share kBuildMemoryBytes: a tag whose entries fit its share is sorted in
  // memory, else in runs of that size written to an unnamed temporary file
  // in the index's directory and merged. `fill` is called before the index
  // is locked; each info.type is kept.
  virtual core::Status build_tags(
      const std::vector<TagInfo>& infos,
      const std::function<core::Status(const std::vector<TagSink*>&)>& fill) = 0;
  // Removes a tag and gives its pages to the free list. No program drops a
  // tag today (a reindex builds the file anew); it stays as the file's
  // counterpart of build_tags, whose page reuse its tests exercise.
  virtual core::Status drop_tag(std::string_view name) = 0;
  // Writes every changed page and bumps the counter when anything changed
  // (fsync is the caller's choice). A no-op inside a shared lock.
  virtual core::Status flush() = 0;
  // The change counter stored in the file.
  virtual core::Result<uint32_t> change_counter() = 0;

  // The index lock held across several calls (nests; each lock() needs an
  // unlock()). Inside a shared lock no change can be made (no upgrade:
  // Status::invalid); take kExclusive for changes. unlock() of the
  // outermost exclusive lock writes the changed pages and bumps the counter.
  // A shared lock taken while the cache is current holds no byte-range lock
  // until a page must be read from the file (see above).
  virtual core::Status lock(LockMode mode) = 0;
  virtual core::Status unlock() = 0;
  // unlock() for a holder whose work failed: the outermost exclusive lock
  // undoes the commit (the journal puts the files back, the changed pages
  // are dropped) instead of writing it; any other lock just unwinds.
  virtual core::Status unlock_failed() = 0;
  // Whether this process holds the index lock exclusive (at any depth):
  // what a change under way may take for granted.
  virtual bool held_exclusive() const = 0;

  // A commit of a table record whose keys in this file change calls this,
  // holding the lock exclusive, before it writes the record: the counter
  // moves on at once, ahead of the pages. A shared holder that took no
  // byte-range lock reads records with no lock either, so a record read
  // in the middle of a commit shows by the counter alone (reads_overtaken()).
  virtual core::Status announce_change() = 0;
  // Asked by a shared holder after it read table records: true when the
  // holder took no byte-range lock and a change began since (the counter
  // moved, or a page read had to wait for one). The lock is then held for
  // real and the cache is current until the outermost unlock(): reads made
  // again now see a whole commit.
  virtual core::Result<bool> reads_overtaken() = 0;
  // lock(kShared) for a holder that asks reads_overtaken() after all its
  // reads: with the cache loaded it takes no lock and leaves the look at
  // the counter to that question (a cache that is not current then
  // answers for a state the counter has left, and the question says so).
  virtual core::Status lock_shared_checked_after() = 0;
  // lock(kShared) that always takes the byte-range lock (inside an
  // optimistic hold too: from then on the hold is real, and a counter that
  // moved shows in reads_overtaken()). No writer can begin a commit until
  // the outermost unlock(), so table records read meanwhile need no look
  // at the counter afterwards: reads_overtaken() answers false at no cost.
  virtual core::Status lock_shared_firm() = 0;
  // For table records about to be read under a record or file lock just
  // granted: the lock may have come free with the death of a writer in
  // its commit, which nobody has recovered yet, and a commit that changes
  // the table alone leaves the counter as it was. So the header's commit
  // mark is looked at: with none, nothing is under way (one read); else
  // the index lock is taken, which waits for a live writer's commit and
  // recovers a dead one's (rolled back, or a synced one written in whole)
  // before any record is read.
  virtual core::Status settle_commits() = 0;

  // Walks the whole file and tells every damage found, one line each in
  // `findings`: in each tag (the tag directory included) every level's
  // pages reached from the root, the sibling chains of every level both
  // ways, node kinds, the order of the entries and each branch entry (the
  // same key and record number as the last entry of its child); then the
  // free list (no page of a tree or header on it, no loop). `entries` gets
  // each tag's entry count as its leaves hold them. Only a failure to read
  // the file is returned as an error.
  virtual core::Status check(std::vector<std::string>* findings,
                             std::vector<std::pair<std::string, uint64_t>>* entries) = 0;

  // The rollback journal of this index's commits (nullptr read-only): the
  // table's record and memo files are attached to it so that one commit
  // covers them too.
  virtual Journal* journal() = 0;

  // One part of a commit across several index files (commit_together()),
  // the lock held exclusive and the journal in the commit:
  // Writes the changed pages (the counter moved on, the mark kept): the
  // commit stays open.
  virtual core::Status write_commit_pages() = 0;
  // Ends this file's part: the pages still changed and the header write
  // that clears its mark (the coordinator's is the commit's point); its
  // journal's commit ends (and begins again under a hold that outlives
  // it).
  virtual core::Status end_commit_part() = 0;
  // Undoes this file's part: its pages dropped, its journal rolled back.
  virtual core::Status undo_commit_part() = 0;
  // A change inside the exclusive hold under way failed (a nested hold
  // let go with unlock_failed()): the hold's end undoes every change made
  // under it.
  virtual bool hold_failed() const = 0;

  // The keys of the table the index belongs to, for its repair (see
  // RecordKeys). Until they are given (and in a read-only file) an owed
  // repair waits for a holder that can make it.
  virtual void set_record_keys(RecordKeys keys) = 0;
  // The repair the last look under the lock found owed, made now (under
  // the exclusive lock) where this file can make it; nothing otherwise.
  virtual core::Status make_owed_repair() = 0;
  // A commit found that the index does not hold what the records
  // `records` gave before (another program wrote a record and died before
  // its keys): the repair of their entries is noted in the file and made
  // at once, under the exclusive lock (the caller holds none).
  virtual core::Status owe_repair(const std::vector<uint32_t>& records) = 0;
  // The repair the file owes, as its header says (read under the lock):
  // none, every record (`all`), or the records named.
  struct OwedRepair {
    bool owed = false;
    bool all = false;
    std::vector<uint32_t> records;
  };
  virtual core::Result<OwedRepair> owed_repair() = 0;

  // Index pages read from the file so far (pages found in the cache are
  // not counted): what a seek or a scan costs.
  virtual uint64_t pages_read() const = 0;
  // How often the cache was dropped (the counter found moved by another
  // process or a recovery, or a failed commit): the same count at two
  // times means that every look at the counter between them found it
  // where this process had left it.
  virtual uint64_t cache_drops() const = 0;
};

// Key encoding (what the tags store) for each key type.
namespace keys {
// Character keys: the text's bytes, padded with blanks / cut to `length`.
std::string encode_char(std::string_view text, int length);
// Numbers and dates: 8 bytes that sort bytewise as the values do
// (IEEE double, big-endian, sign bit flipped for positives, all bits for
// negatives). Dates use their Julian day number.
std::string encode_number(double value);
double decode_number(std::string_view key);
// Logical: "T" or "F".
std::string encode_logical(bool value);
// Dates: the Julian day number as a number key (empty date: day 0).
std::string encode_date(int32_t julian_day);
}  // namespace keys

}  // namespace xbase
