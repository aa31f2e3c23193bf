// The table layer's file-system seam.
//
// Every open, close, read, write, sync, truncate, lock, rename and unlink of a
// table, index or memo file, and every listing of a directory to find one,
// goes through the current Env. Production code
// uses the POSIX one; a test installs a wrapper (ScopedEnv) that makes a
// chosen call on a chosen file fail, the way a full disk, a broken network
// share or a lost lock server would, without touching the real file system.
//
// The calls keep the system calls' shape (a result of -1 with errno set) so
// that the callers' error handling is the same for a real and an injected
// failure.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/status.h"

namespace xbase {

class Env {
 public:
  virtual ~Env() = default;

  virtual int open(const char* path, int flags, mode_t mode = 0) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t pread(int fd, void* buf, size_t n, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) = 0;
  // data_only: fdatasync instead of fsync.
  virtual int sync(int fd, bool data_only) = 0;
  virtual int truncate(int fd, off_t length) = 0;
  // cmd is F_OFD_SETLK or F_OFD_SETLKW.
  virtual int lock(int fd, int cmd, struct flock* fl) = 0;
  // op as for flock(2).
  virtual int flock(int fd, int op) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;

  // One read of a batch: up to `n` bytes at `offset` into `buf`; `done`
  // gets what pread would return, and `error` its errno when that is -1.
  struct Read {
    void* buf = nullptr;
    size_t n = 0;
    off_t offset = 0;
    ssize_t done = 0;
    int error = 0;
  };
  // Reads of one file known all before the first: the POSIX one hands them
  // to the kernel together (one system call for the lot where the kernel
  // offers a submission ring), anything else reads them one by one with
  // pread(). A short read is the caller's to finish.
  virtual void pread_many(int fd, Read* reads, size_t count);

  // One write of a batch, as Read is one read.
  struct Write {
    const void* buf = nullptr;
    size_t n = 0;
    off_t offset = 0;
    ssize_t done = 0;
    int error = 0;
  };
  // Writes to places of one file (none overlapping) that may go out in any
  // order among themselves: all of them have been done (or have failed)
  // when it returns, so a write the caller makes after it lands after
  // every one of them. The POSIX one writes those next to each other with
  // one pwritev(), anything else writes them one by one with pwrite() (so
  // a test's faults apply to each). A short write is the caller's to
  // finish.
  virtual void pwrite_many(int fd, Write* writes, size_t count);

  // The names of the entries of directory `dir`, as core::directory_names()
  // answers them: the search for a file whose name differs from the one
  // asked for in letter case only.
  virtual core::Result<std::vector<std::string>> directory_names(const std::string& dir);

  // The plain system calls.
  static Env& posix();
};

// The Env in force for this process.
Env& env();

// Installs an Env for the life of the scope (tests); the previous one comes
// back when the scope ends. Not thread-safe: install before the work starts.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& e);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace xbase
