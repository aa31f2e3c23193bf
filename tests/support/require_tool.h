// Tests that need an outside program (an independent reader, a validator,
// tmux) or one of this build's own programs skip with a word where it is
// missing, except under CI: there the test command installs every such tool
// and builds every program, so a missing one is a failure, not a green run
// that proved less than it says.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Whether the shell finds `program` on the PATH.
inline bool on_path(const std::string& program) {
  return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

// The Python that imports `module`: Debian's own, into which the test
// command installs the Python packages it needs, else the first python3 on
// the PATH; "" when neither does.
inline std::string python_importing(const std::string& module) {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

#ifdef ZZ_BIN_DIR
// The path of one of this build's programs (xbtool, zazidov, ...).
inline std::string built_program(const std::string& name) {
  return std::string(ZZ_BIN_DIR) + "/" + name;
}
inline bool is_built(const std::string& name) {
  return std::filesystem::exists(built_program(name));
}
#endif

}  // namespace testing_support

// Use at the top of a test: ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
#define ZZ_REQUIRE_TOOL(present, name)                                       \
  do {                                                                       \
    if (!(present)) {                                                        \
      if (::testing_support::under_ci()) FAIL() << name << " is missing";    \
      GTEST_SKIP() << name << " is missing";                                 \
    }                                                                        \
  } while (0)
