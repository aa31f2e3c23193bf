/*
 * Finds or makes this user's temporary directory under the system temporary directory, and returns
 * its path with a trailing slash only after checking who owns it and who may use it.
 */
#include "xtarnvik/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/paths.h"
#include "xtarnvik/reasons.h"

namespace xtarnvik {

core::Result<std::string> temp_files_dir() {
  const std::string dir =
      core::with_slash(core::temp_directory()) + "zazidov-" + std::to_string(::geteuid());
  // An existing directory is not an error here; the lstat checks below decide whether it may be
  // used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    const int e = errno;
    return core::Status::io("nie mox`na utworzyc` katalogu pliko`w tymczasowych " + dir + ": " + system_error(e));
  }
  struct stat st;
  // lstat rather than stat, so a symbolic link at this path is seen as a link and fails S_ISDIR
  // below.
  if (::lstat(dir.c_str(), &st) != 0) {
    const int e = errno;
    return core::Status::io("brak katalogu pliko`w tymczasowych " + dir + ": " + system_error(e));
  }
  // Mode 0755 gives 0755 & 077 = 055 and is refused; only 0700-style modes pass.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return core::Status::invalid("katalog pliko`w tymczasowych " + dir +
                                 " nie nalex`y wyl`a`cznie do tego ux`ytkownika");
  }
  return dir + "/";
}

}  // namespace xtarnvik
