#include "core/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace core {
namespace {

volatile sig_atomic_t g_signal = 0;

extern "C" void note_stop(int sig) {
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read for a key or a wait for a lock returns
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
}

int stop_signal() { return g_signal; }

}  // namespace core
