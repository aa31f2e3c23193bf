// Rounding, integer part, picture formatting and exact array search of the
// base library, and the date helpers built from text.
//
// Pictures follow the xBase TRANSFORM conventions for the templates the
// program uses:
//   * numbers: '9' and '#' are digit positions, the first '.' after a digit
//     position is the decimal point, every other character is a literal
//     ("9 999 999.99 ", "99.9 %", "999.99 %", "99999"). The value is rounded
//     half away from zero to the picture's decimals. Positions left of the
//     first significant digit are blank (literals there too); a minus sign
//     stands directly left of the first digit. A value that does not fit
//     shows '*' in every digit position, so the text keeps its width.
//     Zero shows one "0" before the point. "@Z" blanks a zero value, "@B"
//     left-justifies.
//   * dates: "@D" gives day.month.year with four digits ("  .  .    " when
//     empty).
//   * texts: "@S<n>" cuts the text to n characters; a template of 'X', '9',
//     'A', 'N', '!' positions takes one character per position ('!' makes it
//     upper case), literals are copied, the result has the template's width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"
#include "core/decimal.h"

namespace xtarnvik {

// x rounded half away from zero to `places` decimals, exactly (places may be
// negative: -1 rounds to tens).
core::Decimal E_ROUND(const core::Decimal& x, int places);

// Integer part, toward zero, as a whole number.
core::Decimal E_INT(const core::Decimal& x);

std::string E_TRANSFOR(const core::Decimal& value, std::string_view picture);
std::string E_TRANSFOR(int64_t value, std::string_view picture);
std::string E_TRANSFOR(const core::Date& value, std::string_view picture);
std::string E_TRANSFOR(std::string_view text, std::string_view picture);

// Position (1-based) of the first element exactly equal to `value`: equal
// length and bytes, no prefix match; 0 when none.
int ASCAN_EXACT(const std::vector<std::string>& array, std::string_view value);

// Eight digits of year, month and day; blank text or a date that does not
// exist gives the empty date.
core::Date STOD(std::string_view yyyymmdd);

// Last day of the date's month; the empty date stays empty.
core::Date EOM(const core::Date& date);

// The text with its first character in upper case (Polish letters of the
// code page included); the rest stays as it is.
std::string Z_DUZEJ(std::string_view text, core::CodePage cp);

}  // namespace xtarnvik
