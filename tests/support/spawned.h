// Programs a test starts beside itself (posix_spawn, so that a test's
// threads and fixtures are not copied as fork() would), and waits for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct SpawnLog {
  bool append = false;       // else the log starts empty
  bool with_errors = false;  // standard error into the log too
  std::string dir;           // where it runs, when not here
};

// `args` (the program first) started with its standard output into `log`,
// the stop signals (SIGHUP, SIGTERM, SIGINT) doing what they do by default
// whatever the test was started with; -1 when it could not be started.
inline pid_t spawn_logged(std::vector<std::string> args, const std::string& log, const SpawnLog& how = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | (how.append ? O_APPEND : O_TRUNC),
                                   0644);
  if (how.with_errors) posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!how.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, how.dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&stops, sig);
  posix_spawnattr_setsigdefault(&attr, &stops);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// How `pid` ended: its exit code, or minus the signal that ended it
// (-1000 when it cannot be waited for).
inline int wait_ended(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace testing_support
