// The lint step of the test command (scripts/lint.py): an include of a
// layer above the file's own, or of a part of its layer above the file's
// part, fails it, however the include names the folder, and so does a
// shared helper's include of a layer above a suite that uses it. Each case
// is a small source tree of its own with the layers and parts declared as
// the real CMakeLists.txt declares them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../support/require_tool.h"
#include "../support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLayers =
    "zz_layer(core)\n"
    "zz_part(xbase io)\n"
    "zz_part(xbase table io)\n"
    "zz_part(xbase expr io)\n"
    "zz_part(xbase area expr table io)\n"
    "zz_layer(xbase core)\n"
    "zz_layer(screen core)\n"
    "zz_layer(register screen xbase core)\n"
    "zz_layer(generator xbase core)\n";

// A header of the table layer, in its table part.
constexpr const char* kTableHeader =
    "#pragma once\n"
    "#include \"core/status.h\"\n"
    "namespace xbase {\n"
    "int count_rows();\n"
    "}  // namespace xbase\n";

class Lint : public ::testing::Test {
 protected:
  void SetUp() override {
    ZZ_REQUIRE_TOOL(testing_support::on_path("python3"), "python3");
    root_ = fs::temp_directory_path() / ("zz_lint_" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a tree of the given files (path -> text) beside the layers and
  // the table header; the lint's exit code, its output in `said_`.
  int lint(const std::map<std::string, std::string>& files) {
    fs::remove_all(root_);
    std::map<std::string, std::string> all = files;
    all.emplace("CMakeLists.txt", kLayers);
    all.emplace("src/xbase/table/table.h", kTableHeader);
    for (const auto& [path, text] : all) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << text;
    }
    const fs::path out = root_ / "said.txt";
    const std::string cmd = "python3 " + std::string(ZZ_SOURCE_DIR) + "/scripts/lint.py " +
                            root_.string() + " >" + out.string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    said_ = tmux_support::slurp(out);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  fs::path root_;
  std::string said_;
};

TEST_F(Lint, AnIncludeOfAHigherLayerFails) {
  struct Case {
    const char* what;
    const char* path;
    const char* text;
    const char* finding;  // nullptr: the tree passes
  };
  const Case cases[] = {
      {"its own layer and those below", "src/register/a.cc",
       "#include \"register/a.h\"\n#include \"screen/s.h\"\n#include \"xbase/table/table.h\"\n", nullptr},
      {"a layer above", "src/core/a.cc", "#include \"core/a.h\"\n#include \"xbase/table/table.h\"\n",
       "src/core/a.cc:2: includes xbase/"},
      {"a layer declared earlier that it is not built on", "src/generator/g.cc",
       "#include \"register/a.h\"\n", "src/generator/g.cc:1: includes register/"},
      {"a test of a layer including one above it", "tests/xbase/t_test.cc",
       "#include \"xbase/table/table.h\"\n#include \"screen/s.h\"\n", "tests/xbase/t_test.cc:2: includes screen/"},
      {"a layer its test folder links", "tests/core/t_test.cc",
       "#include \"xbase/table/table.h\"\n", nullptr},
      {"an include in a comment", "src/core/b.cc", "// #include \"register/a.h\"\n", nullptr},
      {"a layer above in angle brackets", "src/screen/s.cc", "#include <xbase/table/table.h>\n",
       "src/screen/s.cc:1: includes xbase/"},
      {"a layer above through ..", "src/screen/s.cc", "#include \"../register/a.h\"\n",
       "src/screen/s.cc:1: includes register/"},
      {"a test folder above through ..", "tests/xbase/t_test.cc", "#include \"../register/r.h\"\n",
       "tests/xbase/t_test.cc:1: includes register/"},
      {"a layer below through ..", "src/register/a.cc", "#include \"../xbase/table/table.h\"\n", nullptr},
      {"the shared test helpers through ..", "tests/xbase/t_test.cc", "#include \"../support/s.h\"\n",
       nullptr},
      {"a system header", "src/core/b.cc", "#include <sys/stat.h>\n#include <string>\n", nullptr},
      {"its own part and the parts below", "src/xbase/area/a.cc",
       "#include \"xbase/area/a.h\"\n#include \"xbase/table/table.h\"\n#include \"../io/env.h\"\n"
       "#include \"core/status.h\"\n",
       nullptr},
      {"a part above", "src/xbase/io/env.cc", "#include \"xbase/io/env.h\"\n#include \"xbase/table/table.h\"\n",
       "src/xbase/io/env.cc:2: includes xbase/table/"},
      {"a part declared earlier that it is not built on", "src/xbase/expr/e.cc",
       "#include \"xbase/table/table.h\"\n", "src/xbase/expr/e.cc:1: includes xbase/table/"},
      {"a part above in angle brackets", "src/xbase/table/t.cc", "#include <xbase/area/a.h>\n",
       "src/xbase/table/t.cc:1: includes xbase/area/"},
      {"a part above through ..", "src/xbase/table/t.cc", "#include \"../area/a.h\"\n",
       "src/xbase/table/t.cc:1: includes xbase/area/"},
      {"a file of the layer in none of its parts", "src/xbase/loose.cc", "#include \"xbase/io/env.h\"\n",
       "src/xbase/loose.cc: lies in xbase/ outside its parts"},
      {"a folder that is no part", "src/xbase/misc/m.cc", "#include \"xbase/io/env.h\"\n",
       "src/xbase/misc/m.cc: xbase/misc/ is no part of xbase/"},
      {"a test of the layer including any part", "tests/xbase/t_test.cc",
       "#include \"xbase/area/a.h\"\n#include \"xbase/io/env.h\"\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files = {{c.path, c.text}};
    // The core tests are built with the table layer as well.
    files.emplace("tests/core/deps.cmake", "target_link_libraries(core_tests PRIVATE zz_xbase)\n");
    EXPECT_EQ(lint(files), c.finding ? 1 : 0) << said_;
    if (c.finding) {
      EXPECT_NE(said_.find(c.finding), std::string::npos) << said_;
    }
  }
}

// A shared helper may include only what every test folder that uses it may:
// one that includes it, directly or through another helper, or compiles it.
TEST_F(Lint, AHelperKeepsTheLayerOfEachSuiteThatUsesIt) {
  const std::string register_helper = "#pragma once\n#include \"register/a.h\"\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    const char* finding;  // nullptr: the tree passes
  };
  const Case cases[] = {
      {"used by a suite on its layer",
       {{"tests/support/h.h", register_helper},
        {"tests/register/r_test.cc", "#include \"../support/h.h\"\n"}},
       nullptr},
      {"used by a suite below its layer too",
       {{"tests/support/h.h", register_helper},
        {"tests/register/r_test.cc", "#include \"../support/h.h\"\n"},
        {"tests/xbase/x_test.cc", "#include \"../support/h.h\"\n"}},
       "tests/support/h.h:2: includes register/"},
      {"named from the source root",
       {{"tests/support/h.h", register_helper},
        {"tests/xbase/x_test.cc", "#include \"tests/support/h.h\"\n"}},
       "tests/support/h.h:2: includes register/"},
      {"reached through another helper",
       {{"tests/support/h.h", register_helper},
        {"tests/support/outer.h", "#pragma once\n#include \"h.h\"\n"},
        {"tests/xbase/x_test.cc", "#include \"../support/outer.h\"\n"}},
       "tests/support/h.h:2: includes register/"},
      {"its source, where its header is used",
       {{"tests/support/h.h", "#pragma once\n"},
        {"tests/support/h.cc", "#include \"h.h\"\n#include \"register/a.h\"\n"},
        {"tests/xbase/x_test.cc", "#include \"../support/h.h\"\n"}},
       "tests/support/h.cc:2: includes register/"},
      {"a source a suite's CMake compiles",
       {{"tests/support/w.cc", "#include \"screen/s.h\"\n"},
        {"tests/xbase/deps.cmake", "add_executable(w ${CMAKE_SOURCE_DIR}/tests/support/w.cc)\n"}},
       "tests/support/w.cc:1: includes screen/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lint(c.files), c.finding ? 1 : 0) << said_;
    if (c.finding) {
      EXPECT_NE(said_.find(c.finding), std::string::npos) << said_;
    }
  }
}

}  // namespace
