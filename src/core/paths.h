// Paths of this host's file system ('/' separates directories): the few
// helpers every program here needs to build them, and the absolute forms
// that are handed to other programs, which may run in another directory.
#pragma once

#include <string>
#include <string_view>

namespace core {

// `dir` with a '/' at its end: "" gives "/".
std::string with_slash(std::string dir);

// The directory part of `path` (what comes before its last '/'): "/" for a
// name at the root, "." for a name without a directory.
std::string directory_of(std::string_view path);

// `path` taken from the current directory when it is relative ("." and
// empty components dropped, ".." kept: only the file system knows where it
// leads); an absolute path comes back as it is. Should the current
// directory be unknown (removed under us), `path` comes back unchanged.
std::string absolute_path(std::string_view path);

// The absolute path of the running program, "" when the system does not
// tell it; and the directory it lies in ("" as well then).
std::string program_path();
std::string program_directory();

// The directory that drive `letter` of the office's Windows paths stands
// for, so that "C:\TARN_VIK" names the same place for every program of the
// system: the environment variable ZAZIDOV_DRIVE_X (X the letter in upper
// case) when set and not empty, else the user's home directory ($HOME),
// else "/".
std::string drive_directory(char letter);

// The user's directory for the state programs keep between runs (logs):
// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state,
// else "" (nowhere known). Without a '/' at its end.
std::string user_state_directory();

// The directory for temporary files: $TMPDIR when set and not empty, else
// /tmp; always absolute, without a '/' at its end (but "/" itself).
std::string temp_directory();

}  // namespace core
