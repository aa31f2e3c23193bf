#include "generator/stop_signal.h"

#include <signal.h>

#include <string>

#include "generator/run_error.h"
#include "generator/tools.h"

namespace generator {

namespace {

volatile sig_atomic_t g_signal = 0;

void note_signal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait on a lock ends, and the caller retries or fails.
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void StopIfSignalled() {
  if (g_signal != 0) {
    throw RunError(Win1250("Przerwano działanie programu sygnałem ") + std::to_string(int(g_signal)));
  }
}

}  // namespace generator
