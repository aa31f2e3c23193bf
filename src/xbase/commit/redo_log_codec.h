// The bytes of the redo log of synced commits (redo_log.h): its header
// and its batches of records, written and read back.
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
// A batch of a commit across tables (redo_log.h) starts with a record
//     'G', file number 0, flags 1 (the coordinator's) or 2 (a member's),
//     offset: the commit's id (drawn afresh), payload: the coordinator's:
//     the names of the members' index files that wrote a batch, each ended
//     by a NUL; a member's: the salt (LE32) and the place (LE64) of the
//     coordinator's batch in its log, then the coordinator's index file
//     name.
//
// A log of an earlier version is only ever read (recovered): "KVREDO03"
// has the same layout, but its 'P' records hold whole 512-byte blocks and its 'F'
// records the file's old length where the commit cut nothing (its replay
// cuts to it, as that build's did); "KVREDO02" is "KVREDO03" with every
// checksum FNV-1a, a byte at a time, over the salt's 4 bytes (LE) and the
// bytes, and is checked with that checksum (never the other).
//
// A batch counts when its 'C' record is there and checks; a new salt at
// every start of the log makes a batch left from an earlier round fail.
// The whole batches from byte 1024 on end at the first place that holds
// none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "xbase/commit/journal_codec.h"
#include "xbase/commit/pending_file.h"

namespace xbase::redo {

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
  // Something other than the zeros that end a log lies at `end`: a batch
  // its writer died writing, or one a damage to the log cut short, which
  // a recovery looks at (redo_log.h).
  bool tail = false;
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
// The batch of `files` (after `prefix`: its 'G' record, when it has
// one), given to `sink` in order in parts of about `part` bytes, the last
// followed by `zeros` zero bytes (its slot and the guard after it): the
// batch of a large commit (a reindex writes every page of the index) is
// never whole in memory. `length` gets the batch's length (without the
// zeros). Fails as the sink does, which gets nothing after it failed.
using BatchSink = std::function<core::Status(const std::string& part)>;
core::Status batch(uint32_t salt, const std::vector<const PendingFile*>& files, const std::string& prefix,
                   size_t part, size_t zeros, const BatchSink& sink, uint64_t* length);
// The batch whole.
std::string batch(uint32_t salt, const std::vector<const PendingFile*>& files, const std::string& prefix = "");

// A batch read back: the files it changes and the commit across tables it
// is part of.
struct Batch {
  std::vector<PendingFile> files;
  Group group;
};
// The whole batches of `data` (the log's bytes from `base` on) from `from`
// on, each with its files when `each` is set. `short_read`: the walk
// stopped where `data` may have ended too soon.
void walk_bytes(jcodec::Sum sum, const std::string& data, uint64_t base, uint64_t from, uint32_t salt, Walk* w,
                bool* short_read, const std::function<bool(uint64_t, Batch&)>& each);
// What is left of the batches of `data` (the log's bytes from 0) from
// `at` on, where the first no longer reads whole (a byte of the log
// damaged after it was written, or a batch its writer died writing): the
// records that still check, a record that fails stepped over to the next
// one that does within a record's length (`skipped`: one was), each
// batch's files with their new and old bytes ('P', 'O'; a file whose 'F'
// record is lost is left out with its bytes), in the order of the log.
// `applied`: the first batch's 'A' record is in its slot; `next`: where
// the batch after it starts (0: its 'C' record is lost).
struct Remains {
  std::vector<Batch> batches;
  bool skipped = false;
  bool applied = false;
  uint64_t next = 0;
};
Remains remains(jcodec::Sum sum, const std::string& data, size_t at, uint32_t salt);

// The batch at `at` of the log `fd` (of `salt`), read whole however long
// it is: false when there is none there. `settled` (optional): whether it
// is marked applied.
bool batch_at(int fd, jcodec::Sum sum, uint32_t salt, uint64_t at, Batch* b, bool* settled = nullptr);

}  // namespace xbase::redo
