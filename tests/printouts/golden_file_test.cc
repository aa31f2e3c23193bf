// The golden files of the printout and kervil tests are rewritten only
// where asked for by ZZ_UPDATE_GOLDEN=1, and never under CI: there a test
// that rewrote its file would pass whatever the program printed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "../support/golden.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for a scope.
class ScopedEnv {
 public:
  // Saves the old value first so the destructor can put back exactly what was there; name_ keeps
  // only the pointer, so the name must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Objects are destroyed in reverse order: when update names the same variable as zz, update
  // first puts back the unset state zz made, then zz puts back the value from before.
  ~ScopedEnv() {
    if (was_) ::setenv(name_, was_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty when the variable was unset, so the destructor unsets it.
  std::optional<std::string> was_;
};

// ci is the value of CI (nullptr unsets it); rewritten says whether "made" replaces "kept",
// refused whether exactly one failure is reported.
struct Case {
  const char* what;
  const char* ci;
  const char* update_name;
  const char* update;
  bool rewritten;
  bool refused;
};

TEST(GoldenFile, RewrittenOnlyWhereAskedForAndNeverUnderCi) {
  const Case cases[] = {
      {"no variable", nullptr, "ZZ_UPDATE_GOLDEN", nullptr, false, false},
      {"asked for", nullptr, "ZZ_UPDATE_GOLDEN", "1", true, false},
      {"asked for on a developer's machine", "false", "ZZ_UPDATE_GOLDEN", "1", true, false},
      {"asked for under CI", "true", "ZZ_UPDATE_GOLDEN", "1", false, true},
      {"another value", nullptr, "ZZ_UPDATE_GOLDEN", "0", false, false},
      {"kervil's old name", nullptr, "KERVIL_UPDATE_GOLDEN", "1", false, false},
      {"kervil's old name under CI", "true", "KERVIL_UPDATE_GOLDEN", "1", false, false},
  };
  const fs::path dir = fs::temp_directory_path() / ("zz_golden_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh file holding "kept", so one case's rewrite cannot satisfy the
    // next.
    fs::remove_all(dir);
    const std::string path = (dir / "page.txt").string();
    fs::create_directories(dir);
    std::ofstream(path, std::ios::binary) << "kept";

    ScopedEnv ci("CI", c.ci);
    ScopedEnv zz("ZZ_UPDATE_GOLDEN", nullptr);
    ScopedEnv kervil("KERVIL_UPDATE_GOLDEN", nullptr);
    // Built after zz and kervil so the chosen variable overrides their clearing.
    ScopedEnv update(c.update_name, c.update);
    ::testing::TestPartResultArray failures;
    std::string text;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // Failures raised inside golden_text are collected rather than reported, so the expected
      // refusal under CI does not fail this test.
      text = testing_support::golden_text(path, "made");
    }
    EXPECT_EQ(text, c.rewritten ? "made" : "kept");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.rewritten ? "made" : "kept");
    ASSERT_EQ(failures.size(), c.refused ? 1 : 0);
    if (c.refused) {
      EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("refused"), std::string::npos);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
