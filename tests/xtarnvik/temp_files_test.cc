/*
 * Checks that temp_files_dir makes a per-user directory, named after the effective uid, under the
 * directory TMPDIR names, with mode 0700. It also checks that a second call finds that directory
 * again, and that the directory is refused once it is open to others or is a symlink.
 */
#include "xtarnvik/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vt_support.h"

namespace xtarnvik {
namespace {

namespace fs = std::filesystem;

// TMPDIR names `dir` while it lives.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    // An earlier TMPDIR that was empty is treated as unset.
    if (old_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(TempFiles, DirectoryIsTheUsersOwnAndClosedToOthers) {
  TempDir tmp;
  // Declared after tmp, so it is destroyed first and TMPDIR is restored before the directory is
  // removed.
  ScopedTmpdir use(tmp.path());
  const std::string own = tmp.path() + "/zazidov-" + std::to_string(::geteuid());
  auto dir = temp_files_dir();
  ASSERT_TRUE(dir.is_ok()) << dir.status().to_string();
  EXPECT_EQ(dir.value(), own + "/");
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(temp_files_dir().is_ok());  // found the next time

  // Open to others, or a link to somewhere else: refused.
  ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
  EXPECT_FALSE(temp_files_dir().is_ok());
  fs::remove_all(own);
  fs::create_directory(tmp.path() + "/elsewhere");
  ASSERT_EQ(::chmod((tmp.path() + "/elsewhere").c_str(), 0700), 0);
  fs::create_directory_symlink(tmp.path() + "/elsewhere", own);
  auto linked = temp_files_dir();
  ASSERT_FALSE(linked.is_ok());
  // The refusal message names the rejected path.
  EXPECT_NE(linked.status().message().find(own), std::string::npos) << linked.status().to_string();
}

}  // namespace
}  // namespace xtarnvik
