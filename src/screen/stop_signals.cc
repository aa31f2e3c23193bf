#include "screen/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace screen {
namespace {

volatile sig_atomic_t g_stop = 0;

extern "C" void note_stop(int) { g_stop = 1; }

}  // namespace

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read for a key returns
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
}

bool stop_requested() { return g_stop != 0; }

}  // namespace screen
