/*
 * Writes a file whole under a temporary name beside its target and only then gives it the target's
 * name. NewFile::begin sweeps temporaries that dead runs left and creates a new one exclusively;
 * write() appends at the running size_; replace() or place() first syncs and closes the data once
 * (finish_data), then names the file and syncs the directory when commits are synced. An empty
 * temp_ means nothing is left to remove, which discard() and the destructor rely on; replace_file
 * chains these steps for one content string.
 */
#include "xbase/io/replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/process_files.h"
#include "xbase/io/env.h"

namespace xbase {

namespace {

// Six characters that make a temporary name this process has not used.
std::string random_part() {
  // One generator for the process, seeded once; each of the six characters is drawn modulo the 36
  // letters and digits.
  static std::mt19937 gen{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, ' ');
  for (char& c : out) c = kChars[gen() % (sizeof kChars - 1)];
  return out;
}

}  // namespace

core::Result<NewFile> NewFile::begin(const std::string& dir, std::string_view name_part) {
  std::string d = dir;
  if (!d.empty() && d.back() != '/') d += '/';
  const std::string prefix = "." + std::string(name_part) + ".";
  // An empty dir is passed to the sweep as "."; the prefix limits it to this name part's
  // temporaries.
  core::remove_dead_process_files(d.empty() ? "." : d, prefix);
  const std::string stem = prefix + core::process_stem(::getpid()) + ".";
  // O_EXCL makes a taken name fail with EEXIST, which only costs another draw; any other error
  // ends begin at once, and 100 clashes end it too.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = d + stem + random_part() + ".tmp";
    const int fd = env().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return NewFile(d, std::move(temp), fd);
    if (errno != EEXIST) {
      return core::Status::system_error(d + std::string(name_part), errno);
    }
  }
  return core::Status::io(d + std::string(name_part) + ": no free temporary name");
}

// The moved-from object is left with an empty temp_ and fd -1, so its destructor removes nothing.
NewFile::NewFile(NewFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      temp_(std::exchange(other.temp_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      data_done_(other.data_done_) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    // The file this object held is closed and removed before it takes the other's.
    discard();
    dir_ = std::move(other.dir_);
    temp_ = std::exchange(other.temp_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    data_done_ = other.data_done_;
  }
  return *this;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (fd_ >= 0) env().close(fd_);
  fd_ = -1;
  // Clearing temp_ makes a second discard() a no-op.
  if (!temp_.empty()) env().unlink(temp_.c_str());
  temp_.clear();
}

core::Status NewFile::fail(std::string_view what, int err) const {
  return core::Status::system_error(temp_ + ": " + std::string(what), err);
}

core::Status NewFile::write(std::string_view data) {
  if (fd_ < 0 || data_done_) return core::Status::invalid(temp_ + ": the file is closed");
  size_t done = 0;
  while (done < data.size()) {
    // pwrite at size_ + done keeps the place without the descriptor's offset: 10 bytes written 4
    // then 6 go to size_ and size_ + 4.
    const ssize_t n = env().pwrite(fd_, data.data() + done, data.size() - done, size_ + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is told as ENOSPC rather than tried forever.
    if (n <= 0) return fail("write", n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  size_ += off_t(done);
  return core::Status::ok();
}

core::Status NewFile::finish_data() {
  if (data_done_) return core::Status::ok();
  if (fd_ < 0) return core::Status::invalid("no new file");
  if (env().sync(fd_, false) != 0) return fail("fsync", errno);
  // fd_ is -1 before the close, so a failed close is not tried again by discard(), which still
  // unlinks the temporary.
  const int fd = std::exchange(fd_, -1);
  if (env().close(fd) != 0) return fail("close", errno);
  data_done_ = true;
  return core::Status::ok();
}

core::Status NewFile::sync_directory(const CommitOptions& commits) {
  if (!commits.synced) return core::Status::ok();
  // dir_ ends in '/': "data/" becomes "data", "/" stays "/", "" becomes ".".
  const std::string dir = dir_.empty() ? std::string(".") : dir_.size() > 1 ? dir_.substr(0, dir_.size() - 1) : dir_;
  const int fd = env().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return core::Status::system_error(dir, errno);
  const bool synced = env().sync(fd, false) == 0;
  // errno is kept before close(), which may change it.
  const int err = errno;
  env().close(fd);
  if (!synced) return core::Status::system_error(dir + ": fsync", err);
  return core::Status::ok();
}

core::Status NewFile::replace(std::string_view name, const CommitOptions& commits) {
  if (core::Status st = finish_data(); !st) return st;
  const std::string target = dir_ + std::string(name);
  if (env().rename(temp_.c_str(), target.c_str()) != 0) {
    return core::Status::system_error(target + ": rename", errno);
  }
  // The temporary name now is the target's, so discard() must not unlink it.
  temp_.clear();
  return sync_directory(commits);
}

core::Result<bool> NewFile::place(std::string_view name, const CommitOptions& commits) {
  if (core::Status st = finish_data(); !st) return st;
  const std::string target = dir_ + std::string(name);
  // link() refuses an existing target with EEXIST; once linked, the temporary name is dropped,
  // leaving one name.
  if (::link(temp_.c_str(), target.c_str()) == 0) {
    env().unlink(temp_.c_str());
    temp_.clear();
  } else if (errno == EEXIST) {
    // temp_ is kept, so the caller may place the file under another name.
    return false;
  } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    // A file system without hard links: a rename that refuses to replace.
    temp_.clear();
  } else if (errno == EEXIST) {
    return false;
  } else {
    return core::Status::system_error(target, errno);
  }
  if (core::Status st = sync_directory(commits); !st) {
    // Not told as written: the name goes again.
    env().unlink(target.c_str());
    return st;
  }
  return true;
}

core::Status replace_file(const std::string& path, std::string_view content,
                          const CommitOptions& commits) {
  const size_t slash = path.rfind('/');
  // "a/b.txt" gives dir "a/" and name "b.txt"; a path without a slash gives dir "".
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto file = NewFile::begin(dir, name);
  if (!file) return file.status();
  if (core::Status st = file->write(content); !st) return st;
  return file->replace(name, commits);
}

}  // namespace xbase
