// Small file helpers shared by the generator's writers.
#pragma once

#include <string>
#include <string_view>

namespace generator {

bool IsDirectory(const std::string& path);  // "" means the current directory
bool PathExists(const std::string& path);   // anything, links not followed
// Whether `path` names the root of the file system, through links too.
bool IsFileSystemRoot(const std::string& path);
// Whole writes and reads on a descriptor, retried after interruptions.
bool WriteAll(int fd, std::string_view data);
bool ReadAll(int fd, std::string& out);

// Temporary files of a run: ".kervil-" + process id + "-" + host + "-" and
// six random characters, created exclusively in `dir` (a directory ending
// with "/", or "" for the current one). Answers the descriptor and fills
// `path`, or -1.
int MakeTempFile(const std::string& dir, std::string& path);
// Removes the temporary files in `dir` that runs of this host left behind
// when they were killed: those whose process no longer exists.
void RemoveStaleTempFiles(const std::string& dir);
// Writes `data` as the whole file `path` through a temporary file beside it
// and a rename: a reader sees the old file or the new one, and a symbolic
// link of that name is replaced, never followed.
bool ReplaceFile(const std::string& path, std::string_view data);

}  // namespace generator
