#include "core/file_lookup.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "core/ascii.h"

namespace core {

Result<std::vector<std::string>> names_ignoring_case(const std::string& dir, std::string_view name) {
  const std::string path = dir.empty() ? std::string(".") : dir;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) {
    // Only a directory that is not there is "not found"; one that cannot be
    // read (no permission, a lost share) is an error of its own.
    if (errno == ENOENT || errno == ENOTDIR) return Status::not_found("directory " + path + " not found");
    return Status::io("directory " + path + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (ascii_iequal(e->d_name, name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

}  // namespace core
