// Names of the files that printouts sent to a file get: the kind of
// printout, the enterprise, the plant and the period, so that the office
// finds a printout by its name ("zazidov_FIRMA_A_1_2024_05"). The device
// layer adds a number when the name is taken (xtarnvik/device.h).
#pragma once

#include <string>
#include <string_view>

#include "xveldra/suite_context.h"

namespace xveldra {

// `kind`, the enterprise code (blanks inside as "_", trailing ones
// dropped), the plant code, the year and `period` (a month as two digits,
// or "K" and a quarter), joined by "_".
std::string report_file_name(const SuiteContext& ctx, std::string_view kind, int year,
                             std::string_view period);

// The period part of a month (two digits) or, for a quarterly taxpayer, of
// the month's quarter ("K3").
std::string report_period(const SuiteContext& ctx, int month);

}  // namespace xveldra
