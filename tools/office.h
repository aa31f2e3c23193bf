// Creating an office: the configuration directory with its settings files,
// the data directory with every table of the office (empty, or filled with
// the demo office), and each enterprise's own data directory.
//
// Layout on disk (DIR is the configuration directory):
//   DIR/ZAZIDOV.CFG   office settings (service password, printer, locks)
//   DIR/VELDRA.CFG    suite settings (xveldra/suite_settings.h)
//   DIR/DANE/         the shared tables: NAME.DBF with NAME.CDX
//   DIR/DANE/<code>/PARAM/   an enterprise's data and parameter files
//   DIR/RAPORTY/      printouts sent to a file
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/status.h"
#include "tools/demo_data.h"
#include "xbase/count_mend.h"
#include "xveldra/tables.h"

namespace office {

// The directory of the shared tables of the office at host path `dir`.
std::string tables_dir(const std::string& dir);

// Creates an empty office in `dir` (made when missing). Refuses a
// directory that already holds an office's tables.
core::Status init_office(const std::string& dir, core::CodePage cp);

// Creates the demo office in `dir`: init_office, then `demo` written into
// the tables, the enterprises' data directories and the suite settings
// (working date and first enterprise of the demo).
core::Status create_demo_office(const std::string& dir, const DemoOffice& demo, core::CodePage cp);

// Refuses (with a Polish message) a directory that holds no office: its
// register table is not there.
core::Status require_office(const std::string& dir);

// The enterprise of the office's tables that `given` (UTF-8, as typed)
// names: its code as the tables hold it, without the blanks after it.
// The code is matched as typed, else with the letter case ignored when
// that names one enterprise only; Status::not_found (in Polish) names the
// codes there are.
core::Result<std::string> office_enterprise(const std::string& dir, std::string_view given);

// Sets an enterprise's data lock in the office settings (0 removes it).
// The enterprise must be one of the office's tables (matched as
// office_enterprise matches it); a lock already stored under the code as
// given can always be removed.
core::Status set_lock(const std::string& dir, std::string_view enterprise, int level);

// Stores the service password (hashed) in the office settings.
core::Status set_service_password(const std::string& dir, std::string_view password);

// What repair_table found and did to one table of the office.
struct TableRepair {
  xbase::RecordCountMend count;  // mended when count.mended()
  std::string index_reason;      // why the index was built anew, "" when it was not
  size_t tags = 0;               // the tags built
};

// Mends a table of the office (`def`, in DIR/DANE) as far as it can be
// mended without losing what it holds: a header that counts records past
// the end of the file gets the count of its whole records, and an index
// that is missing, past reading, or that the mend left behind is built
// anew from the records and the table's tag definitions. A table that
// opens as it is keeps its files untouched. Needs the table to itself.
core::Result<TableRepair> repair_table(const std::string& dir, const xveldra::TableDef& def);

}  // namespace office
