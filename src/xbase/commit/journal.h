// The rollback journal that makes one commit of a table atomic against the
// death of its process. With synced commits the same file is instead the
// redo log that makes a commit also survive a power cut with one sync
// (redo_log.h): the two never hold commits at once (a checkpoint empties
// the redo log before a commit of the other kind).
//
// A commit changes the table's record (and its header's count when it
// grows), memo blocks and pages of the structural index. Before any byte of
// those files is overwritten, its old contents go to the journal beside
// the index, with what the write puts there; bytes past a file's size at
// the start of the commit need no image, only that size. The commit is
// done when the index's commit mark is cleared (see below). Until then the
// journal is "hot": a process that finds it with its writer gone (the
// writer holds the index lock, exclusive, for as long as its journal is
// hot, so a granted lock tells) puts the old bytes back, cuts the files to
// their old sizes and zeroes the journal's header before anything is
// read. The table and index formats do not change; other xBase programs
// never see the journal (and take no part in it).
//
// Another program may write the table after the writer died and before
// the rollback (Harbour's DBFCDX knows nothing of the journal), so a
// rollback takes back only what is still the commit's: a record or memo
// block only while each byte the commit wrote there holds what one of the
// commit's writes put there or what it held before (a write cut short,
// writes of one commit over each other and a rollback cut short leave
// nothing else); what the commit appended, and the file's old size, only
// while nothing past the commit's end was written and the appended bytes
// and the header's count (the memo's next free block) are still the
// commit's, by the same test; the
// index only while its change counter is one the commit wrote (every
// writer moves it). What stays is left as it is, and when that is a
// record of the table or the index, the index owes a repair of the
// records the commit wrote (bytes 25..87 of its header, cdx_format.h,
// noted before the mark is cleared): the next holder of the index lock
// that knows the table's keys makes every tag one tree again and those
// records' entries the keys they give (cdx_repair.cc). Only a commit
// across tables that cannot be taken back whole, one table keeping its
// part and another not, marks the index damaged (0x44): no index mends
// that; it is refused until xbtool reindex makes it anew, and the
// rollback fails with a message that names xbtool check and reindex.
//
// Journal file: "<index path>.JNL" (".jnl" beside a lower-case name). It
// stays between commits, a finished commit's header and records left in
// it as they were: opening an existing file costs less than creating and
// removing one per commit, and the next commit writes its own header over
// them (a writer that closes the index zeroes it, unless another process
// holds the index lock). A journal shorter than its header, with a header
// of zeros, or whose index carries no commit mark is none.
//
//   header, 16 bytes:  "KVJRNL03" | salt (LE32) | checksum of bytes 0..11
//                      (with salt 0)
//   records, one after another:
//     kind (1 byte): 'F' a file, 'B' old bytes, 'W' a write, 'G' (first
//                    of all, see below) a commit across tables
//     file number (1 byte): the order of its 'F' record (0 first)
//     flags (1 byte): 'F' 1 the compound index, 2 the table
//     1 byte zero
//     payload length (LE32)
//     offset (LE64): 'F' the file's size at the commit's start,
//                    'B' where the old bytes were, 'W' where it wrote
//     payload: 'F' the file's name (in the journal's directory),
//              'B' the old bytes (up to 512: a longer run takes several
//                  records; each byte is saved once a commit),
//              'W' the bytes written, in full; of the index, only the
//                  writes to its first 25 bytes
//     checksum (LE32) over the salt, the 16 bytes above and the payload
//
// The checksum is CRC-32C (jcodec::checksum) of the salt (LE32) followed
// by the bytes. Every journal written is of this version. One of an
// earlier version left by a writer of an earlier build that died is still
// rolled back, as that build did (every old byte back, the files cut to
// their old sizes): "KVJRNL02", the same layout with whole 512-byte block
// images and no 'W' records, and "KVJRNL01", "KVJRNL02" with every
// checksum FNV-1a, a byte at a time, over the salt's 4 bytes (LE) and the
// bytes, checked under its own checksum (never the other).
//
// The salt is drawn afresh for every commit (never from a generator a
// forked process would share): the records an earlier, longer commit left
// past this one's end then fail their checksums.
//
// Records reach the journal before the write they protect (never synced:
// the kernel keeps both for a reader after the writer's death), so a record cut short or
// with a wrong checksum is the tail a dying writer left: nothing after it
// was written to the files. A rollback moves the compound index's change
// counter (bytes 8..11) past every value it has had, so that no other
// process trusts a page cache filled meanwhile.
//
// A journal deleted or left behind (the files copied without it) cannot be
// told from none, so the compound index also carries a mark of its own
// (mark_commits()): set after the journal holds the old image of its
// block and before the first write of a commit, cleared by the write that
// ends the commit. A mark found with no live writer and no journal means
// that the index and table may hold half a commit (see cdx_format.h).
// The mark is also what sends a process to the journal: one that takes the
// index lock and finds no mark (or the open-time check) reads no journal,
// so a commit is whole once its mark is cleared, and a journal left with
// records but no mark (its writer died before the mark, or finished its
// commit) is never read; the next commit writes its own header over it.
// A rollback looks at the mark again under the lock before it writes
// anything, and writes the index's marked block back last. The write that
// clears the mark is journaled too (a 'W' record of the index that puts 0
// at byte 24), before it is made: where the index is gone (lost, or
// removed to be made anew), the journal alone tells a commit that wrote
// all it had to from one cut short. The redo log
// keeps a mark of its own (cdx_format.h), and takes a file holding a
// finished rollback journal for an empty log.
//
// One commit across several tables (commit_together(), work_area.h): each
// table keeps its own journal, and the table whose index name sorts first
// (the coordinator; the tables share one directory) decides for all. Its
// journal's first record after the header is
//     'G', file number 0, flags 1, offset 0, payload: the other tables'
//     index file names (in the journal's directory), each ended by a NUL
// and each other table's (a member's) journal's first record is
//     'G', file number 0, flags 2, offset: the coordinator's salt,
//     payload: the coordinator's index file name.
// The coordinator's mark is set before any member's (a member's first
// write sets it first), and the commit's point is the write that clears
// the coordinator's mark: by then every member's pages and records are
// written, and the members' marks are cleared after it. So a member's
// journal that is hot (its index marked) belongs to a commit that is not
// whole exactly while the coordinator's index carries the mark and its
// journal that salt: the member is rolled back; else its commit was whole
// and only its mark is left to clear (nothing is undone). That look at
// the coordinator takes no lock: a rollback of the coordinator (the one
// thing besides the commit point that clears its mark) rolls back every
// member still hot with its salt first, each under the member's index
// lock (taken after the coordinator's: the fixed order), so while a
// process holds a member's lock with the member hot, the coordinator
// stays as it is. The salt tells a later commit of the coordinator from
// this one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "xbase/commit/redo_log.h"
#include "xbase/io/commit_options.h"
#include "xbase/io/env.h"

namespace xbase {

// One write a commit is about to make: `length` bytes at `offset`, `data`
// the bytes it writes.
struct JournalSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
  const void* data = nullptr;
};

std::string journal_path_for(const std::string& index_path);

// True when the journal needs a recovering process, its index's commit
// mark (byte 24 of the index) being `index_mark`: a rollback journal with
// contents while the index carries the mark of a commit under way (hot,
// or cut short by a writer that died while starting it), or a redo log to
// settle (a torn header, another boot, an unsettled last batch; any redo
// log at all when `commits` are not synced: it is checkpointed before such
// a commit).
bool journal_present(const std::string& journal_path, uint8_t index_mark, const CommitOptions& commits);

// Rolls back the journal at `journal_path` if there is one (a redo log is
// recovered instead, see redo_log.h) and its index carries the commit
// mark (read here, under the lock: a journal whose index has none is a
// finished commit's, or its writer died before its first write). The
// caller holds the index lock exclusive. A journal whose header is
// unreadable or that names a missing file is Status::corruption: the
// index cannot be trusted and stays as it is. `rolled_back` (optional)
// tells whether a commit was undone (or, of a redo log, written again).
// The file tells which of the two it is; `commits` (the caller's) tell
// whether a redo log is then checkpointed (its next commit not synced)
// and how far a checkpoint cuts it back. A dead writer's commit waits
// for another station of this system holding the table's append or memo
// lock: Status::locked at once (OthersHeldOut, journal_codec.h), for the
// caller to let that station's commit go first; the undo of this
// process's own commit (`own_commit`) does not.
core::Status roll_back_journal(const std::string& journal_path, const CommitOptions& commits,
                               bool* rolled_back = nullptr, bool own_commit = false);

// The open-time check of a table's structural index: when a journal is
// there and its writer is gone (the index lock is free), rolls it back.
// A journal whose writer still holds the lock is left alone.
// `rolled_back` (optional) tells whether a dead writer's commit was undone.
core::Status recover_index_journal(const std::string& index_path, const CommitOptions& commits,
                                   bool* rolled_back = nullptr);

// The same check of a table whose structural index is gone (lost, or
// about to be made anew from the records), for the table's and memo
// files alone: a dead writer's commit the journal still holds is undone,
// or finished, there as recover_index_journal() would with the index in
// place, its mark told by the journal itself (the write that clears it
// is journaled before it is made: a commit whose journal holds it wrote
// every record it had to); a redo log's batches are written into those
// files and the log checkpointed, so that nothing of it is left for the
// new index to trip over. Recoveries of one such journal wait for one
// another (a lock of its own, on the journal). A commit across tables is
// decided by its coordinator as ever: its journal tells its mark where
// its index is gone too. A journal that cannot be settled (damaged, of
// an earlier version that does not tell its end) is left as it is and
// the failure returned.
core::Status recover_lost_index_journal(const std::string& index_path, const CommitOptions& commits,
                                        bool* rolled_back = nullptr);

// Before a fresh file replaces the index at `index_path` (`index_gone`:
// there is none): whatever its journal holds is settled for good under the
// index lock (taken here, never waited for: Status::locked while another
// process holds it; the journal's own lock where the index is gone). A
// dead writer's commit is undone or finished as above, a finished
// commit's journal zeroed, a redo log checkpointed, so that nothing of
// the journal reaches the fresh file. Damage the recovery reports and
// settled itself (the index marked damaged, its journal done with) is
// what the rebuild mends: told in `*damage`, not failed. A journal left
// holding a commit that cannot be settled is the failure, and it stays
// as it is. `recovered` (optional): whether a dead writer's commit was
// undone or finished.
core::Status settle_journal_for_rebuild(const std::string& index_path, bool index_gone, const CommitOptions& commits,
                                        core::Status* damage, bool* recovered = nullptr);

// The writing side (journal.cc; a synced commit's part, redo_commit.cc):
// one per open compound index, committing as its `commits` say. The files
// it covers are attached by descriptor (the index itself first); while a
// commit is under way (begin() .. end()) every write to an attached file
// goes through journal_before_write() first. With synced commits the
// writes stay in memory until end() (the hooks below absorb them, and the
// reads and sizes of the attached files see them).
// A rollback journal longer than this after its commit is cut back (the
// old images of a reindex are as large as the index).
constexpr uint64_t kJournalKeepBytes = uint64_t{1} << 20;

class Journal {
 public:
  Journal(std::string path, const CommitOptions& commits);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::string& path() const { return path_; }
  // The index lock was taken anew: the open journal is checked against its
  // path before it is used again.
  void new_hold() {
    checked_ = false;
    seen_head_.clear();
    end_checked_ = false;
  }
  // journal_present() through the open journal.
  core::Result<bool> present(uint8_t index_mark);
  // `is_table`: the table's own file (a rollback that cannot take back a
  // record it appended reports the table).
  void attach(int fd, const std::string& file_path, bool is_index = false, bool is_table = false);
  // The first write of each commit (without synced commits) first saves
  // the compound index's block holding `offset`, with the records of that
  // write, then calls `set_mark`, which writes the mark there.
  // `mark_bytes` (optional) gives the bytes that write puts at
  // `mark_bytes_at`: the journal holds them too.
  void mark_commits(uint64_t offset, std::function<core::Status()> set_mark,
                    std::function<std::string()> mark_bytes = {}, uint64_t mark_bytes_at = 0);
  // Old images of `fd`'s blocks from the caller's memory where it has them
  // as they are in the file (true), else they are read.
  // The bytes of a block as they are in the file, where the caller knows
  // them without a read (true); those in [from, to) (file offsets) may be
  // anything: the write that asks covers them.
  using ImageSource = std::function<bool(uint64_t block, uint64_t from, uint64_t to, std::string* out)>;
  void set_image_source(int fd, ImageSource source);
  // `fd`'s exact size from the caller's memory where it knows it (true),
  // else it is asked of the file system (at a commit's first touch of
  // the file).
  void set_size_source(int fd, std::function<bool(uint64_t* size)> source);
  // What `fd` holds under a write of a synced commit, where the caller
  // knows it without a read, as read under locks the commit holds to its
  // end (PendingFile::OldBytes): its batch keeps those bytes as the ones
  // the write went over, and reads the others at its end.
  void set_old_source(int fd, PendingFile::OldBytes source);

  // One commit across several tables: `members`, the journals of the other
  // tables' indexes (each of them active, its index locked exclusive), are
  // committed with this one (the coordinator: its index name sorts first).
  // Until leave_group(), a member's first write sets the coordinator's
  // mark before its own, and each journal's first record names the other
  // side (see above).
  void lead(const std::vector<Journal*>& members);
  // The commit across tables is over (called on the coordinator).
  void leave_group();
  bool in_group() const { return coordinator_ != nullptr || !members_.empty(); }
  // Sets this (the coordinator's) commit mark unless it is set: a member
  // is about to write.
  core::Status mark_first();

  // A commit starts (the index lock is held exclusive).
  void begin();
  // The commit is complete (its mark cleared by the caller); with synced
  // commits, its batch is appended to the redo log and synced, then
  // written into the files. Stays active when `again` (a long exclusive
  // hold: the next commit begins at once). On failure of the log the files
  // are as they were at begin().
  core::Status end(bool again = false);
  // The commit failed: the files go back to their state at begin().
  core::Status abort();
  bool active() const { return active_; }
  bool redo() const { return active_ && redo_; }
  // Files other than the index are attached (the table's): every write of
  // one of its commits passes here.
  bool covers_table() const;
  // The commit under way (without synced commits) has not set its mark
  // yet and covers the table: the mark's write comes before any byte of
  // the commit reaches one of its files.
  bool mark_comes_first() const;

  // A write of the commit: with synced commits `absorbed` (kept in memory);
  // else the old images are saved first and the caller writes.
  core::Status write(int fd, uint64_t offset, const void* data, size_t length, bool* absorbed);
  // A write that bypasses the journal (written to the file at once): the
  // commit's memory of that file follows it.
  core::Status wrote_through(int fd, uint64_t offset, const void* data, size_t length);
  // Reads and sizes as the synced commit under way sees the file; false
  // (`handled`) when it has not touched it.
  core::Status read(int fd, uint64_t offset, void* out, size_t length, size_t* got, bool* handled);
  bool size(int fd, uint64_t* out);
  core::Status truncate(int fd, uint64_t length, bool* absorbed);
  // A lock that guards what a commit writes (the table's append lock, the
  // memo's block allocation) is held by the commit until it ends (a
  // synced one's writes in the files; a rollback's undo done): another
  // program that honours the lock never builds on bytes the commit may
  // still take back. True when this journal took it over.
  bool keep_lock(int fd, uint64_t offset);
  // The index is being closed (`index_fd` still open): a redo log is
  // checkpointed, or the header of this process's finished rollback
  // commit zeroed, and a file left longer than a header once a checkpoint
  // emptied it is cut back, unless another process holds the index lock.
  void close_checkpoint(int index_fd);

  // Saves the old bytes under the writes `spans` of `fd` are about to make,
  // and what they write (nothing to save with synced commits: the files
  // are not written until the end).
  core::Status before_writes(int fd, const std::vector<JournalSpan>& spans);

 private:
  struct File {
    int fd;
    std::string name;
    bool is_index = false;
    bool is_table = false;
    int number = -1;          // in this commit's journal; -1: not yet
    uint64_t start_size = 0;  // the file's size when the commit first touched it
    // The ranges whose old bytes the journal holds (start -> end), and
    // the last write the journal holds of each range written (start,
    // length -> its 'W' record's payload), `written_bytes` of them.
    std::map<uint64_t, uint64_t> saved;
    std::map<std::pair<uint64_t, uint64_t>, std::string> written;
    uint64_t written_bytes = 0;
    ImageSource image;
    std::function<bool(uint64_t*)> known_size;
    PendingFile::OldBytes old_source;
    bool pending_on = false;  // a synced commit has touched it
    PendingFile pending;
  };
  File* find(int fd);
  core::Status touch(File& f);
  PendingFile::OldBytes old_bytes(File& f);
  // The old bytes under `spans` of `f` not saved yet in this commit, and
  // the bytes the spans write, as records appended to `out`.
  core::Status save(File& f, const std::vector<JournalSpan>& spans, std::string& out, bool* images);
  // The span of the write that sets the mark.
  JournalSpan mark_span(std::string& bytes) const;
  core::Status append(const std::string& records, bool images);
  core::Status open_file(bool* created, bool create = true);
  // Where a synced commit's batch goes in the log: at `at` in the round of
  // `salt`; `start`: a new round's first block (its header), written with
  // the batch.
  struct Place {
    uint32_t salt = 0;
    uint64_t at = 0;
    std::string start;
  };
  std::vector<File*> changed_files();
  core::Status place_batch(Place* p);
  core::Status log_batch(const Place& p, const std::vector<File*>& order, const std::string& prefix,
                         uint64_t* slot);
  void void_batch(const Place& p);
  core::Status apply_batch(const Place& p, uint64_t slot, const std::vector<File*>& order);
  void checkpoint_if_long(const std::map<std::string, int>& settled);
  core::Status commit_redo();
  core::Status commit_group_redo();
  // A member's batch of a commit across tables, in its log.
  struct MemberBatch {
    Journal* j = nullptr;
    Place place;
    uint64_t slot = 0;
    std::vector<File*> order;
  };
  core::Status log_member_batches(const Place& mine, redo::Group* lead, std::vector<MemberBatch>* logged,
                                  std::map<std::string, int>* settled);
  void apply_group(const Place& mine, uint64_t slot, const std::vector<File*>& order,
                   std::vector<MemberBatch>& logged, const std::map<std::string, int>& settled);
  core::Status mark_redo();
  core::Status locate_end(uint32_t salt, bool* settled, const std::string* read_next = nullptr);
  // The compound index's file, nullptr when none is attached.
  File* index_file();
  // The commit's mark is still to be set (a rollback commit).
  bool mark_pending() const;
  // The 'G' record a commit across tables starts this journal with.
  std::string group_record() const;
  void release_kept_locks();
  // The log's header (redo::kHeadBytes) and the redo::kGuard bytes at
  // log_end_, read together.
  core::Status read_head_and_end(std::string& head, std::string& next);
  void set_active(bool on);
  void finish_redo();

  std::string path_;
  std::string dir_;
  CommitOptions commits_;
  std::vector<File> files_;
  std::vector<Env::Read> read_batch_;  // kept from one save() to the next
  bool active_ = false;
  int jfd_ = -1;          // kept open from commit to commit
  bool checked_ = false;  // jfd_ is the file at path_ (this hold)
  uint64_t jend_ = 0;     // 0: this commit wrote no header yet
  std::string seen_head_;  // the log's head as read at this hold's start
  // Where the log's next batch goes, as this process last knew it (0: not
  // known), in the round of `log_salt_`; `end_checked_`: still so in this
  // hold.
  uint32_t log_salt_ = 0;
  uint64_t log_end_ = 0;
  bool end_checked_ = false;
  // While every batch of the round of `log_salt_` is this process's own
  // (it started the round and found the log's end where it left it at
  // every commit since), the files they named (name -> descriptor): its
  // checkpoint syncs them without reading the log back.
  bool round_own_ = false;
  std::map<std::string, int> round_files_;
  // The members of the round's commits across tables (their index names).
  std::set<std::string> round_members_;
  uint32_t salt_ = 0;
  int next_number_ = 0;
  bool redo_ = false;
  std::vector<std::pair<int, uint64_t>> kept_locks_;
  uint64_t mark_at_ = 0;
  std::function<core::Status()> set_mark_;
  std::function<std::string()> mark_bytes_;
  uint64_t mark_bytes_at_ = 0;
  bool marked_ = false;  // this commit's mark is set
  // A commit across tables: the coordinator's journal (on a member), or
  // the members' (on the coordinator).
  Journal* coordinator_ = nullptr;
  std::vector<Journal*> members_;
};

// The hooks every write, read, size and cut of a table or memo file calls
// first: no-ops unless `fd` is attached to a journal with a commit under
// way (reads, sizes and cuts: a synced one).
core::Status journal_before_write(int fd, uint64_t offset, const void* data, uint64_t length,
                                  bool* absorbed);
core::Status journal_read(int fd, uint64_t offset, size_t length, std::string& out, bool* handled);
bool journal_size(int fd, uint64_t* size);
core::Status journal_truncate(int fd, uint64_t length, bool* absorbed);
bool journal_keep_lock(int fd, uint64_t offset);
// The old bytes under several writes `fd` is about to get, and what they
// write, saved with one write of the journal (no-op as the hooks above;
// with synced commits nothing is saved).
core::Status journal_before_writes(int fd, const std::vector<JournalSpan>& spans);

}  // namespace xbase
