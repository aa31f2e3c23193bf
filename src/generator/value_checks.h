// What the published schemas require of the values of a Kervil file,
// checked before the file is written: a file the schema refuses cannot be
// submitted, so its run fails instead, naming the table, the record and the
// field. The checks follow the schemas' types: dates (TData), the tax
// office (TKodUS), the currency (currCode_Type), the NIP (TNrNIP), the
// address of a Polish subject (TAdresPolski, TAdresPolski1) and the rows
// (TNaturalnyJPK, TZnakowyJPK, TKwotowy).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"
#include "generator/exchange_tables.h"

namespace generator {

// A value the file cannot take: the field and why, in the log's
// Windows-1250 (table text quoted in it converted by the letter standard).
struct ValueProblem {
  std::string field;
  std::string reason;
};

std::optional<ValueProblem> CheckHeader(const HeaderData& header, int char_standard);
std::optional<ValueProblem> CheckSubject(const SubjectData& subject, bool v2022, int char_standard);
std::optional<ValueProblem> CheckRow(const RowData& row, bool v2022, int char_standard);
// The sum of the control element, the sum of field `field` over the rows:
// 18 digits at most.
std::optional<ValueProblem> CheckSum(const core::Decimal& sum, const char* field);

// A date the schemas take: from 1 January 1900 to 31 December 2030.
bool DateInRange(const core::Date& date);
// A NIP as written (after CleanNip) that the schemas take: ten digits, the
// first not 0, the second and third not both 0.
bool NipAccepted(std::string_view nip);
// Codes of the schemas' lists.
bool KnownTaxOffice(std::string_view code);
bool KnownCurrency(std::string_view code);

}  // namespace generator
