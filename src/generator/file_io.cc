#include "generator/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace generator {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFileSystemRoot(const std::string& path) {
  if (!path.empty() && path.find_first_not_of('/') == std::string::npos) return true;
  struct stat st, root;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && ::stat("/", &root) == 0 &&
         st.st_dev == root.st_dev && st.st_ino == root.st_ino;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

bool ReadAll(int fd, std::string& out) {
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

namespace {

constexpr std::string_view kTempStart = ".kervil-";

// The host's name as it goes into a file name.
const std::string& host_part() {
  static const std::string host = [] {
    char buf[256] = {};
    std::string h = ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string("host");
    for (char& c : h) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!plain) c = '_';
    }
    return h;
  }();
  return host;
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int MakeTempFile(const std::string& dir, std::string& path) {
  std::string pattern = dir + std::string(kTempStart) + std::to_string(::getpid()) + "-" +
                        host_part() + "-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // The mode a new file of the program gets, not the temporary file's 0600.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  ::fchmod(fd, 0644 & ~mask);
  path = pattern;
  return fd;
}

void RemoveStaleTempFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.substr(0, kTempStart.size()) != kTempStart) continue;
    std::string_view rest = name.substr(kTempStart.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
    const std::string_view pid_text = rest.substr(0, dash);
    if (pid_text.find_first_not_of("0123456789") != std::string_view::npos) continue;
    rest.remove_prefix(dash + 1);
    // The host's name, then "-" and the six characters of the pattern.
    if (rest.size() != host_part().size() + 7 || rest.substr(0, host_part().size()) != host_part() ||
        rest[host_part().size()] != '-') {
      continue;
    }
    const pid_t pid = pid_t(std::atol(std::string(pid_text).c_str()));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to tell
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

bool ReplaceFile(const std::string& path, std::string_view data) {
  std::string temp;
  const int fd = MakeTempFile(dir_of(path), temp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace generator
