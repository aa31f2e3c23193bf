/*
 * Builds and normalizes slash-separated paths and finds the program's own location and the
 * per-user directories from the environment. absolute_path relies on the current-directory helper,
 * and temp_directory relies on absolute_path, so a relative TMPDIR still yields an absolute
 * result.
 */
#include "core/paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/ascii.h"

namespace core {

std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string directory_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A name directly under the root, such as "/x", gets "/" rather than an empty directory.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

namespace {

std::string current_directory() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    // Any failure other than a too-small buffer gives "", which absolute_path treats as an unknown
    // current directory.
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string absolute_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string out = current_directory();
  if (out.empty() || out.front() != '/') return std::string(path);
  // The trailing slash is removed so that each component can be appended as "/part"; when the
  // current directory is the root, out becomes empty here.
  if (out.back() == '/') out.pop_back();
  // Component by component: "x/./y" and "x//y" name "x/y".
  size_t i = 0;
  // Running until i equals the size handles the last component; with current directory "/home/u",
  // the path "a/./b/" becomes "/home/u/a/b/".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = j + 1;
  }
  // A directory written with its slash keeps it (the root is "/" alone).
  if (out.empty() || (!path.empty() && path.back() == '/')) out += '/';
  return out;
}

std::string program_path() {
  std::vector<char> buf(PATH_MAX);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink does not terminate its output, and a result that fills the whole buffer may have been
  // cut short, so both cases count as unknown.
  if (n <= 0 || size_t(n) >= buf.size()) return std::string();
  return std::string(buf.data(), size_t(n));
}

std::string program_directory() {
  const std::string program = program_path();
  return program.empty() ? std::string() : directory_of(program);
}

std::string drive_directory(char letter) {
  const std::string var = std::string("ZAZIDOV_DRIVE_") + ascii_upper(letter);
  if (const char* v = std::getenv(var.c_str()); v != nullptr && *v != '\0') return v;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return "/";
}

std::string user_state_directory() {
  std::string dir;
  if (const char* v = std::getenv("XDG_STATE_HOME"); v != nullptr && *v == '/') {
    dir = v;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    dir = with_slash(home) + ".local/state";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string temp_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = absolute_path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace core
