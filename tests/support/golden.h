// Golden files: a test compares what it made with a file kept in the tree.
// With ZZ_UPDATE_GOLDEN=1 in the environment a test first writes its file
// from what it made (then review the diff). Under CI=true the variable is
// refused, as a failure: a run that rewrote its golden files would pass
// whatever the programs wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "require_tool.h"

namespace testing_support {

// The text of the golden file `path` ("" when it cannot be read), written
// from `actual` first when the update is asked for and allowed.
inline std::string golden_text(const std::string& path, const std::string& actual) {
  const char* update = std::getenv("ZZ_UPDATE_GOLDEN");
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    if (under_ci()) {
      ADD_FAILURE() << "ZZ_UPDATE_GOLDEN=1 is refused under CI=true: " << path << " is left as it is";
    } else {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
    }
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
