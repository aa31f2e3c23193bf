// The README's two commands as scripts: what the demo command installs,
// builds and starts, and what the test command adds. Each runs with the
// programs it calls (cmake, the package tools, the built programs) replaced
// by stubs that write down how they were called, so nothing is installed
// or built here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zz_scripts_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "stubs");
    fs::create_directories(dir_ / "build" / "bin");
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stub program that appends its name and arguments to the log, then
  // runs `then` (a shell line).
  void stub(const fs::path& where, const std::string& then = "") {
    std::ofstream(where) << "#!/bin/sh\necho \"" << where.filename().string()
                         << " $*\" >>" << log().string() << "\n" << then << "\n";
    fs::permissions(where, fs::perms::owner_all);
  }
  fs::path log() const { return dir_ / "log.txt"; }
  // Runs a script of the source tree in the work directory, the stubs first
  // on the path; its exit code.
  int run(const std::string& script_and_args) {
    const std::string cmd = "cd " + (dir_ / "work").string() + " && env PATH=" +
                            (dir_ / "stubs").string() + ":$PATH ZZ_BUILD_DIR=" +
                            (dir_ / "build").string() + " bash " + ZZ_SOURCE_DIR + "/scripts/" +
                            script_and_args + " >" + (dir_ / "out.txt").string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The logged calls of `program`, one line each, without its name.
  std::vector<std::string> calls(const std::string& program) {
    std::vector<std::string> out;
    std::istringstream in(tmux_support::slurp(log()));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(program + " ", 0) == 0) out.push_back(line.substr(program.size() + 1));
    }
    return out;
  }
  // The packages a deps.sh run asked apt-get to install, every package
  // reported missing.
  std::set<std::string> installed_by(const std::string& args) {
    fs::remove(log());
    stub(dir_ / "stubs" / "dpkg-query");  // says nothing: nothing is installed
    stub(dir_ / "stubs" / "id", "echo 0");  // as root
    stub(dir_ / "stubs" / "apt-get");
    EXPECT_EQ(run("deps.sh " + args), 0) << tmux_support::slurp(dir_ / "out.txt");
    std::set<std::string> pkgs;
    for (const std::string& call : calls("apt-get")) {
      if (call.rfind("install ", 0) != 0) continue;
      std::istringstream words(call.substr(8));
      for (std::string w; words >> w;)
        if (w[0] != '-') pkgs.insert(w);
    }
    return pkgs;
  }
  fs::path dir_;
};

const std::vector<std::string> kBuildAndRun = {"build-essential", "cmake", "ninja-build",
                                               "libncurses-dev"};
const std::vector<std::string> kTestTools = {"libgtest-dev",     "tmux",   "python3-dbfread",
                                             "libdbd-xbase-perl", "pgdbf", "libxml2-utils",
                                             "clang-14",          "libfuzzer-14-dev"};

TEST_F(Scripts, TheDemoInstallsWhatBuildingAndRunningNeedAndTheTestsTheirTools) {
  const std::set<std::string> demo = installed_by("");
  const std::set<std::string> test = installed_by("test");
  for (const std::string& p : kBuildAndRun) {
    EXPECT_TRUE(demo.count(p)) << p;
    EXPECT_TRUE(test.count(p)) << p;
  }
  for (const std::string& p : kTestTools) {
    EXPECT_FALSE(demo.count(p)) << p << " is the test command's";
    EXPECT_TRUE(test.count(p)) << p;
  }
}

// Every program the menu starts, and xbtool, which the messages about a
// damaged index tell the user to run.
TEST_F(Scripts, TheDemoBuildsEveryProgramTheMenuStartsAndStartsZazidovOnItsOffice) {
  stub(dir_ / "stubs" / "dpkg-query", "echo 'install ok installed'");
  stub(dir_ / "stubs" / "cmake");
  stub(dir_ / "build" / "bin" / "zazidov-office",
       "mkdir -p \"$2/DANE\" && touch \"$2/DANE/ZAZIDOV.DBF\"");
  stub(dir_ / "build" / "bin" / "zazidov");
  ASSERT_EQ(run("demo.sh"), 0) << tmux_support::slurp(dir_ / "out.txt");

  std::set<std::string> targets;
  for (const std::string& call : calls("cmake")) {
    const size_t at = call.find("--target ");
    if (at == std::string::npos) continue;
    std::istringstream words(call.substr(at + 9));
    for (std::string w; words >> w && w[0] != '-';) targets.insert(w);
  }
  for (const char* program : {"zazidov", "zazidov-office", "kervil", "xbtool"}) {
    EXPECT_TRUE(targets.count(program)) << program << " is not built";
  }
  const std::string office = (dir_ / "work" / "demo-office").string();
  EXPECT_EQ(calls("zazidov-office"), std::vector<std::string>{"demo " + office});
  EXPECT_EQ(calls("zazidov"), std::vector<std::string>{office});

  // A second run keeps the office it made.
  fs::remove(log());
  ASSERT_EQ(run("demo.sh"), 0) << tmux_support::slurp(dir_ / "out.txt");
  EXPECT_TRUE(calls("zazidov-office").empty());
  EXPECT_EQ(calls("zazidov"), std::vector<std::string>{office});
}

// The test command runs every step after one failed, so that a red suite
// still gets the sanitizers' and the fuzzers' word, and fails whenever
// any step failed, naming it. The sanitized and fuzz builds go beside the
// build directory given, never into the checkout; a sanitized build
// configured with NDEBUG fails its pass.
TEST_F(Scripts, TheTestCommandRunsEveryStepAndFailsWhenAnyFailed) {
  struct Case {
    const char* what;
    bool lint_red, suites_red, sanitizers_red, fuzz_red, ndebug;
  };
  const Case cases[] = {
      {"all green", false, false, false, false, false},
      {"a lint finding", true, false, false, false, false},
      {"a red suite", false, true, false, false, false},
      {"a sanitizer report", false, false, true, false, false},
      {"a sanitized build with NDEBUG", false, false, false, false, true},
      {"a fuzz crash", false, false, false, true, false},
      {"all red", true, true, true, true, false},
  };
  std::vector<std::string> fuzz_targets;
  for (const auto& e : fs::directory_iterator(fs::path(ZZ_SOURCE_DIR) / "fuzz")) {
    const std::string name = e.path().filename().string();
    if (name.size() > 8 && name.substr(name.size() - 8) == "_fuzz.cc")
      fuzz_targets.push_back(name.substr(0, name.size() - 3));
  }
  ASSERT_FALSE(fuzz_targets.empty());
  // In the order of fuzz/run.sh, which stops at the first that fails.
  std::sort(fuzz_targets.begin(), fuzz_targets.end());
  const fs::path built = dir_ / "built";  // what the stub cmake builds
  fs::create_directories(built);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log());
    fs::remove_all(dir_ / "build-asan");
    fs::remove_all(dir_ / "build-fuzz");
    stub(dir_ / "stubs" / "dpkg-query", "echo 'install ok installed'");
    // cmake makes the directory of -B with its compile commands (-DNDEBUG
    // in the sanitized one where the case says), and "builds" a fuzz
    // target by putting its stub in the build's bin.
    const std::string asan_flags = c.ndebug ? "-O2 -DNDEBUG" : "-O1 -g1";
    stub(dir_ / "stubs" / "cmake",
         "prev=; for a in \"$@\"; do\n"
         "  if [ \"$prev\" = -B ]; then mkdir -p \"$a\"; case \"$a\" in *-asan) f='" + asan_flags +
             "';; *) f='-O2';; esac;\n"
         "    printf '[\\n{\\n  \"command\": \"c++ %s -c x.cc\",\\n  \"file\": \"x.cc\"\\n}\\n]\\n' \"$f\""
         " >\"$a/compile_commands.json\"; fi\n"
         "  if [ \"$prev\" = --target ] && [ -f " + (built / "").string() + "\"$a\" ]; then\n"
         "    mkdir -p \"$2/bin\"; cp " + (built / "").string() + "\"$a\" \"$2/bin/$a\"; fi\n"
         "  prev=$a; done");
    stub(dir_ / "stubs" / "clang++-14");
    stub(dir_ / "stubs" / "python3", c.lint_red ? "exit 1" : "exit 0");
    // The plain suites run in build, the sanitized ones in build-asan.
    const std::string asan = c.sanitizers_red ? "exit 1" : "exit 0";
    const std::string plain = c.suites_red ? "exit 1" : "exit 0";
    stub(dir_ / "stubs" / "ctest", "case \"$PWD\" in *-asan) " + asan + ";; *) " + plain + ";; esac");
    for (const std::string& t : fuzz_targets) stub(built / t, c.fuzz_red ? "exit 1" : "");

    const int rc = run("test.sh");
    const std::string said = tmux_support::slurp(dir_ / "out.txt");
    const bool sanitizers_red = c.sanitizers_red || c.ndebug;
    EXPECT_EQ(rc != 0, c.lint_red || c.suites_red || sanitizers_red || c.fuzz_red) << said;
    const struct {
      const char* step;
      bool red;
    } steps[] = {{"lint", c.lint_red}, {"ctest", c.suites_red}, {"sanitizers", sanitizers_red},
                 {"fuzz", c.fuzz_red}};
    const size_t failed_at = said.find("test: failed:");
    const std::string failed = failed_at == std::string::npos ? "" : said.substr(failed_at);
    for (const auto& step : steps) {
      EXPECT_EQ(failed.find(step.step) != std::string::npos, step.red) << step.step << "\n" << said;
    }
    EXPECT_EQ(calls("python3"), std::vector<std::string>{std::string(ZZ_SOURCE_DIR) + "/scripts/lint.py " +
                                                         ZZ_SOURCE_DIR})
        << said;
    const std::vector<std::string> suites = calls("ctest");
    ASSERT_EQ(suites.size(), c.ndebug ? 1u : 2u) << said;
    if (!c.ndebug) {
      EXPECT_NE(suites[1].find("-E"), std::string::npos) << "the sanitizer pass leaves out the tmux tests";
    }
    EXPECT_EQ(calls(fuzz_targets[0]).size(), 1u) << said;
    // The sanitized and fuzz trees beside the given build directory.
    std::vector<std::string> trees;
    for (const std::string& call : calls("cmake")) {
      const size_t at = call.find("-B ");
      if (at != std::string::npos) trees.push_back(call.substr(at + 3, call.find(' ', at + 3) - at - 3));
    }
    EXPECT_EQ(trees, (std::vector<std::string>{(dir_ / "build").string(), (dir_ / "build-asan").string(),
                                               (dir_ / "build-fuzz").string()}))
        << said;
  }
}

// A report of a program that runs in a directory of its own (as the tests
// start zazidov-office and kervil) is found, the build directory given as
// a relative path too.
TEST_F(Scripts, TheSanitizerPassFindsTheReportsOfProgramsRunningElsewhere) {
  stub(dir_ / "stubs" / "cmake");
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dir_ / "work" / "build-asan");
  std::ofstream(dir_ / "work" / "build-asan" / "compile_commands.json")
      << "[\n{\n  \"command\": \"c++ -O1 -g1 -c x.cc\",\n  \"file\": \"x.cc\"\n}\n]\n";
  stub(dir_ / "stubs" / "ctest",
       "cd " + elsewhere.string() + " && log=${ASAN_OPTIONS##*log_path=} && mkdir -p \"$(dirname \"$log\")\" && "
       "echo 'ERROR: AddressSanitizer' > \"$log.42\"");
  EXPECT_EQ(run("sanitize.sh build"), 1) << tmux_support::slurp(dir_ / "out.txt");
  EXPECT_NE(tmux_support::slurp(dir_ / "out.txt").find("1 report(s)"), std::string::npos)
      << tmux_support::slurp(dir_ / "out.txt");
  EXPECT_FALSE(fs::exists(elsewhere / "build-asan"));
}

}  // namespace
