// Tests that need an outside program (an independent reader, a validator,
// tmux) skip with a word where it is missing, except under CI: there the
// test command installs every such tool, so a missing one is a failure, not
// a green run that proved less than it says.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support

// Use at the top of a test: ZZ_REQUIRE_TOOL(have_tmux(), "tmux");
#define ZZ_REQUIRE_TOOL(present, name)                                       \
  do {                                                                       \
    if (!(present)) {                                                        \
      if (::testing_support::under_ci()) FAIL() << name << " is missing";    \
      GTEST_SKIP() << name << " is missing";                                 \
    }                                                                        \
  } while (0)
