// SIGTERM, SIGINT and SIGHUP end a run the way a failure does: kervil
// catches them (core/stop_signals.h), whose handler only notes the signal,
// and the long loops of the run (the passes over the rows table, the rows
// written to the XML file) call StopIfSignalled, which throws. The run then
// unwinds as after any failure: the temporary file goes, the tables are
// closed, the run is logged as failed and the error file written. A wait
// for the log's lock, which another run holds, ends on the signal too: the
// log is then not written, as the error file tells.
#pragma once

namespace generator {

// Throws RunError when one of those signals has arrived.
void StopIfSignalled();

}  // namespace generator
