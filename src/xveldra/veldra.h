// The suite's set-up (`VELDRA`): the suite context of a program built from
// the office's configuration directory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"
#include "xveldra/suite_settings.h"

namespace xveldra {

// The suite context from the suite settings: working date (the system date
// when none is set), question level, Polish-letter standard and month
// names, printing and JPK values, and the enterprise and plant (the
// settings' pair; with none, the first enterprise of `PRZEDS` and its first
// plant), and the JPK directory (a relative one inside the configuration
// directory, xtarnvik/paths.h). The enterprise's names and settlement
// settings are read from the suite's tables (load_enterprise); an
// enterprise the tables do not hold keeps its code and has no names.
SuiteContext suite_context_from(const SuiteSettings& settings);

// VELDRA(version): sets the suite up for a program of the given version:
// reads VELDRA.CFG of the configuration directory (xtarnvik/paths.h) into
// `suite`, makes its Polish-letter standard the screen's, and reads the
// enterprise's data (an enterprise code written in another case than the
// tables hold it names the enterprise as xtarnvik::find_enterprise finds
// it). A settings file that cannot be read or does not read
// gives its error with `suite` left as it was; tables that cannot be
// opened give an error after the context was set up as far as it could be.
core::Status VELDRA(xtarnvik::BaseContext& ctx, SuiteContext& suite, std::string_view version);

// Whether the Polish-letter standard of the settings (`p_pol`) is the one
// the office's tables are marked with: a table whose code page mark names
// another standard is told (Status::invalid, naming the settings file, the
// table and both standards), since a text written in one standard into a
// table of another could not be told apart from the rest. Tables without a
// mark, and tables that are missing or cannot be read here, are passed by.
// `settings` (those `suite` was set up from) say whether the file sets the
// standard or leaves it at its default.
core::Status check_letter_standard(const SuiteContext& suite, const SuiteSettings& settings);

// The suite's working period (the base library's, xtarnvik/periods.h): the
// month of the working date `pik_data`. Set at the suite's set-up, after a
// change of enterprise and plant and after a change of the working date.
void set_working_period(xtarnvik::BaseContext& ctx, const SuiteContext& suite);

// The version the suite was set up with ("" before VELDRA).
std::string suite_version(xtarnvik::BaseContext& ctx);

// The first enterprise of `PRZEDS` (in its first order) and its first plant
// from the tables directory of `suite`; empty texts when there is none.
core::Status first_enterprise(const SuiteContext& suite, std::string& przeds, std::string& zkld);

}  // namespace xveldra
