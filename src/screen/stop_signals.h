// The signals that ask a program to stop: SIGHUP (its terminal was closed),
// SIGTERM (the system or an administrator ends it) and SIGINT. Each ends
// the program the way a closed terminal does, never in the middle of a
// write: the handler only notes the request, and the terminal answers
// every later key read with the window-close request, which each dialog
// takes as Esc. Forms then put back what they changed, the menus return
// and the tables are closed on the program's normal way out.
#pragma once

namespace screen {

// Installs the handlers. Call before the terminal starts, so that the
// terminal library keeps its hands off these signals. A wait for a key is
// interrupted by them (the handlers do not restart it).
void catch_stop_signals();

// True once one of the signals arrived.
bool stop_requested();

}  // namespace screen
