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
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "tools/demo_data.h"
#include "xbase/area/table_mend.h"
#include "xbase/io/commit_options.h"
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
// names: its code as the tables hold it (in UTF-8), without the blanks
// after it. The code is matched as every enterprise code of the settings
// files is (xtarnvik::find_enterprise: as typed, else with the letter case
// ignored when that names one enterprise only); Status::not_found (in
// Polish) names the codes there are.
core::Result<std::string> office_enterprise(const std::string& dir, std::string_view given);

// Sets an enterprise's data lock in the office settings (0 removes it),
// changing only its line of [locks]. The enterprise must be one of the
// office's tables (matched as office_enterprise matches it); a lock already
// stored under the code as given (in any case) can always be removed.
core::Status set_lock(const std::string& dir, std::string_view enterprise, int level);

// Stores the service password (hashed) in the office settings, changing
// only its line.
core::Status set_service_password(const std::string& dir, std::string_view password);

// The text of a failure for the terminal (UTF-8): the program's Polish
// reason (xtarnvik::reason) with its 7-bit notation as UTF-8. Bytes past
// ASCII (a path or a value as the file system or the file holds them,
// UTF-8 on this system) are no notation and go out as they are.
std::string polish_reason(const core::Status& st);

// How the office's stations commit (ZAZIDOV.CFG's synced_commits), as a
// repair must commit too; settings that do not read ask for synced
// commits, the safer of the two.
xbase::CommitOptions office_commits(const std::string& dir);

// Every cut-short commit of a station that died, across the office's
// tables, finished or undone as the next station's open would (of a table
// whose index is gone, in its table's files alone), before anything is
// mended: a commit across tables is settled whole whichever of its
// tables is mended, or named. Tells each table whose journal held such a
// commit (`recovered`), or could not be settled (`status`: its mend then
// changes nothing); tables with neither are left out.
struct SettledTable {
  std::string name;
  bool recovered = false;
  core::Status status;
};
std::vector<SettledTable> settle_office_commits(const std::string& dir, const xbase::CommitOptions& commits);

// Mends a table of the office (`def`, in DIR/DANE) under one exclusive
// hold, as far as it can be mended without losing what it holds
// (xbase/area/table_mend.h): a dead writer's commit settled, a header that
// counts records past the end of the file given the count of its whole
// records, and an index that is missing, past reading, or that xbtool
// check would fault built anew from its own tag list (the office's tags
// standing in where the list is lost). A table whose files check clean
// keeps them untouched. The result tells every step made, also when a
// later one failed (its `status`).
xbase::TableMend repair_table(const std::string& dir, const xveldra::TableDef& def,
                              const xbase::CommitOptions& commits);

}  // namespace office
