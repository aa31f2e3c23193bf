// Small file helpers shared by the generator's writers.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "xbase/io/commit_options.h"

namespace generator {

bool IsDirectory(const std::string& path);  // "" means the current directory
bool PathExists(const std::string& path);   // anything, links not followed
// Makes `path` and the directories above it that are missing, `mode` for
// each one made; true when `path` is a directory afterwards.
bool MakeDirectories(const std::string& path, mode_t mode);
// Whether `path` names the root of the file system, through links too.
bool IsFileSystemRoot(const std::string& path);
// Whole writes and reads on a descriptor, retried after interruptions.
bool WriteAll(int fd, std::string_view data);
bool ReadAll(int fd, std::string& out);

// How the files of a run are made durable (xbase/io/replace_file.h): their
// directories are synced too, as kervil cannot know whether the office asks
// for synced commits, and a run writes only a few files.
inline const xbase::CommitOptions kDurable = [] {
  xbase::CommitOptions c;
  c.synced = true;
  return c;
}();

}  // namespace generator
