// The three exchange tables of the Kervil export, described once for both
// sides: zazidov writes them into the JPK work directory (the header and
// subject tables from the enterprise's record, the rows table from the
// register) and kervil reads them from there. Each table is a DBF file
// NAME.dbf without a memo; texts are in the suite's Polish-letter standard,
// which the writer passes to kervil on its command line.
//
// EPNAGL, the header: one record.
//   WARFORM   N2   form variant: 3 for a period from 2022, else blank (the
//                  2016 variant)
//   CELZLOZ   N1   purpose of submission: 1, the first submission
//   DOD       D    first day of the reporting period
//   DDO       D    last day of the reporting period
//   KODWAL    C3   currency code
//   KODURZEDU C4   the enterprise's tax office
//   DWYTW     C14  time of creation, YYYYMMDDhhmmss; of several records
//                  the reader takes the one with the lowest DWYTW
//
// EPPODM1, the subject (the enterprise): one record; of several the reader
// takes the one with the lowest NAZWA. The widths are the longest texts
// the published schemas take.
//   NIP C10 (digits; the reader drops "PL", blanks and dashes), NAZWA C120
//   (full name), REGON C14, and the address: KODKRAJU C2, WOJEWODZ C36,
//   POWIAT C36, GMINA C36, ULICA C65, NRDOMU C9, NRLOKALU C10, MIEJSCOW
//   C56, KOD C8 (post code; five digits of a Polish one are written
//   "NN-NNN"), POCZTA C56 (the post office, written in the 2016 variant).
//
// EPWIERSZ, the rows: one record per revenue entry of the reporting period,
// in the register's order; the reader reads them in the order of K1 and
// then of the record number.
//   Layout before 2022 (12 fields):
//     K1 N5 entry number, K2 D entry date, K3 D revenue date, K4 C25
//     document number, K5..K9 N12.2 revenue at 20, 17, 8.5, 5.5 and 3 %,
//     K10 N13.2 the sum of K5..K9, K11 N12.2 revenue at 10 %, K12 D the
//     date the remark holds when it is later than 1 July 2016.
//   Layout from 2022 (15 fields):
//     K1..K4 as above, K5..K13 revenue at 17, 15, 14, 12.5, 12, 10 (K10 is
//     N13.2), 8.5, 5.5 and 3 %, K14 N12.2 the sum of K5..K13, K15 C256 the
//     remark as stored (the width's high byte in the decimals byte).
//   Index: the writer's tag "jeden", key "str( RECNO (), 7 )", for
//   "! DELETED()", in EPWIERSZ.cdx; the reader uses no index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "xbase/format/dbf.h"

namespace exchange {

inline constexpr const char* kJpkHeaderTable = "EPNAGL";
inline constexpr const char* kJpkSubjectTable = "EPPODM1";
inline constexpr const char* kJpkRowsTable = "EPWIERSZ";

// The rows table's tag of the writer.
inline constexpr const char* kJpkRowsTag = "jeden";
inline constexpr const char* kJpkRowsTagKey = "str( RECNO (), 7 )";
inline constexpr const char* kJpkRowsTagFor = "! DELETED()";

// The layout of the rows table: before 2022 and from 2022.
enum class JpkRows { k2016, k2022 };

const std::vector<xbase::FieldDef>& jpk_header_fields();
const std::vector<xbase::FieldDef>& jpk_subject_fields();
const std::vector<xbase::FieldDef>& jpk_rows_fields(JpkRows layout);

// The rates in percent of the rows' rate fields, K5 first (before 2022:
// K5..K9, then K11; K10 is their sum).
const std::vector<core::Decimal>& jpk_field_rates(JpkRows layout);

// The field `name` of a layout; nullptr when the layout has none.
const xbase::FieldDef* jpk_field(const std::vector<xbase::FieldDef>& layout, std::string_view name);

// What each field of a rows layout holds, by name: the writer puts every
// value into the field named here and never counts positions, so the
// layout above is the one place that says where a value goes.
struct JpkRowNames {
  const char* number;        // the entry's number (K1)
  const char* entry_date;    // K2
  const char* revenue_date;  // K3
  const char* document;      // K4
  // The field of each rate of jpk_field_rates(), in that order.
  std::vector<const char*> rates;
  // The sum of the first `summed` rate fields (K10 of K5..K9; K14 of K5..K13).
  const char* total;
  size_t summed;
  // K12, the date the remark holds (before 2022), or K15, the remark as
  // stored (from 2022).
  const char* remark;
};
const JpkRowNames& jpk_row_names(JpkRows layout);

}  // namespace exchange
