#include "xtarnvik/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace xtarnvik {

core::Result<std::string> temp_files_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  dir += "zazidov-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return core::Status::io("nie mox`na utworzyc` katalogu pliko`w tymczasowych " + dir +
                            " (kod bl`e`du " + std::to_string(errno) + ")");
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    return core::Status::io("brak katalogu pliko`w tymczasowych " + dir + " (kod bl`e`du " +
                            std::to_string(errno) + ")");
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return core::Status::invalid("katalog pliko`w tymczasowych " + dir +
                                 " nie nalex`y wyl`a`cznie do tego ux`ytkownika");
  }
  return dir + "/";
}

}  // namespace xtarnvik
