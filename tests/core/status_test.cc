#include "core/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>

// The test builds carry the check (CMakeLists.txt): without it every case
// below would pass for nothing.
#ifndef ZZ_CHECKED_RESULTS
#error "the tests are built with the results' check"
#endif

namespace core {
namespace {

constexpr unsigned kStatusLine = __LINE__ + 1;
Status made() { return Status::io("disk full"); }
constexpr unsigned kResultLine = __LINE__ + 1;
Result<int> counted(bool ok) { return ok ? Result<int>(7) : Result<int>(Status::corruption("bad page")); }

#define DROP(x) (void)(x)

// However a result is dropped unseen, the program stops at once and names
// the line that made it.
TEST(StatusDeathTest, AResultDroppedUnseenStopsTheProgram) {
  struct Case {
    const char* what;
    std::function<void()> drop;
    unsigned line;
  } cases[] = {
      {"cast to void", [] { (void)made(); }, kStatusLine},
      {"static_cast to void", [] { static_cast<void>(made()); }, kStatusLine},
      {"cast of a parenthesized call", [] { (void)(made()); }, kStatusLine},
      {"functional cast", [] { return void(made()); }, kStatusLine},
      {"std::ignore", [] { std::ignore = made(); }, kStatusLine},
      {"a macro", [] { DROP(made()); }, kStatusLine},
      {"an unused variable", [] { [[maybe_unused]] auto s = made(); }, kStatusLine},
      {"a lambda's result through a function of void", [] { std::function<void()>([] { return made(); })(); },
       kStatusLine},
      {"a success", [] { [[maybe_unused]] Status s = Status::ok(); }, __LINE__},
      {"a success assigned over", [] { Status s = Status::ok(); s = made(); s.ignore_error(); }, __LINE__},
      {"a failure assigned over", [] { Status s = made(); s = Status(); }, kStatusLine},
      {"a copy, the original looked at", [] { Status s = made(); Status t = s; std::ignore = s.is_ok(); },
       kStatusLine},
      {"a Result with a value", [] { (void)counted(true); }, kResultLine},
      {"a Result's failure", [] { (void)counted(false); }, kResultLine},
      {"the status of a Result", [] { auto r = counted(false); std::ignore = r.is_ok(); (void)r.status(); },
       kResultLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.drop(), "made at .*status_test\\.cc:" + std::to_string(c.line) + " was dropped");
  }
}

// Looked at in any way, said to be dropped, moved on or never owed, a
// result goes quietly (a case that is wrong stops the test program).
TEST(Status, AResultLookedAtGoesQuietly) {
  const std::function<bool()> cases[] = {
      [] { return !made().is_ok(); },
      [] { return !made(); },
      [] { return made().code() == Status::Code::kIo; },
      [] { return made().message() == "disk full"; },
      [] { return made().to_string() == "I/O error: disk full"; },
      [] {
        made().ignore_error();
        return true;
      },
      [] {
        Status s = made();
        Status t = std::move(s);  // the one moved from owes nothing, and reads as a success
        return !t && s.is_ok();
      },
      [] {
        Status s = made();
        const Status t = s;  // the copy owes the look, the original no longer
        return !t && s.code() == Status::Code::kIo;
      },
      [] {
        Status s = made();
        Status u = Status::ok();
        // Returned as a copy: the copy is the one looked at.
        const auto pick = [](Status& first, Status& then) -> Status { return first ? then : first; };
        return pick(u, s).code() == Status::Code::kIo;
      },
      [] {
        Status placeholder;
        placeholder = made();
        return placeholder.code() == Status::Code::kIo;
      },
      [] { return counted(true).value() == 7; },
      [] { return *counted(true) == 7; },
      [] { return counted(false).status().message() == "bad page"; },
      [] {
        Result<int> r = counted(false);
        Result<int> moved = std::move(r);
        return !moved;
      },
      [] {
        const Result<int> r = counted(true);
        return r && r.status().is_ok();
      },
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(cases[i]()) << "case " << i;
}

}  // namespace
}  // namespace core
