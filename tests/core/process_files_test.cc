/*
 * Checks remove_dead_process_files. It deletes the files in a directory whose names start with the
 * process_stem of a process that is no longer running on this station. When a prefix is given,
 * only names that start with the prefix followed by such a stem are considered. Files of the
 * running process, of its parent, of another station, and names that carry no stem are left in
 * place.
 */
#include "core/process_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace core {
namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended.
pid_t dead_pid() {
  // The child exits at once and is reaped by waitpid, so the returned pid no longer names a
  // running process.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ProcessFiles, FilesOfDeadProcessesOfThisStationGo) {
  const fs::path dir = fs::temp_directory_path() / ("process_files_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string dead = process_stem(dead_pid());
  std::string other_station = dead;
  // Switching the character at index 1 between '0' and '1' gives the stem that the cases treat as
  // another station's.
  other_station[1] = other_station[1] == '0' ? '1' : '0';
  struct Case {
    std::string name;
    bool goes;
  } cases[] = {
      {dead + "p.cdx", true},
      {dead + "p.cdx.jnl", true},
      {process_stem(::getpid()) + "p.cdx", false},   // this process
      {process_stem(::getppid()) + "p.cdx", false},  // a running one
      {other_station + "p.cdx", false},
      {"ZAZIDOV.DBF", false},
      // With a prefix: only names that begin with it.
      {".zazidov.ini." + dead + ".x8Yq2L", true},
      {".zazidov.ini." + process_stem(::getppid()) + ".x8Yq2L", false},
      {".zazidov.ini.x8Yq2L", false},  // tells no process
      {".other.ini." + dead + ".x8Yq2L", false},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::fopen((dir / c.name).c_str(), "w");
    ASSERT_NE(f, nullptr) << c.name;
    std::fclose(f);
  }
  // The first call, without a prefix, handles the plain names, and the second handles the names
  // that start with ".zazidov.ini.".
  remove_dead_process_files(dir.string());
  remove_dead_process_files(dir.string(), ".zazidov.ini.");
  // Each file must still exist exactly when it is not meant to go.
  for (const Case& c : cases) EXPECT_NE(fs::exists(dir / c.name), c.goes) << c.name;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace core
