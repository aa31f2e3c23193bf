// A table's files are found by name when they are named as this system
// names them, so that an open costs nothing per entry of a data directory
// that holds a folder per enterprise; names in any other letter case are
// found by one listing of the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "dbf_test_util.h"
#include "xbase/area/work_area.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

class ListingEnv : public testing_support::FaultEnv {
 public:
  int listings = 0;
  core::Result<std::vector<std::string>> directory_names(const std::string& dir) override {
    ++listings;
    return FaultEnv::directory_names(dir);
  }
};

struct NamesCase {
  const char* dbf;
  const char* cdx;
  const char* fpt;
  const char* asked;  // the path the table is opened by
  int listings;       // of the directory, by the open
};

class TableFiles : public ::testing::TestWithParam<NamesCase> {};

TEST_P(TableFiles, AreFoundWithTheDirectoryListedOnlyForANameOfAnotherCase) {
  const NamesCase& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(testing::make_keyed_table(dir.file("ZAZIDOV.DBF"), 3));
  fs::rename(dir.file("ZAZIDOV.DBF"), dir.file(c.dbf));
  fs::rename(dir.file("ZAZIDOV.CDX"), dir.file(c.cdx));
  fs::rename(dir.file("ZAZIDOV.FPT"), dir.file(c.fpt));
  // Names the search must pass over: another table whose name begins the
  // same, and a directory named as the index in another case.
  testing::make_keyed_table(dir.file("ZAZIDOV2.DBF"), 1).ignore_error();
  fs::create_directory(dir.file("zAzIdOv.cDx"));

  ListingEnv env;
  ScopedEnv use(env);
  auto wa = WorkArea::open(dir.file(c.asked));
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();  // the memo file was found too
  EXPECT_EQ(env.listings, c.listings);
  EXPECT_EQ(fs::path(wa.value()->path()).filename(), c.dbf);
  ASSERT_TRUE(wa.value()->set_order("K"));  // the index of the table, not another's
  auto found = wa.value()->seek(Value(std::string("R3")));
  ASSERT_TRUE(found.is_ok());
  EXPECT_TRUE(found.value());
  ASSERT_TRUE(wa.value()->close());
}

INSTANTIATE_TEST_SUITE_P(
    Names, TableFiles,
    ::testing::Values(
        // As this system writes them, asked in any case or without extension.
        NamesCase{"ZAZIDOV.DBF", "ZAZIDOV.CDX", "ZAZIDOV.FPT", "ZAZIDOV.DBF", 0},
        NamesCase{"ZAZIDOV.DBF", "ZAZIDOV.CDX", "ZAZIDOV.FPT", "zazidov.dbf", 0},
        NamesCase{"ZAZIDOV.DBF", "ZAZIDOV.CDX", "ZAZIDOV.FPT", "ZAZIDOV", 0},
        // A table created with a lower-case extension has its files so.
        NamesCase{"ZAZIDOV.dbf", "ZAZIDOV.cdx", "ZAZIDOV.fpt", "ZAZIDOV.dbf", 0},
        // Another station's names: one listing finds every file.
        NamesCase{"Zazidov.dbf", "ZAZIDOV.cdx", "zazidov.FPT", "ZAZIDOV.DBF", 1},
        NamesCase{"ZAZIDOV.DBF", "zazidov.cdx", "Zazidov.Fpt", "ZAZIDOV.DBF", 1}));

TEST(TableFilesCreate, ReplacesTheTableOfAnotherCaseWithOneListing) {
  ScratchDir dir;
  ASSERT_TRUE(testing::make_keyed_table(dir.file("ZAZIDOV.DBF"), 3));
  fs::rename(dir.file("ZAZIDOV.DBF"), dir.file("zazidov.dbf"));
  fs::rename(dir.file("ZAZIDOV.CDX"), dir.file("Zazidov.cdx"));
  fs::rename(dir.file("ZAZIDOV.FPT"), dir.file("zazidov.fpt"));
  fs::remove(journal_path_for(dir.file("ZAZIDOV.CDX")));

  ListingEnv env;
  ScopedEnv use(env);
  ASSERT_TRUE(create_table(dir.file("ZAZIDOV.DBF"), {{"K", 'C', 6, 0}, {"M", 'M', 10, 0}}));
  EXPECT_EQ(env.listings, 1);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // The same table made anew: its old index gone, no second table beside it.
  EXPECT_EQ(names, (std::vector<std::string>{"zazidov.dbf", "zazidov.fpt"}));
}

}  // namespace
}  // namespace xbase
