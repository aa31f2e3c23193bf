#include "xtarnvik/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
    if (old_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

// The pid of a process that has ended.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(TempFiles, DirectoryIsTheUsersOwnAndClosedToOthers) {
  TempDir tmp;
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
  EXPECT_NE(linked.status().message().find(own), std::string::npos) << linked.status().to_string();
}

TEST(TempFiles, FilesOfDeadProcessesOfThisStationGo) {
  TempDir tmp;
  const std::string dead = process_stem(dead_pid());
  std::string other_station = dead;
  other_station[1] = other_station[1] == '0' ? '1' : '0';
  struct Case {
    std::string name;
    bool goes;
  } cases[] = {
      {dead + "p.cdx", true},
      {dead + "p.cdx.jnl", true},
      {process_stem(::getpid()) + "p.cdx", false},   // this process
      {process_stem(::getppid()) + "p.cdx", false},  // a running one
      {other_station + "p.cdx", false},
      {"ZAZIDOV.DBF", false},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::fopen((tmp.path() + "/" + c.name).c_str(), "w");
    ASSERT_NE(f, nullptr) << c.name;
    std::fclose(f);
  }
  remove_dead_process_files(tmp.path());
  for (const Case& c : cases) EXPECT_NE(fs::exists(tmp.path() + "/" + c.name), c.goes) << c.name;
}

}  // namespace
}  // namespace xtarnvik
