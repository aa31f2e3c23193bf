// The Kervil export run: the menu entry `JPK_RAP` asks the questions and
// opens the JPK table set; `ZR_BAZY` (reporting periods that begin before
// 2022) and `ZR_BAZY_22` (from 2022) prepare the JPK work directory, the
// run-control and error files, the three exchange tables, and start the
// generator when every step went well.
#pragma once

#include <string>
#include <vector>

#include "core/date.h"
#include "register/session.h"
#include "xveldra/jpk_steps.h"

namespace exports {

// The name of the report kind: the run files are NAME.ktr and NAME.err.
inline constexpr const char* kReportName = "Kervil";

// The first and last day of the reporting period as `JPK_CZASY` left it:
// "D" one day, "M" one month ("YYYYMM" in `okres`), else the range.
void reporting_period(const xveldra::JpkPeriodValues& values, core::Date& first,
                      core::Date& last);

// The start array of the generator: the JPK work directory, `STR(p_pol)`,
// the short name and `p_jpkkat`.
std::vector<std::string> start_array(const reg::Session& s, const std::string& skrot);

// The menu entry; always true.
bool JPK_RAP(reg::Session& s);
// The same with the suite library's steps given (tests).
bool JPK_RAP(reg::Session& s, xveldra::JpkSteps& steps);

// One export run; the run flag (see the run's steps in jpk_run.cc).
bool ZR_BAZY(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
             const core::Date& last, int celzloz, const std::string& kodwal);
bool ZR_BAZY_22(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, int celzloz, const std::string& kodwal);

}  // namespace exports
