// Files the user relies on (an export, a printout, a result or settings
// file), written whole beside their place and only then put there: a reader
// (another station, the next run) sees the old file or the new one, never a
// part, and a success is told only once the new file is on the disk.
//
// The new file is written under a temporary name in its directory:
// "." + a name part + "." + the process stem (core/process_files.h) + "."
// + six random characters + ".tmp"; those of the same name part that runs
// of this station left when they were killed are erased first. Its data is
// synced before it takes its name; where the office asks for synced commits
// (CommitOptions::synced) the directory is synced after that too, so that
// the new name also survives a power cut. Every call on the files goes
// through the Env (env.h), so a test can make any step fail.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "xbase/io/commit_options.h"

namespace xbase {

class NewFile {
 public:
  // Begins a new file in the directory `dir` (a host path, "" for the
  // current one), its temporary name made from `name_part`.
  static core::Result<NewFile> begin(const std::string& dir, std::string_view name_part);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // A file neither put in its place nor discarded is removed.
  ~NewFile();

  // Appends `data`.
  core::Status write(std::string_view data);
  // Puts the file in place of `name` (a name in its directory), replacing a
  // file of that name (a symbolic link there is replaced, never followed).
  // A failure before the rename leaves the old file; a failed sync of the
  // directory is told although the new file stands.
  core::Status replace(std::string_view name, const CommitOptions& commits);
  // Puts the file under `name` only while no file has that name: false
  // (nothing done, the file kept for another name) when it is taken. A
  // failure leaves no file under `name`.
  core::Result<bool> place(std::string_view name, const CommitOptions& commits);
  // Removes the file (nothing when it was put in place).
  void discard();

  const std::string& temp_path() const { return temp_; }

 private:
  NewFile(std::string dir, std::string temp, int fd) : dir_(std::move(dir)), temp_(std::move(temp)), fd_(fd) {}
  // Syncs and closes the file, once.
  core::Status finish_data();
  core::Status sync_directory(const CommitOptions& commits);
  core::Status fail(std::string_view what, int err) const;

  std::string dir_;   // ends with "/" (or is "")
  std::string temp_;  // the temporary file's path; "" once it is gone
  int fd_ = -1;
  off_t size_ = 0;
  bool data_done_ = false;
};

// Replaces the file `path` (a host path) by `content` through a NewFile.
core::Status replace_file(const std::string& path, std::string_view content,
                          const CommitOptions& commits);

}  // namespace xbase
