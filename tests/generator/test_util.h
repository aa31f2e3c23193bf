// Temporary directories and whole-file reads for the generator's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include "../support/golden.h"
#include "../support/require_tool.h"

namespace generator::testing {

// A fresh directory below the system's temporary directory, removed at the
// end of its scope. path() ends with "/".
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kervil-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    dir_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path() const { return dir_.string() + "/"; }
  std::string sub(const std::string& name) const {
    std::filesystem::create_directories(dir_ / name);
    return (dir_ / name).string() + "/";
  }

 private:
  std::filesystem::path dir_;
};

// An environment variable set (or, with nullptr, unset) for its scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string fixture(const std::string& name) {
  return read_file(std::string(ZZ_SOURCE_DIR) + "/tests/generator/fixtures/" + name);
}

// Compares `actual` with a golden file of fixtures/ (ZZ_UPDATE_GOLDEN:
// tests/support/golden.h).
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(ZZ_SOURCE_DIR) + "/tests/generator/fixtures/" + name;
  EXPECT_EQ(actual, testing_support::golden_text(path, actual)) << "golden file " << name;
}

// xmllint against the published schema of the variant, through the local
// catalog; empty when valid, else xmllint's message.
inline std::string validate(const std::string& file, bool v2022) {
  const std::string schemas = std::string(ZZ_SHARED_DIR) + "/reference/schemas";
  const std::string xsd = v2022 ? "'Schemat_Kervil(3)_v1-1.xsd'" : "Schemat_Kervil_v1-0.xsd";
  const std::string cmd = "cd '" + schemas + "' && XML_CATALOG_FILES='" + schemas +
                          "/catalog.xml' xmllint --nonet --noout --schema " + xsd + " '" + file +
                          "' 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  const int rc = ::pclose(p);
  return rc == 0 ? std::string() : output.substr(0, 400);
}

// Under CI a missing validator fails the test that wanted to validate.
inline bool have_xmllint() {
  bool present = ::testing_support::on_path("xmllint");
  if (!present && ::testing_support::under_ci()) ADD_FAILURE() << "xmllint is missing";
  return present;
}

}  // namespace generator::testing
