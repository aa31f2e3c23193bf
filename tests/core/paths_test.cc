/*
 * Checks the path helpers. with_slash and directory_of are pure text operations. absolute_path and
 * temp_directory resolve against the current directory, so those tests run inside a fixture
 * directory. program_path is compared with /proc/self/exe. drive_directory and
 * user_state_directory are read from environment variables, which each test sets and then
 * restores.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace core {
namespace {

namespace fs = std::filesystem;

TEST(Paths, WithSlashEndsADirectoryWithOneSlash) {
  const struct {
    const char* dir;
    const char* with;
  } cases[] = {{"a", "a/"}, {"a/", "a/"}, {"/", "/"}, {"", "/"}, {"/x/y", "/x/y/"}};
  for (const auto& c : cases) EXPECT_EQ(with_slash(c.dir), c.with) << c.dir;
}

TEST(Paths, DirectoryOfIsWhatComesBeforeTheLastSlash) {
  const struct {
    const char* path;
    const char* dir;
  } cases[] = {{"/usr/bin/kervil", "/usr/bin"}, {"/kervil", "/"}, {"kervil", "."},
               {"a/b", "a"}, {"a/b/", "a/b"}, {"", "."}};
  for (const auto& c : cases) EXPECT_EQ(directory_of(c.path), c.dir) << c.path;
}

// Runs in a directory of its own, and comes back.
class InDirectory : public ::testing::Test {
 protected:
  // The current directory is saved so that TearDown can return to it before removing dir_. The
  // path is made canonical because the temporary directory may be reached through a link, and the
  // expected strings must match the resolved current directory.
  void SetUp() override {
    back_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("zz_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    dir_ = fs::canonical(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(back_);
    fs::remove_all(dir_);
  }
  fs::path back_, dir_;
};

TEST_F(InDirectory, ARelativePathIsTakenFromTheCurrentDirectory) {
  const std::string here = dir_.string();
  const struct {
    const char* path;
    std::string absolute;
  } cases[] = {
      {"demo-office", here + "/demo-office"},
      {"./demo-office/", here + "/demo-office/"},
      {"a//b/./c", here + "/a/b/c"},
      {"../x", here + "/../x"},  // where ".." leads is the file system's
      {".", here},
      {"", here},
      {"/srv/office", "/srv/office"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_path(c.path), c.absolute) << c.path;
}

// The temporary directory with $TMPDIR set to `value` (unset: nullopt).
std::string temp_directory_with(std::optional<std::string> value) {
  const char* old = std::getenv("TMPDIR");
  // The old value is copied into a string because setenv may make the pointer from getenv stale.
  // The variable is put back, or unset, after the call.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  if (value) ::setenv("TMPDIR", value->c_str(), 1);
  else ::unsetenv("TMPDIR");
  std::string dir = temp_directory();
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
  else ::unsetenv("TMPDIR");
  return dir;
}

TEST_F(InDirectory, TheTemporaryDirectoryIsAbsolute) {
  // Unset or empty TMPDIR falls back to /tmp. A trailing slash is dropped, and a relative value is
  // taken from the current directory.
  EXPECT_EQ(temp_directory_with(std::nullopt), "/tmp");
  EXPECT_EQ(temp_directory_with(""), "/tmp");
  EXPECT_EQ(temp_directory_with("/var/tmp/"), "/var/tmp");
  EXPECT_EQ(temp_directory_with("scratch"), dir_.string() + "/scratch");
}

TEST(Paths, TheProgramIsFoundWhereItRuns) {
  const std::string program = program_path();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.front(), '/');
  EXPECT_TRUE(fs::equivalent(program, "/proc/self/exe"));
  // Joining program_directory and the file name must give back program_path exactly, so the
  // directory has no trailing slash.
  EXPECT_EQ(program_directory() + "/" + fs::path(program).filename().string(), program);
}

// The drive's own variable, else the home directory, else the root.
TEST(Paths, DirectoryOfADriveLetter) {
  const char* home = std::getenv("HOME");
  // HOME is copied before the loop overwrites it, so that it can be restored afterwards.
  const std::string saved_home = home ? home : "";
  struct Case {
    const char* drive_d;  // ZAZIDOV_DRIVE_D, nullptr unset
    const char* home;     // HOME, nullptr unset
    const char* want;
  } cases[] = {
      {"/srv/d", "/home/u", "/srv/d"},
      {"", "/home/u", "/home/u"},
      {nullptr, "/home/u", "/home/u"},
      {nullptr, nullptr, "/"},
  };
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("ZAZIDOV_DRIVE_D", c.drive_d);
    set("HOME", c.home);
    EXPECT_EQ(drive_directory('d'), c.want);
    // The drive letter is looked up the same way in either case.
    EXPECT_EQ(drive_directory('D'), c.want);
  }
  ::unsetenv("ZAZIDOV_DRIVE_D");
  if (home) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// $XDG_STATE_HOME when absolute (the base directory rule ignores a relative
// one), else below the home directory, else nowhere.
TEST(Paths, TheUsersStateDirectory) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"XDG_STATE_HOME", std::nullopt}, {"HOME", std::nullopt}};
  for (Saved& s : saved) {
    // Both variables are copied before the cases change them, then restored in the loop at the
    // end.
    if (const char* v = std::getenv(s.name)) s.value = v;
  }
  struct Case {
    const char* state;  // XDG_STATE_HOME, nullptr unset
    const char* home;   // HOME, nullptr unset
    const char* want;
  } cases[] = {
      {"/srv/state/", "/home/u", "/srv/state"},
      {"", "/home/u", "/home/u/.local/state"},
      {"state", "/home/u/", "/home/u/.local/state"},
      {nullptr, "/home/u", "/home/u/.local/state"},
      {nullptr, "u", ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] : {std::pair{"XDG_STATE_HOME", c.state}, std::pair{"HOME", c.home}}) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    EXPECT_EQ(user_state_directory(), c.want) << (c.state ? c.state : "-") << " " << (c.home ? c.home : "-");
  }
  for (const Saved& s : saved) {
    if (s.value) {
      ::setenv(s.name, s.value->c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

}  // namespace
}  // namespace core
