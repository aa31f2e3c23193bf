// SIGTERM, SIGINT and SIGHUP end a run the way a failure does: the handler
// only notes the signal, and the long loops of the run (the passes over
// the rows table, the rows written to the XML file) call StopIfSignalled,
// which throws. The run then unwinds as after any failure: the temporary
// file goes, the tables are closed, the run is logged as failed and the
// error file written.
#pragma once

namespace generator {

void InstallStopHandlers();
// Throws RunError when one of those signals has arrived.
void StopIfSignalled();

}  // namespace generator
