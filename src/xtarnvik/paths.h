// Paths of the office and the file services of the base library.
//
// Layout of an office (path texts as the program writes them; on this system
// they map to host paths by xmerlo::host_path, drive letters included):
//
//   <config>\                         the suite's configuration directory,
//                                     handed over at start-up (by default
//                                     "C:\TARN_VIK")
//   <config>\ZAZIDOV.CFG              office settings (xtarnvik/office_settings.h)
//   <config>\RAPORTY\                 printouts sent to a file (device.h),
//                                     unless the settings name another
//   <config>\DANE\<code>\             data directory of the enterprise whose
//                                     code is <code> (`PRZEDS_PATH`), the
//                                     code passed through xmerlo::clean_name
//   <config>\DANE\<code>\PARAM\       parameter files (`_KAT_MEM`), named by
//                                     their callers, extension `MEMORXPF`
//   <config>\DANE\<code>\EKSPORT_<plant>\<yyyy>_<mm>\ (client-zone
//                                     export of one month of one plant,
//                                     `INTEXPORTPATH`; a directory per
//                                     plant, as the JPK work directory
//                                     JPKTMP_<plant>, so that the plants of
//                                     an enterprise never replace each
//                                     other's file)
//
// Every directory path text returned here ends with a separator ("\", or
// "/" when the configuration directory was given in that form and nothing
// was added to it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"

namespace xtarnvik {

inline constexpr std::string_view kDefaultConfigDir = "C:\\TARN_VIK";

// The configuration directory (`_KAT_INI` hands it over at start-up; an
// empty text keeps the default).
void set_config_dir(std::string_view dir);
inline void _KAT_INI(std::string_view dir) { set_config_dir(dir); }
// As set, with a trailing "\" (the default until set).
std::string config_dir();

// The office settings file.
std::string settings_file();
// Where printouts sent to a file go: the settings' "reports" directory when
// set, else <config>\RAPORTY\. (The device layer refuses the file when the
// settings cannot be read, before it asks here.)
std::string reports_dir();

// Data directory of an enterprise, ending with "\".
std::string PRZEDS_PATH(std::string_view przds);
// Name of the parameter-file subdirectory of a data directory (no "\").
std::string _KAT_MEM();
// Extension of memory-variable files, with its dot.
std::string MEMORXPF();
// Export directory of the month of `date` for the enterprise and plant,
// ending with "\"; the empty date gives the plant's export root.
std::string INTEXPORTPATH(std::string_view przds, std::string_view zkld, const core::Date& date);

// MAKEPATH: true when the directory exists or was made, with every missing
// directory above it.
bool MAKEPATH(std::string_view dir);

// ARRAY2FILE: writes the lines as a text file, each element one line ended
// by "\n", bytes as they are, replacing any file of that name in one step.
// True when written.
bool ARRAY2FILE(std::string_view file, const std::vector<std::string>& lines);

}  // namespace xtarnvik
