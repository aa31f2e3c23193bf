#include "core/process_files.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/hex.h"

namespace core {

namespace {

// "Z" and four hex digits of a hash of the host name: stations that share a
// folder never make the same names.
const std::string& station_prefix() {
  static const std::string prefix = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    uint32_t h = 2166136261u;
    for (const char* p = host; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    char buf[8];
    std::snprintf(buf, sizeof buf, "Z%04X", static_cast<unsigned>(h & 0xFFFF));
    return std::string(buf);
  }();
  return prefix;
}

// process_stem writes upper-case digits: a name with lower-case ones is
// none of ours.
int hex_value(char c) { return c >= 'a' && c <= 'f' ? -1 : hex_digit(c); }

// The process a file name of this station names, or 0.
pid_t pid_of(std::string_view name) {
  const std::string& prefix = station_prefix();
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  uint64_t pid = 0;
  size_t digits = 0;
  while (digits < name.size() && hex_value(name[digits]) >= 0) {
    pid = pid * 16 + static_cast<uint64_t>(hex_value(name[digits]));
    if (++digits > 8) return 0;
  }
  if (digits == 0 || pid > 0x7FFFFFFF) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string process_stem(pid_t pid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(pid));
  return station_prefix() + buf;
}

void remove_dead_process_files(const std::string& dir, std::string_view prefix) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    const pid_t pid = pid_of(name.substr(prefix.size()));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // running, or not ours to tell
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace core
