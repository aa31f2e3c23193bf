// The redo log of synced commits: a commit is durable with one sync.
//
// With synced commits (CommitOptions) a commit writes nothing to the
// table, memo or index file while it runs: its writes stay in memory (a
// PendingFile per file: the bytes it wrote, and the file's new length),
// and its reads see them over the file's own bytes. At its end the commit
// appends ONE batch to the log (every byte it wrote and every file's new
// length), syncs the log once (the commit is now durable), writes those
// bytes into the files (unsynced: the kernel keeps them for as long as the
// machine runs) and marks the batch applied. A failed log write or sync
// leaves the files as they were. Only the bytes the commit wrote reach the
// files, never a byte around them as an earlier read found it, and a file
// is never made shorter but by a cut the commit made (exclusive use): so
// another program that writes the same table in place (Harbour's DBFCDX,
// which knows nothing of the log) keeps what it wrote beside the commit's
// records, under its own locks (the commit holds the record, append, memo
// and index locks until its bytes are in the files).
//
// The log is the index's journal file ("<index path>.JNL", see journal.h),
// told from the rollback journal by its magic. The files hold the
// commits: other xBase programs read them in place, as before.
//
//   block 0, the header (written when the log starts, synced with the
//   first batch, zeroed at a checkpoint):
//     "KVREDO04" | salt (LE32) | boot id (36 bytes, the machine's boot the
//     log started in) | checksum (LE32) of bytes 0..47 (with salt 0)
//   block 1: not used
//   from byte 1024, batches, one after another, each a run of records:
//     kind (1 byte): 'F' a file, 'P' new bytes, 'O' old bytes, 'C' the
//                    end, 'A' applied, 'G' (first, see below) a commit
//                    across tables
//     file number (1 byte): the order of its 'F' record in the batch
//     flags (1 byte): 1 on the 'F' record of the compound index
//     1 byte zero
//     payload length (LE32)
//     offset (LE64): 'F' the file's length after the commit,
//                    'P' where the bytes go, 'O' where they were,
//                    'C' the checksum of the batch's records before it,
//                    'A' where the batch starts
//     payload: 'F' the length the commit cut the file to (LE64; all ones
//                  when it cut nothing) and the file's name,
//              'P' the new bytes, up to 512 (a longer run of them takes
//                  several records),
//              'O' what the file held under them when the commit ended
//                  (none past its end then), in records as 'P',
//              'C', 'A' none
//     checksum (LE32) over the salt, the 16 bytes above and the payload
//   The checksum is CRC-32C (jcodec::checksum) of the salt (LE32)
//   followed by the bytes.
//   Each batch is followed by a slot of kSlot bytes for its 'A' record,
//   written as zeros with the batch (and 16 zero bytes after the slot, so
//   that nothing left in the file from before reads as the next batch)
//   and filled once the batch is in the files. The next batch starts
//   after the slot. Between checkpoints a commit writes nothing before
//   its batch: its sync writes the batch and nothing else.
//
// One commit across several tables (commit_together(), journal.h): each
// table's changes go to its own log, the other tables' (the members')
// first, each synced, then the coordinator's (the table whose index name
// sorts first): its batch, synced, is the commit's point. Every such batch
// starts with a record
//     'G', file number 0, flags 1 (the coordinator's) or 2 (a member's),
//     offset: the commit's id (drawn afresh), payload: the coordinator's:
//     the names of the members' index files that wrote a batch, each ended
//     by a NUL; a member's: the salt (LE32) and the place (LE64) of the
//     coordinator's batch in its log, then the coordinator's index file
//     name.
// A member's batch counts only once the coordinator's log holds that
// batch whole (with the commit's id) at that place, or once it is marked
// applied (which happens only after). Its recovery looks at the
// coordinator's log taking no lock: a writer appends there only after it
// recovered the log's last batch, and the coordinator's checkpoint, which
// alone takes the batch away, first settles each member's (marked
// applied, its log synced) under the member's lock. A member's batch that
// does not count is never applied: in the boot it was written in, its
// recovery blanks its first record (the log ends there).
//
// A log of an earlier version left by an earlier build is recovered, as
// below, and then checkpointed: nothing is written to it or appended to
// it, and the next commit starts a log of this version. "KVREDO03" has the
// same layout, but its 'P' records hold whole 512-byte blocks and its 'F'
// records the file's old length where the commit cut nothing (its replay
// cuts to it, as that build's did); "KVREDO02" is "KVREDO03" with every
// checksum FNV-1a, a byte at a time, over the salt's 4 bytes (LE) and the
// bytes, and is checked with that checksum (never the other).
//
// A batch counts when its 'C' record is there and checks; a new salt at
// every start of the log makes a batch left from an earlier round fail.
// The whole batches from byte 1024 on end at the first place that holds
// none. Replaying a batch writes the same bytes and lengths again, so it may
// run any number of times; batches replayed in order give the files of
// the last one.
//
// Only the last whole batch can be unsettled: a writer appends only while
// it holds the index lock exclusive and after it (or a recovery) has
// written every batch before its own into the files. So every whole batch
// but the last is in the files as long as the machine has not stopped
// since; the last is too once its 'A' record is there. Without it, its
// writer died with the batch written or half applied.
//
// Recovery (with the index lock exclusive): in the boot the log started
// in, an unsettled last batch is applied again and marked applied, unless
// another program (Harbour's DBFCDX, which knows nothing of the log) wrote
// over its bytes after its writer died: under each of the batch's bytes
// the file must hold the new byte or the old one ('O'). If it does not,
// and none of the new bytes is in, the commit never reached the files and
// is dropped (its first record blanked: its caller never heard it
// stand); if some are, the commit is torn and cannot be finished without
// undoing the other program's work: what is in stays, the index owes a
// repair of the table records the batch wrote (noted and synced first,
// cdx_format.h, as after a rollback: journal.h), the batch is blanked and
// the log checkpointed; of a commit across tables the index is marked
// damaged (0x44) instead and the recovery fails with a message that
// names xbtool check and reindex. In a
// later boot (a power cut or a crash of the machine lost whatever the
// files had not synced) every whole batch is applied again, in order.
// Whenever a batch was applied again, the index's change counter then
// moves on by one, as after a rollback (no process trusts what it read
// of the files before). A checkpoint syncs the files the log names and
// zeroes its header: when the log passes the table's checkpoint length
// (CommitOptions::checkpoint_bytes), when the last writer closes the
// index, and before a commit of the rollback journal (the two never mix
// in one file). A writer that wrote every batch since
// the header knows those files without reading the log back. A checkpoint
// that fails loses nothing (the log is emptied only once the files are
// synced): the commit that began it stands, and the next one tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "xbase/journal_codec.h"

namespace xbase {

// The changes of one commit to one file (in memory while the commit runs,
// or read back from a batch of the log): the bytes it wrote, and nothing
// else.
struct PendingFile {
  static constexpr uint64_t kNoCut = ~uint64_t{0};
  std::string name;        // in the log's directory
  bool is_index = false;
  // The file's length when the commit first touched it, where its writer
  // knew it without asking the file system (0: not known, or a batch read
  // back).
  uint64_t base = 0;
  // The length the commit cut the file to (an exclusive open's zap, say),
  // the least of them; kNoCut: it cut nothing. Past it the file reads as
  // zeros but for the commit's own bytes.
  uint64_t cut = kNoCut;
  uint64_t size = 0;       // its length after the commit, as far as the commit made it
  // The bytes written: start -> bytes; none overlapping, none touching.
  std::map<uint64_t, std::string> extents;
  // What the file held under each extent when the commit ended, before
  // its bytes went in (shorter, or none, where the file was): a recovery
  // in the same boot tells by them what another program wrote since.
  std::map<uint64_t, std::string> old;
  // What the file held where the commit wrote, as its writer knew it
  // without a read when the commit first wrote there (under the locks the
  // commit holds to its end, so still the file's when it ends): start ->
  // the part's length and bytes (shorter where the file ends). read_old()
  // reads what they do not cover.
  struct Known {
    uint64_t length = 0;
    std::string bytes;
  };
  std::map<uint64_t, Known> known;
  // The file was at least this long while the commit ran (nobody cuts a
  // file under its locks): reads below it need not ask.
  mutable uint64_t seen = 0;

  // The file's bytes at [off, off + n), shorter where the file ends,
  // where the writer knows them without a read (true).
  using OldBytes = std::function<bool(uint64_t off, uint64_t n, std::string* out)>;
  // The commit writes `n` bytes at `off`; `old` (optional) tells what the
  // file holds under the parts no earlier write of the commit covers.
  core::Status write(uint64_t off, const char* data, size_t n, const OldBytes& old = {});
  // The file is cut to `length`.
  void truncate(uint64_t length);
  // The file's length as the commit sees it, `now` its length in the file
  // system: another program may have appended meanwhile (unless the
  // commit cut the file, which needs exclusive use).
  uint64_t length(uint64_t now) const;
  // Reads up to `n` bytes at `off` as the commit sees the file (`fd`);
  // `got` the bytes there.
  core::Status read(int fd, uint64_t off, char* out, size_t n, size_t* got) const;
  // Writes the changes into the file (no sync): the cut, then the
  // commit's bytes.
  core::Status apply(int fd, const std::string& what) const;
  // Takes `old` from `known`, and reads from the file (`fd`) what that
  // does not cover, under the locks of the commit.
  core::Status read_old(int fd);
  // The byte the file held at `at` before the commit's bytes went in
  // (false: none, the file ended before it).
  bool old_byte(uint64_t at, char* out) const;
};

namespace redo {

constexpr uint64_t kBlock = 512;
constexpr uint64_t kFirstBatch = 1024;
// The header's bytes that matter.
constexpr size_t kHeadBytes = 52;
// An 'A' record (a record head and a checksum).
constexpr size_t kSlot = 20;
// Zeros written after a batch's slot.
constexpr size_t kGuard = 16;

// The version this build writes ("KVREDO04"); 3 and 2 are read.
constexpr int kVersion = 4;
bool is_redo_header(const std::string& head);

// This machine's boot (/proc/sys/kernel/random/boot_id); a test sets
// another to stand for a restart.
std::string boot_id();
void set_boot_id_for_test(const std::string& id);

// What the header says.
struct Head {
  bool valid = false;  // a whole header
  uint32_t salt = 0;
  bool same_boot = false;
  int version = kVersion;          // by the magic
  jcodec::Sum sum = jcodec::kSum;  // by the magic
  // A log of this version (one of an earlier one is only ever recovered).
  bool current() const { return valid && version == kVersion; }
};
Head parse_head(const std::string& bytes);

// The whole batches of a log from one place on.
struct Walk {
  uint64_t end = kFirstBatch;  // where the next batch goes
  uint64_t last = 0;           // where the last whole batch starts; 0: none
  bool settled = true;         // the last whole batch is marked applied
};
// Walks the batches of a log of this version (jcodec::kSum) from `from`
// on (`from`: a batch's start, every batch before it settled), reading as
// much as they take. A log of the version before is only ever recovered.
core::Status walk(int fd, uint32_t salt, uint64_t from, Walk* out);
std::string header(uint32_t salt);
// The batch's 'A' record.
std::string applied(uint32_t salt, uint64_t batch_at);

// A commit across tables, as its 'G' record tells it.
struct Group {
  enum Role : uint8_t { kNone = 0, kLead = 1, kMember = 2 };
  Role role = kNone;
  uint64_t id = 0;
  // A member's: where the coordinator's batch goes.
  uint32_t lead_salt = 0;
  uint64_t lead_at = 0;
  // The coordinator's: the members' index file names; a member's: the
  // coordinator's.
  std::vector<std::string> names;
};
std::string group_record(uint32_t salt, const Group& g);
// `prefix`: the batch's 'G' record, when it has one.
std::string batch(uint32_t salt, const std::vector<const PendingFile*>& files, const std::string& prefix = "");
// Whether the coordinator's log, in the directory `dir`, holds the whole
// batch of the member's commit `g` (a member's batch then counts);
// `settled` (optional): and marks it applied.
bool lead_holds(const std::string& dir, const Group& g, bool* settled = nullptr);

// Recovers the log (the caller holds the index lock exclusive). With
// `checkpoint` (or in another boot) every whole batch since the header is
// applied again, the files synced and the header zeroed; else only an
// unsettled last batch is. `replayed` (optional): whether a batch was
// written into the files. `checkpoint_bytes`: as for checkpoint().
// `settled`: as for checkpoint().
core::Status recover(const std::string& log_path, bool checkpoint, uint64_t checkpoint_bytes,
                     bool* replayed = nullptr, const std::map<std::string, int>* settled = nullptr);

// The end of a checkpoint, the log (`lfd`) settled and `files` (name ->
// descriptor) every file a batch of it names: syncs them, then zeroes the
// log's header, cuts a log longer than `checkpoint_bytes` back to that
// length, syncs it and clears the index's mark of a live log. First
// the batches of the members of its commits across tables (`members`:
// their index file names) are settled and their logs synced, each under
// its index lock; `settled` names (with a descriptor) the members' logs
// this process settled itself, under locks it holds: they are synced.
core::Status checkpoint(int lfd, const std::string& log_path, const std::map<std::string, int>& files,
                        uint64_t checkpoint_bytes, const std::set<std::string>& members = {},
                        const std::map<std::string, int>& settled = {});

}  // namespace redo
}  // namespace xbase
