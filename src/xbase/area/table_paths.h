// The files beside a table: its name split into directory, stem and
// extension, the index and memo files found (in any letter case) or named
// beside it.
#ifndef XBASE_TABLE_PATHS_H_
#define XBASE_TABLE_PATHS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace xbase {
namespace table_paths {

struct PathParts {
  std::string dir;   // "" or ending in '/'
  std::string stem;  // file name without extension
  std::string ext;   // with its dot, "" when none
};

PathParts split_path(const std::string& path);

// The files of one table (its directory and stem with an extension each),
// found in any letter case. A name is tried as this system writes it first
// (the extension in the case of the table's, then the whole name in upper
// case), so that opening a table reads nothing of its directory, however
// many entries the directory holds; only a name found neither way makes
// the directory be read, once for every file asked of one TableFiles.
class TableFiles {
 public:
  explicit TableFiles(PathParts table) : table_(std::move(table)) {}
  explicit TableFiles(const std::string& table_path) : table_(split_path(table_path)) {}
  // The table's own file: its path as given, or with `default_ext` when it
  // has no extension, found as find() finds a file.
  core::Result<std::string> table(std::string_view default_ext = ".dbf") {
    return find(table_.ext.empty() ? default_ext : std::string_view(table_.ext));
  }
  // The path of the regular file named the stem and `ext` in any letter
  // case (the first the directory lists when several differ in case only);
  // Status::not_found when there is none, the directory's error when it
  // cannot be read.
  core::Result<std::string> find(std::string_view ext);

 private:
  PathParts table_;
  // The directory's entries whose names begin with the stem in any case,
  // once read.
  std::optional<core::Result<std::vector<std::string>>> listed_;
};

// The sibling file of a table with another extension, found
// case-insensitively; "" when there is none.
std::string find_sibling(const PathParts& table, std::string_view ext);
// The extension to give a new sibling file: upper case beside an upper
// case table name.
std::string new_sibling(const PathParts& table, std::string_view ext);
core::Status erase_file(const std::string& path);

}  // namespace table_paths
}  // namespace xbase

#endif  // XBASE_TABLE_PATHS_H_
