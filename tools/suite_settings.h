// The suite settings file (VELDRA.CFG) lives with the suite library, which
// reads it at start-up; the office tool writes it through the same code.
#pragma once

#include "xveldra/suite_settings.h"

namespace office {

using xveldra::format_suite_settings;
using xveldra::kSuiteSettingsFile;
using xveldra::parse_suite_settings;
using xveldra::read_suite_settings;
using xveldra::SuiteSettings;
using xveldra::write_suite_settings;

}  // namespace office
