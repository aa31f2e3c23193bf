// Path texts of the program and the files behind them.
//
// The program writes paths as the office's Windows stations do
// ("C:\TARN_VIK\DANE\FIRMA\"). On this system:
//   * '\' is the directory separator ('/' is one too);
//   * a drive prefix "X:" stands for the directory named by the environment
//     variable ZAZIDOV_DRIVE_X (X the upper-case letter), by default the
//     user's home directory ($HOME); "C:\TARN_VIK" becomes
//     "$ZAZIDOV_DRIVE_C/TARN_VIK";
//   * a name that comes from data (an enterprise code, a short name) passes
//     `clean_name` before it becomes part of a path, so that it can never
//     name another directory;
//   * files on disk are often upper-case names (ZAZIDOV.DBF): `find_existing`
//     finds an existing file or directory whatever the case of the name
//     asked for.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace xmerlo {

// The host path of a path text: separators and drive mapped as above.
// Relative paths stay relative (to the current directory).
std::string host_path(std::string_view path);

// A path text as messages show it: in the host's form (what host_path
// gives, a trailing separator kept as "/"), and when longer than `width`
// characters "..." followed by its last `width` - 3, so that the file's
// name stays whole.
std::string shown_path(std::string_view path_text, size_t width = 70);

// A name from data made safe as one path component: blanks at its end (a
// fixed-width field's padding) are dropped; every byte that could change the
// path's meaning (the separators '\' '/' ':', control bytes, blanks, '%',
// and '.' when the name would be only dots) is written as "%XX" (two
// upper-case hex digits). Distinct names stay distinct; an empty name gives
// "%20".
std::string clean_name(std::string_view name);

// The host path of an existing file or directory, each component matched
// case-insensitively (ASCII letters) when the exact name does not exist.
// Components that exist in no case are kept as asked, so the result also
// serves to create a new file.
std::string find_existing(std::string_view path_text);

// ISDIR: true when the path names an existing directory.
bool ISDIR(std::string_view path);
// MAKEDIR: creates the directory (one level; its parent must exist). True
// when it was made or already was a directory.
bool MAKEDIR(std::string_view path);

}  // namespace xmerlo
