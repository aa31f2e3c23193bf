/*
 * Turns a noted stop signal into a RunError that names the signal's number, so the run unwinds as
 * after any failure.
 */
#include "generator/stop_signal.h"

#include <string>

#include "core/stop_signals.h"
#include "generator/run_error.h"
#include "generator/tools.h"

namespace generator {

void StopIfSignalled() {
  if (const int sig = core::stop_signal(); sig != 0) {
    throw RunError(Win1250("Przerwano działanie programu sygnałem ") + std::to_string(sig));
  }
}

}  // namespace generator
