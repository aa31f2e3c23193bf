// Files on disk are often upper-case names (ZAZIDOV.DBF) while the program
// and other stations ask for them in any case; on a case-sensitive file
// system the name is looked up among the entries of its directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace core {

// The names of the entries of directory `dir` ("" = the current one), in
// the order the directory lists them ("." and ".." left out).
// Status::not_found when the directory is not there; Status::io when it
// cannot be read.
Result<std::vector<std::string>> directory_names(const std::string& dir);

// Of `names`, those that equal `name` but for the case of ASCII letters
// (an exact match among them), in their order.
std::vector<std::string> names_ignoring_case(const std::vector<std::string>& names, std::string_view name);

// The names of the entries of directory `dir` ("" = the current one) that
// equal `name` but for the case of ASCII letters (an exact match among
// them), in the order the directory lists them; each may be a file, a
// directory or anything else. Errors as directory_names().
Result<std::vector<std::string>> names_ignoring_case(const std::string& dir, std::string_view name);

}  // namespace core
