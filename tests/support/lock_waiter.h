// A program that a test leaves waiting for a lock the test holds, then
// stops with a signal: when it waits, and how it ended.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

// Whether some process waits for a lock of `path` (a request the kernel
// keeps blocked: "->" in /proc/locks), looked for up to `seconds`.
inline bool lock_waited_for(const std::string& path, int seconds = 60) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Sends `sig` to `pid` and waits for its end for up to `seconds`: its exit
// code, or minus the signal that ended it; -1000 when it did not end (it
// is then killed).
inline int signal_and_wait(pid_t pid, int sig, int seconds = 60) {
  ::kill(pid, sig);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
    if (got < 0 || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1000;
}

}  // namespace testing_support
