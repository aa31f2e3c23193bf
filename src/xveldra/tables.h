// The suite's table definitions: every table the register and the suite
// library open, with its fields in their fixed order and the tags of its
// structural compound index. The index file keeps its tags in name order
// and orders are numbered in that order, so the first tag of a definition
// (the table's first order) has the name that sorts first.
//
// Widths chosen here and relied on elsewhere:
// * `PRZEDS` (enterprise code) C10, may hold blanks; `ZAKLAD` (plant) C1.
// * person ids C6; tax-office codes C4 (the published four-digit codes).
// * amounts N12.2 (up to 999 999 999.99, the width of the JPK exchange
//   fields they are copied into); rates N5.2 (up to 99.99 percent).
// * `LP` N5; years N4; months N2; `STATUS` N1.
// * The first four fields of `ZAZIDOV` and the five after them stand where
//   the printout before 2003 takes its column widths by position: 1 `LP`,
//   4 `NR_DOW_SPR`, 5-7 `PRZYCH_3`, `PRZYCH_2`, `PRZYCH_1`, 9 `UWAGI`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xbase/format/dbf.h"
#include "xveldra/suite_context.h"

namespace xveldra {

inline constexpr int kPrzedsWidth = 10;   // enterprise code
inline constexpr int kZakladWidth = 1;    // plant code
inline constexpr int kPersonIdWidth = 6;  // `PODATNIK`
inline constexpr int kTaxOfficeWidth = 4; // `SKARBOWY`
inline constexpr int kAmountWidth = 12;
inline constexpr int kAmountDecimals = 2;

struct TagDef {
  std::string name;       // at most 10 characters
  std::string key;        // key expression
  std::string for_expr;   // "" = every record
  bool unique = false;
};

struct TableDef {
  std::string name;  // upper case: the file is NAME.DBF with NAME.CDX
  std::vector<xbase::FieldDef> fields;
  std::vector<TagDef> tags;
};

// Every table of the office, in a fixed order: the register's own two
// (`ZAZIDOV`, `RYCZAL_S`) and the suite's (`PODATNIK`, `PODATN_S`,
// `PRZEDS`, `ZAKLAD`, `ZAKLAD_S`, `KEDUZAKL`, `WLASNOSC`, `SKARBOWY`,
// `RYCZ_STA`).
const std::vector<TableDef>& office_tables();
// The definition of one table by name (case-insensitive); nullptr if none.
const TableDef* find_table_def(std::string_view name);

// The shared tables of an office live in <config>\DANE\, beside the
// enterprises' data directories (xtarnvik/paths.h).
inline constexpr std::string_view kTablesSubdir = "DANE";
// Host path of the tables directory of the configured office.
std::string office_tables_dir();
// The directory the suite library reads its tables from: `tables_dir` of
// its state when set, else the configured office's.
std::string suite_tables_dir(const SuiteContext& ctx);

// Path of a table's DBF file in `dir`: dir + "/" + NAME + ".DBF".
std::string table_path(const std::string& dir, std::string_view name);

// A table of the suite opened shared for reading from the suite's tables
// directory, its texts read in the suite's Polish-letter standard: how the
// suite library reads its own tables.
core::Result<std::unique_ptr<xbase::WorkArea>> open_suite_table_to_read(const SuiteContext& suite,
                                                                        const char* name);

// Creates the table `def` in `dir` (replacing one that exists) with every
// tag of its structural index; the texts are marked with code page `cp`.
core::Status create_office_table(const std::string& dir, const TableDef& def, core::CodePage cp);
// Creates every table of office_tables() in `dir`.
core::Status create_office_tables(const std::string& dir, core::CodePage cp);
// The tags of `def` as the table layer takes them (a rebuild of the
// table's index gives each key its type and width from its expression).
std::vector<xbase::TagInfo> tag_infos(const TableDef& def);

// The width of the field `name` of an open table; `fallback` when the table
// has no such field.
int field_width(const xbase::WorkArea& area, std::string_view name, int fallback = 0);

// Period key: `PRZEDS` (padded or cut to its width) + `ZAKLAD` + year as
// four characters + month as two digits with a leading zero. The key of
// the first orders of `ZAZIDOV` and `RYCZAL_S`.
std::string period_key(std::string_view przeds, std::string_view zaklad, int year, int month);
// The enterprise code at the full width of `PRZEDS`.
std::string przeds_code(std::string_view przeds);

// Gives the fields of a record appended blank their first values in the
// current record's buffer: 0 in every number and false ('F') in every
// logical. A blank number or logical reads as 0 or false in xBase, but
// other DBF readers take it for no value at all. A new period record and a
// new register entry start so.
core::Status initial_field_values(xbase::WorkArea& area);

}  // namespace xveldra
