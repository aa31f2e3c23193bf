/*
 * Turns paths written with drive letters and backslashes into host paths, and finds existing files
 * despite differences in letter case. `host_path` maps a drive letter through
 * `core::drive_directory` and normalises separators. `find_existing` builds on it, walking the
 * path and swapping each missing component for a case-insensitive match. `ISDIR` and `MAKEDIR` act
 * on the path `find_existing` returns. `clean_name` percent-escapes characters that cannot stand
 * in a host file name, and `shown_path` shortens a path for display.
 */
#include "xmerlo/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/file_lookup.h"
#include "core/hex.h"
#include "core/paths.h"

namespace xmerlo {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& p) {
  struct stat st;
  // `lstat` is used, so a symbolic link counts as existing even when its target does not.
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case; "" when none.
std::string match_in_dir(const std::string& dir, std::string_view name) {
  auto found = core::names_ignoring_case(dir, name);
  return found && !found->empty() ? found->front() : std::string();
}

}  // namespace

std::string host_path(std::string_view path) {
  // The separators as '/', doubled ones collapsed.
  auto convert = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (is_separator(c)) {
        // A run of separators collapses to one '/'. For example, "a\\\\b" becomes "a/b".
        if (!out.empty() && out.back() == '/') continue;
        out += '/';
      } else {
        out += c;
      }
    }
    return out;
  };
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!drive) return convert(path);
  std::string base = core::drive_directory(path[0]);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string rest = convert(path.substr(2));
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  if (rest.empty()) return base;
  return base == "/" ? "/" + rest : base + "/" + rest;
}

std::string shown_path(std::string_view path_text, size_t width) {
  std::string shown = host_path(path_text);
  // A trailing separator the caller wrote is kept in the display, marking a directory.
  if (!path_text.empty() && is_separator(path_text.back()) && shown.back() != '/') shown += '/';
  // For example, with width 10 and a 15-character path, the result is "..." plus the last 7
  // characters. Widths of 3 or less are never shortened.
  if (shown.size() > width && width > 3) shown = "..." + shown.substr(shown.size() - (width - 3));
  return shown;
}

std::string clean_name(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  name = name.substr(0, end);
  // Trailing spaces are dropped first; a name with nothing left becomes "%20".
  if (name.empty()) return "%20";
  bool only_dots = true;
  for (char c : name)
    if (c != '.') only_dots = false;
  std::string out;
  for (char ch : name) {
    const unsigned char c = (unsigned char)ch;
    // Dots are escaped only in names made solely of dots, so "." and ".." can never be produced.
    // The escape is '%' plus the byte in hex; a space becomes "%20", for example.
    const bool unsafe = c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == ' ' ||
                        c == '%' || (only_dots && c == '.');
    if (unsafe) {
      out += '%';
      out += core::hex_encode(std::string_view(&ch, 1));
    } else {
      out += ch;
    }
  }
  return out;
}

std::string find_existing(std::string_view path_text) {
  const std::string host = host_path(path_text);
  if (host.empty() || exists(host)) return host;
  // Walk the components, correcting the case of each one that is missing.
  std::string out;
  size_t i = 0;
  if (host[0] == '/') {
    out = "/";
    i = 1;
  }
  bool walking = true;  // false once a component exists in no case
  while (i <= host.size()) {
    size_t j = host.find('/', i);
    if (j == std::string::npos) j = host.size();
    std::string comp = host.substr(i, j - i);
    if (!comp.empty()) {
      std::string candidate = out + comp;
      // "." and ".." are kept as typed. Once a component matches in no case, `walking` stops, and
      // the rest of the path is copied as given.
      if (walking && !exists(candidate) && comp != "." && comp != "..") {
        const std::string dir = out.empty() ? "." : out;
        const std::string m = match_in_dir(dir, comp);
        if (!m.empty()) {
          candidate = out + m;
        } else {
          walking = false;
        }
      }
      out = candidate;
      if (j < host.size()) out += '/';
    } else if (j < host.size() && !out.empty() && out.back() != '/') {
      out += '/';
    }
    i = j + 1;
  }
  return out;
}

bool ISDIR(std::string_view path) {
  struct stat st;
  const std::string p = find_existing(path);
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MAKEDIR(std::string_view path) {
  std::string p = find_existing(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // A directory that already exists counts as success; a file of that name does not.
  return errno == EEXIST && ISDIR(path);
}

}  // namespace xmerlo
