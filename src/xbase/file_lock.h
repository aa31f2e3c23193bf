// Cross-process locks on table and index files.
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they
// belong to the open file, not to the process, so two work areas of one
// process exclude each other just as two processes do, and closing one
// descriptor never drops the locks of another. Whole-file shared and
// exclusive opens use flock().
//
// Offsets follow the FoxPro/DBFCDX scheme so that the ranges other xBase
// programs lock mean the same here.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace xbase {

namespace lock_offsets {
// Base of the lock area; a record lock sits at kBase - recno, the file lock
// covers the range below kBase, the index lock is kBase on the .cdx.
inline constexpr uint64_t kBase = 0x7FFFFFFEull;
inline constexpr uint64_t kRecordLength = 1;
inline constexpr uint64_t record(uint32_t recno) { return kBase - recno; }
// The file lock covers every record offset: [kBase - kFileLength + 1, kBase].
inline constexpr uint64_t kFileLength = 0x3FFFFFFDull;
inline constexpr uint64_t kFileStart = kBase - kFileLength + 1;
inline constexpr uint64_t kIndex = kBase;
// Appends are serialised by a lock just past the lock area.
inline constexpr uint64_t kAppend = kBase + 1;
}  // namespace lock_offsets

enum class LockMode { kShared, kExclusive };

// Tries once; Status::locked when another open file holds a conflicting lock.
core::Status lock_range(int fd, uint64_t offset, uint64_t length, LockMode mode);
// Waits until the lock is granted (an I/O error still returns at once).
core::Status lock_range_wait(int fd, uint64_t offset, uint64_t length, LockMode mode);
core::Status unlock_range(int fd, uint64_t offset, uint64_t length);

// Whole-file open modes: shared for ordinary use, exclusive for creation,
// zap and the generator's own use. Tries once.
core::Status lock_whole_file(int fd, LockMode mode);
core::Status unlock_whole_file(int fd);

// An exclusive byte-range lock taken (waiting) for the life of the scope and
// released on every return path; status() tells whether it was granted.
class ScopedRangeLock {
 public:
  ScopedRangeLock(int fd, uint64_t offset, uint64_t length = 1)
      : fd_(fd), offset_(offset), length_(length),
        st_(lock_range_wait(fd, offset, length, LockMode::kExclusive)) {}
  ~ScopedRangeLock() {
    if (st_.is_ok()) unlock_range(fd_, offset_, length_).ignore_error();  // closing the file drops it too
  }
  ScopedRangeLock(const ScopedRangeLock&) = delete;
  ScopedRangeLock& operator=(const ScopedRangeLock&) = delete;
  const core::Status& status() const { return st_; }

 private:
  int fd_;
  uint64_t offset_, length_;
  core::Status st_;
};

}  // namespace xbase
