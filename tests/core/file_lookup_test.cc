/*
 * Checks names_ignoring_case, which returns the entries of a directory, files and directories
 * alike, whose names equal a given name when case is ignored. The fixture makes a directory for
 * each test process, holding names that differ only in case and one name with a byte outside
 * ASCII. A directory that is missing reports kNotFound. A directory that cannot be read reports
 * kIo, not absence.
 */
#include "core/file_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace core {
namespace {

namespace fs = std::filesystem;

class FileLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time apart. TearDown
    // removes the whole tree.
    dir_ = fs::temp_directory_path() / ("file_lookup_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "DANE");
    for (const char* f : {"ZAZIDOV.DBF", "zazidov.dbf", "ZAZIDOV.CDX", "\xA5LA.DBF"}) {
      std::ofstream(dir_ / f) << "x";
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The entries are sorted because a directory listing has no set order. On an error the test is
  // marked failed and an empty list is returned.
  std::vector<std::string> find(const std::string& name) {
    auto r = names_ignoring_case(dir_.string(), name);
    EXPECT_TRUE(r.is_ok()) << r.status().message();
    if (!r) return {};
    std::vector<std::string> v = r.value();
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::path dir_;
};

TEST_F(FileLookup, FindsEveryCaseOfTheName) {
  using V = std::vector<std::string>;
  EXPECT_EQ(find("Zazidov.Dbf"), (V{"ZAZIDOV.DBF", "zazidov.dbf"}));
  EXPECT_EQ(find("zazidov.cdx"), V{"ZAZIDOV.CDX"});
  EXPECT_EQ(find("dane"), V{"DANE"});  // directories too
  // A byte outside ASCII matches only itself, so only ASCII letters are folded.
  EXPECT_EQ(find("\xA5la.dbf"), V{"\xA5LA.DBF"});
  EXPECT_EQ(find("\x86LA.DBF"), V{});  // a Polish letter is not folded
  EXPECT_EQ(find("zazidov"), V{});
}

TEST_F(FileLookup, MissingDirectoryIsNotFound) {
  auto r = names_ignoring_case((dir_ / "NONE").string(), "X.DBF");
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.status().code(), Status::Code::kNotFound);
}

TEST_F(FileLookup, DirectoryThatCannotBeReadIsAnErrorNotAbsence) {
  // A name longer than the file system allows: the directory may well be
  // there, so saying "not found" would be a lie.
  auto r = names_ignoring_case((dir_ / std::string(300, 'D')).string(), "X.DBF");
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.status().code(), Status::Code::kIo) << r.status().message();
}

}  // namespace
}  // namespace core
