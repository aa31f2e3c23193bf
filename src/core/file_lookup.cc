#include "core/file_lookup.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "core/ascii.h"

namespace core {

Result<std::vector<std::string>> directory_names(const std::string& dir) {
  const std::string path = dir.empty() ? std::string(".") : dir;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) {
    // Only a directory that is not there is "not found"; one that cannot be
    // read (no permission, a lost share) is an error of its own.
    if (errno == ENOENT || errno == ENOTDIR) return Status::not_found("directory " + path + " not found");
    return Status::system_error("directory " + path, errno);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    errno = 0;
  }
  const int failed = errno;
  ::closedir(d);
  // A listing cut short would say a file is missing that is there.
  if (failed != 0) return Status::system_error("directory " + path, failed);
  return names;
}

std::vector<std::string> names_ignoring_case(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (ascii_iequal(n, name)) out.push_back(n);
  }
  return out;
}

Result<std::vector<std::string>> names_ignoring_case(const std::string& dir, std::string_view name) {
  auto names = directory_names(dir);
  if (!names) return names.status();
  return names_ignoring_case(names.value(), name);
}

}  // namespace core
