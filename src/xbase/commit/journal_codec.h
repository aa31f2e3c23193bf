// Checksums and records shared by the rollback journal and
// the redo log (formats in journal.h and redo_log_codec.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

namespace xbase::jcodec {

constexpr size_t kRecordHead = 16;

// The checksum of records and headers, by the version of the journal or
// log (journal.h, redo_log_codec.h); either is seeded with the salt, so that a
// record of another journal never passes. A file of one version is never
// checked with the other's.
enum class Sum : uint8_t {
  // "KVJRNL01", "KVREDO02": FNV-1a, a byte at a time, over the salt's 4
  // bytes (LE) and the bytes.
  kFnv1a,
  // "KVJRNL02", "KVREDO03": CRC-32C of the salt (LE32) followed by the
  // bytes; with the crc32 instruction it costs a fraction of FNV-1a's
  // byte-wise multiplies.
  kCrc32c,
};
// What everything written uses.
constexpr Sum kSum = Sum::kCrc32c;

uint32_t checksum(Sum sum, uint32_t salt, const char* p, size_t n);
// The checksum of bytes that come in parts: checksum_extend() from
// checksum_start() over each part in turn gives checksum() of them joined.
uint32_t checksum_start(Sum sum, uint32_t salt);
uint32_t checksum_extend(Sum sum, uint32_t so_far, const char* p, size_t n);

// kind | file number | flags | 0 | payload length | offset | payload | checksum
std::string record(Sum sum, uint32_t salt, char kind, int number, uint8_t flags, uint64_t offset,
                   const std::string& payload);
// The same record appended to `out`, the payload's `n` bytes copied once.
void append_record(std::string& out, Sum sum, uint32_t salt, char kind, int number, uint8_t flags,
                   uint64_t offset, const char* payload, size_t n);

// One record read back at `at`: false when it is cut short or fails its
// checksum.
struct Record {
  char kind = 0;
  size_t number = 0;
  uint8_t flags = 0;
  uint64_t offset = 0;
  size_t payload_at = 0;
  size_t payload_length = 0;
  size_t next = 0;
};
bool read_record(Sum sum, const std::string& data, size_t at, uint32_t salt, Record* out);

std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

// Data and the size that reaches it (fdatasync).
core::Status sync_fd(int fd, const std::string& what);
// A created or removed name survives a power cut once its directory is synced.
core::Status sync_dir(const std::string& dir);

// The locks another xBase program takes before it allocates and writes
// (its append lock on the table, its block allocation lock on the memo
// file), held by a recovery for as long as it looks at and writes back
// what a dead writer's commit left (hold_out_others(), file_lock.h), so
// that nothing the other program appends or allocates meanwhile lands
// between the look and the write. Let go at the end of the scope.
//
// A lock another station of this system holds (it appends, and its
// commit waits for the index lock the recovery holds) keeps the other
// program out only while that station lives. The undo of this process's
// own commit (`own_commit`) leaves the lock to it, as the station's
// commit follows at once; a dead writer's recovery is refused instead
// (Status::locked, at once), for its caller to let the index lock go and
// come back after that station's commit, which recovers first itself.
class OthersHeldOut {
 public:
  explicit OthersHeldOut(bool own_commit = false) : own_commit_(own_commit) {}
  ~OthersHeldOut();
  OthersHeldOut(const OthersHeldOut&) = delete;
  OthersHeldOut& operator=(const OthersHeldOut&) = delete;
  // `fd` the table (`table`) or its memo file, `what` its name for the
  // message when the other program keeps its lock too long.
  core::Status add(int fd, bool table, const std::string& what);
  // A record of the table (`fd`) that the dead writer's commit wrote.
  // The other program takes a record's lock the moment the writer dies,
  // writes the record and then waits for the index lock the recovery
  // holds: a record written back meanwhile would undo its change under
  // its hands, and a wait here would be a wait for the other program. So
  // no wait: `*busy` when the other program holds the record, which the
  // recovery then leaves to it as bytes another program wrote. A lock of
  // a station of this system needs no hold: it recovers before it reads.
  core::Status add_record(int fd, uint32_t recno, bool* busy);

 private:
  bool own_commit_;
  std::vector<std::pair<int, uint64_t>> held_;
};

// The lock a recovery of the journal of an index that is gone holds
// (recover_lost_index_journal(), journal.h): this system's own, on the
// journal file itself (writers never take it), tried for a while, as the
// caller may hold other locks out of their order. `*fd` gets the journal
// open to write (closing it drops the lock), -1 when there is none.
core::Status lock_lost_journal(const std::string& path, int* fd);

// A table's file, by the name this system gives it.
bool is_table_name(const std::string& name);

}  // namespace xbase::jcodec
