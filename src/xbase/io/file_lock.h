// Cross-process locks on table and index files.
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they
// belong to the open file, not to the process, so two work areas of one
// process exclude each other just as two processes do, and closing one
// descriptor never drops the locks of another. Whole-file shared and
// exclusive opens use flock().
//
// Offsets are the bytes Harbour's DBFCDX driver takes (and FoxPro's scheme
// before it), so that a lock here excludes the other program's writer and
// the reverse. Locks run downward from 0x7FFFFFFE:
//
//   file   offset                  kind        purpose
//   .dbf   0x7FFFFFFE              exclusive   header and append lock, held
//                                              from an append to the end of
//                                              the new record's first commit
//   .dbf   0x7FFFFFFE - recno      exclusive   record lock
//   .dbf   0x40000001..0x7FFFFFFD  exclusive   file lock: every record byte
//   .cdx   0x7FFFFFFE              exclusive   index change (page writes and
//                                              the change counter)
//                                  shared      reading pages
//   .fpt   0                       exclusive   memo block allocation
//
// The other programs' locks are classic POSIX (process-owned) fcntl locks;
// the kernel makes those and our open-file-description locks exclude each
// other.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace xbase {

namespace lock_offsets {
inline constexpr uint64_t kBase = 0x7FFFFFFEull;
inline constexpr uint64_t kRecordLength = 1;
inline constexpr uint64_t record(uint32_t recno) { return kBase - recno; }
// The file lock covers the bytes of records 1..kFileLength; it stops below
// the append byte, so an append made under the file lock does not give up
// part of it when the append's own lock ends.
inline constexpr uint64_t kFileLength = 0x3FFFFFFDull;
inline constexpr uint64_t kFileStart = kBase - kFileLength;
inline constexpr uint64_t kIndex = kBase;   // on the .cdx
inline constexpr uint64_t kAppend = kBase;  // on the .dbf
inline constexpr uint64_t kMemo = 0;        // on the .fpt
// Bytes from here up lie outside every xBase program's lock scheme: this
// system's own locks, which no other program needs to see.
inline constexpr uint64_t kOwn = kBase + 1;
}  // namespace lock_offsets

enum class LockMode { kShared, kExclusive };

// Tries once; Status::locked when another open file holds a conflicting lock.
core::Status lock_range(int fd, uint64_t offset, uint64_t length, LockMode mode);
// Waits until the lock is granted (an I/O error still returns at once):
// a LockWait for `path` (lock_watch.h), which the watch in force or a stop
// signal may end in Status::cancelled.
core::Status lock_range_wait(int fd, uint64_t offset, uint64_t length, LockMode mode,
                             std::string_view path = {});
core::Status unlock_range(int fd, uint64_t offset, uint64_t length);
// Tries again and again for up to `wait` (then Status::locked): for a lock
// taken while the caller holds others out of their order, where a wait
// could be a wait for this very process.
core::Status lock_range_patient(int fd, uint64_t offset, uint64_t length, LockMode mode,
                                std::chrono::milliseconds wait);

// The pause between tries of a lock that another holder keeps: 1 ms at
// first, doubled at each try up to 20 ms.
class RetryPause {
 public:
  void take();

 private:
  std::chrono::milliseconds next_{1};
};

// For a recovery, which writes back what a dead writer's commit left while
// another xBase program may be at work on the file: one byte at `offset`
// locked exclusive (true in `held`), so that the other program, which
// takes its own process-owned locks, waits. A lock one of this system's
// open-file-description locks holds (this process's own among them) is
// left to it (false in `held`): this system's writers write nothing
// without the index lock the recovery holds, and whether that holder may
// be leaned on (it could die meanwhile) is the caller's to tell
// (OthersHeldOut, journal_codec.h). Tried again and again for up to
// `wait` while the other program holds it (then Status::locked).
core::Status hold_out_others(int fd, uint64_t offset, std::chrono::milliseconds wait, bool* held);

// Whether a lock held through another open file stops an exclusive lock
// of the byte at `offset` through `fd` (a lock `fd`'s own open file holds
// does not).
core::Result<bool> byte_locked_elsewhere(int fd, uint64_t offset);

// Whole-file open modes: shared for ordinary use, exclusive for creation,
// zap and the generator's own use. Tries once.
core::Status lock_whole_file(int fd, LockMode mode);
// The same, waiting while another open file holds a conflicting one, as
// lock_range_wait() waits.
core::Status lock_whole_file_wait(int fd, LockMode mode, std::string_view path);

// An exclusive byte-range lock taken (waiting) for the life of the scope and
// released on every return path; status() tells whether it was granted.
class ScopedRangeLock {
 public:
  ScopedRangeLock(int fd, uint64_t offset, std::string_view path, uint64_t length = 1)
      : fd_(fd), offset_(offset), length_(length),
        st_(lock_range_wait(fd, offset, length, LockMode::kExclusive, path)) {}
  ~ScopedRangeLock() {
    if (st_.is_ok() && !kept_) unlock_range(fd_, offset_, length_).ignore_error();  // closing the file drops it too
  }
  // Someone else lets it go (a synced commit, when its writes are in the file).
  void keep() { kept_ = true; }
  ScopedRangeLock(const ScopedRangeLock&) = delete;
  ScopedRangeLock& operator=(const ScopedRangeLock&) = delete;
  const core::Status& status() const { return st_; }

 private:
  int fd_;
  uint64_t offset_, length_;
  core::Status st_;
  bool kept_ = false;
};

}  // namespace xbase
