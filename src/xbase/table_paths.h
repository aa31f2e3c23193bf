// The files beside a table: its name split into directory, stem and
// extension, the index and memo files found (in any letter case) or named
// beside it.
#ifndef XBASE_TABLE_PATHS_H_
#define XBASE_TABLE_PATHS_H_

#include <string>
#include <string_view>

#include "core/status.h"

namespace xbase {
namespace table_paths {

struct PathParts {
  std::string dir;   // "" or ending in '/'
  std::string stem;  // file name without extension
  std::string ext;   // with its dot, "" when none
};

PathParts split_path(const std::string& path);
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
