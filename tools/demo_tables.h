// The demo office's data (demo_data.h) written into the tables of an
// office that init_office made; its rates are there already.
#pragma once

#include <string>

#include "core/codepage.h"
#include "core/status.h"
#include "tools/demo_data.h"

namespace office {

core::Status write_demo_tables(const std::string& dir, const DemoOffice& d, core::CodePage cp);

}  // namespace office
