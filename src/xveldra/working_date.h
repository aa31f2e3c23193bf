// The office's working date: the date the suite's programs work on (the
// month and quarter choosers start from it, new periods are offered from
// it). It is kept in the suite settings (VELDRA.CFG, suite_settings.h);
// an office without one works on the system date.
#pragma once

#include "core/date.h"
#include "core/status.h"
#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"

namespace xveldra {

// Stores `date` as the working date in the suite settings of the
// configuration directory: the line of the working date alone changes
// (`commits`: the office's).
core::Status store_working_date(const core::Date& date, const xbase::CommitOptions& commits);

// DATA_ROB: a form with the working date. An accepted date (a whole date is
// required) is stored in the suite settings and then put in force: `pik_data`
// and the working period. A date that cannot be stored is reported and the
// working date stays as it was. Esc changes nothing. True when a new date is
// in force.
bool DATA_ROB(xtarnvik::BaseContext& ctx, SuiteContext& suite);

}  // namespace xveldra
