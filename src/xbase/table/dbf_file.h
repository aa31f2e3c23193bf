// One open DBF file: its header, record I/O, the record and file locks and
// the serialised append, for the work area above it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "xbase/commit/dbf_io.h"
#include "xbase/format/dbf.h"
#include "xbase/io/env.h"

namespace xbase {

class DbfFile {
 public:
  // Opens and checks the table. Shared opens take a shared flock, exclusive
  // opens an exclusive one (refused with Status::locked while the table is
  // open anywhere else; a lock the file system cannot take is its own
  // failure). `count_past_end_ok`: a header that counts records past the
  // end of the file opens all the same, the records the file holds whole
  // counted (nothing is written: a repair mends the header, count_mend.h,
  // and reload_after_undo() reads it again).
  static core::Result<std::unique_ptr<DbfFile>> open(const std::string& path, bool exclusive,
                                                     bool read_only, bool count_past_end_ok = false);
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const std::string& path() const { return path_; }
  const DbfHeader& header() const { return header_; }
  // find_field() through a table of the names made at open (callers set a
  // record's fields by name, one lookup a field).
  int field_index(std::string_view name) const;
  bool exclusive() const { return exclusive_; }
  bool read_only() const { return read_only_; }
  int fd() const { return fd_; }

  // The record count as last read; refresh_count() reads it from disk
  // (shared mode; exclusive mode keeps its own).
  uint32_t record_count() const { return header_.record_count; }
  core::Result<uint32_t> refresh_count();

  // Reads record `recno` (1-based, <= record_count()) into `out`.
  core::Status read_record(uint32_t recno, std::string& out);
  // Steady reads: while the caller keeps every writer out of the table (it
  // holds the index lock shared for real, which every commit of a shared
  // open needs exclusive), read_record() reads whole blocks and serves the
  // records near each other from the last one, one read for a page of a
  // walk instead of one a record. end_steady_reads() drops the block: after
  // the hold a record is read afresh. Calls nest.
  void begin_steady_reads() { ++steady_; }
  void end_steady_reads();
  // Reads `length` bytes of the file at `offset` as they stand, records
  // still in the write-behind buffer included.
  core::Status read_at(uint64_t offset, size_t length, std::string& out);
  // Reads at several places, known all before the first, handed to the
  // kernel together (each as read_at() reads it).
  core::Status read_many(const ReadSpan* spans, size_t count);
  core::Status write_record(uint32_t recno, const std::string& record);
  // Appends `record`; returns its number. In shared mode the append lock
  // serialises appenders, the new record is locked for the caller before
  // the append lock is released, and the header count is written last.
  // An exclusive open keeps appended records in a write-behind buffer
  // (written in large sequential writes when it fills) and writes the
  // header's count and date once, at write_behind(), flush() or zap().
  core::Result<uint32_t> append(const std::string& record);
  // Shared opens: an append whose record is written by the caller's commit.
  // Takes the append lock (waiting a little while another station holds
  // it, then Status::locked), reads the count and locks the new record;
  // nothing is written. The first write_record() of that number then
  // writes the record, and the count after it, and end_append() lets the
  // append lock go (when a synced commit has not taken it over). Until
  // then nobody else appends: the caller may not wait for anything.
  core::Result<uint32_t> begin_append();
  // The record begun, 0 when none.
  uint32_t appending() const { return appending_; }
  // Whether this station holds the append lock of the append begun itself
  // (from begin_append() until the record's write, when a synced commit
  // may take it over, or end_append()).
  bool append_locked() const { return append_locked_; }
  // Reads the count again for the append begun (before its record is
  // written): when it moved, the record takes the number after it, locked
  // in place of the old one. Returns the number.
  core::Result<uint32_t> renumber_append();
  // The file's bytes at [offset, offset + length) as read for the append
  // begun, under its lock, where they were (true): of the count, and
  // where the record goes (shorter where the file ends there). A synced
  // commit's batch keeps them as the bytes its writes go over.
  bool known_bytes(uint64_t offset, uint64_t length, std::string* out) const;
  // Ends the append begun: `appended` false (its record never reached the
  // count) lets the record's lock go too and forgets the record.
  void end_append(bool appended);
  // Writes the buffered records and the header fields they owe. A failure
  // keeps them buffered: the next call writes them again, at the same place.
  core::Status write_behind();
  // Removes every record (exclusive use only).
  core::Status zap();
  // Sets or clears header flag bits (exclusive use or file lock).
  core::Status set_flags(uint8_t flags);
  core::Status flush();

  // Locks; no-ops in exclusive mode.
  core::Status lock_record(uint32_t recno);
  core::Status unlock_record(uint32_t recno);
  core::Status lock_file();
  core::Status unlock_all();
  bool record_locked(uint32_t recno) const;
  bool file_locked() const { return file_locked_; }
  // While a commit across tables runs, the record and file locks let go
  // are held on until it ends (release_deferred()): nobody else builds on
  // a record the commit may still take back.
  void defer_unlocks() { ++defer_; }
  core::Status release_deferred();
  // The table as the files have it again after a rolled back commit: the
  // count read afresh, records still buffered by an exclusive open
  // dropped.
  core::Status reload_after_undo();
  // True when a write to the record is allowed (exclusive, file lock or
  // record lock).
  bool may_write(uint32_t recno) const;

 private:
  DbfFile() = default;
  void index_names();
  // The header's date of last update (today) and, `with_count`, the
  // record count `count`, as they are written at byte 1.
  std::string header_fields(bool with_count, uint32_t count) const;
  core::Status write_header_fields(bool with_count);
  core::Status write_pending();
  core::Status write_appended(const std::string& record);
  core::Status read_append_place(std::string& count);
  uint64_t record_offset(uint32_t recno) const;

  std::string path_;
  int fd_ = -1;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool file_locked_ = false;
  bool dirty_date_ = false;
  // Exclusive opens: appended records not yet written (from record
  // pending_first_ on) and whether the header's count/date are owed.
  std::string pending_;
  uint32_t pending_first_ = 0;
  bool header_owed_ = false;
  std::set<uint32_t> locks_;
  // Unlocks held on (defer_unlocks()): the records, and the file lock.
  int defer_ = 0;
  std::set<uint32_t> deferred_;
  bool file_lock_deferred_ = false;
  // The append begun (begin_append) and whether its lock is still ours.
  uint32_t appending_ = 0;
  bool append_locked_ = false;
  // What the append's start read (known_bytes()): the header's date and
  // count, and the bytes at tail_at_ (where the record goes).
  bool count_known_ = false;
  std::string file_date_;
  std::string file_count_;
  bool tail_known_ = false;
  uint64_t tail_at_ = 0;
  std::string tail_;
  DbfHeader header_;
  // Open addressing over the fields' names, a quarter full at most: a
  // slot holds a name's bytes (as two words), its length and
  // the field's position + 1 (0 = empty). Empty when a name is longer than
  // the two words.
  struct NameSlot {
    uint64_t lo = 0, hi = 0;
    uint16_t length = 0;
    uint16_t field = 0;
  };
  std::vector<NameSlot> name_slots_;
  // Steady reads: their depth and the block read last (file offset, bytes;
  // the buffer is kept, its bytes count only while block_ok_).
  int steady_ = 0;
  bool block_ok_ = false;
  uint64_t block_at_ = 0;
  std::string block_;
  std::vector<Env::Read> batch_;  // read_many()'s, kept
};

}  // namespace xbase
