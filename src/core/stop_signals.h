// The signals that ask a program to stop: SIGHUP (its terminal was
// closed), SIGTERM (the system or an administrator ends it) and SIGINT. A
// program that catches them ends its work its own way, never in the middle
// of a write: the handler only notes the request. `zazidov` and the office
// tool take it as their terminal closing (screen's terminal answers every
// later key read with the window-close request, which each dialog takes as
// Esc), `kervil` ends its run as a failure. A wait for a lock another
// holder keeps ends on it as a refusal that writes nothing
// (xbase/io/lock_watch.h). A program that does not catch them (xbtool) is
// ended by them at once, as the system ends any program.
#pragma once

namespace core {

// Installs the handlers, without SA_RESTART: a call that blocks (a read of
// a key, a wait for a lock) returns with EINTR when one comes. Call before
// a terminal library starts, so that it keeps its hands off these signals.
void catch_stop_signals();

// The first of the signals that arrived; 0 while none has.
int stop_signal();

}  // namespace core
