// Temporary files of this station's runs (a renumbering's temporary index
// and its journal).
//
// They live in a directory of the user's own under the system's temporary
// directory, not in the program's current directory (which may be the
// office's shared folder):
//
//   $TMPDIR/zazidov-<uid>/   ($TMPDIR empty or unset: /tmp)
//
// made with mode 0700 at first use; a directory that is not the user's own,
// is open to others or is a link is refused, since whoever could write in
// it could redirect or read the files. A file of a run is named after its
// process (core/process_files.h): process_stem() followed by a text that
// does not begin with an upper-case hex digit ("Z1A2B4F2Cp.cdx",
// "Z1A2B4F2Cp.cdx.jnl"), so that a file left by a run killed part way
// tells the station and the process.
#pragma once

#include <string>

#include "core/process_files.h"
#include "core/status.h"

namespace xtarnvik {

// The host path of the directory, with a trailing "/"; made when missing.
core::Result<std::string> temp_files_dir();

using core::process_stem;
using core::remove_dead_process_files;

}  // namespace xtarnvik
