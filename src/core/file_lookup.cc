#include "core/file_lookup.h"

#include <dirent.h>

#include "core/ascii.h"

namespace core {

Result<std::vector<std::string>> names_ignoring_case(const std::string& dir, std::string_view name) {
  const std::string path = dir.empty() ? std::string(".") : dir;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Status::not_found("directory " + path + " not found");
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (ascii_iequal(e->d_name, name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

}  // namespace core
