// Files named after the process of this station that made them, so that a
// file left behind by a run that was killed part way tells the station and
// the process, and a later run can clear it once that process is gone.
//
// Name: a prefix of the caller's, the process stem ("Z", four upper-case
// hex digits of a hash of the host name, then the pid in upper-case hex),
// then a text that does not begin with an upper-case hex digit:
// "Z1A2B4F2Cp.cdx", ".zazidov.ini.Z1A2B4F2C.x8Yq2L".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace core {

// The stem of process `pid` of this station.
std::string process_stem(pid_t pid);

// Erases the files in `dir` named `prefix` + the stem of a process of this
// station that is no longer running. Files of running processes, of other
// stations and of other names are left alone; nothing is reported.
void remove_dead_process_files(const std::string& dir, std::string_view prefix = {});

}  // namespace core
