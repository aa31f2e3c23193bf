// Rounding, integer part, picture formatting, exact array search and part
// counting of the base library, and the date helpers built from text.
//
// E_TRANSFOR formats by a picture exactly as the screen's fields do
// (xmerlo/picture.h: numeric templates, "@Z", "@B", "@D", "@!", "@S<n>",
// text templates), so a printed value and its field agree.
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

// NUMTOKEN: the number of parts of the text between delimiters (any byte
// of `delimiters`); a run of delimiters separates once, and delimiters at
// either end separate nothing ("9 999 999.99 " has 3 parts).
int NUMTOKEN(std::string_view text, std::string_view delimiters = " ");

// _PRZESUN: the text placed in exactly w characters by the alignment code
// ("^" centred, ">" right, anything else left), cut at the end when longer.
// Texts in the 7-bit notation are turned into the suite's letters first,
// so the width holds on every device.
std::string _PRZESUN(std::string_view text, int w, std::string_view code, core::CodePage cp);

// Eight digits of year, month and day; blank text or a date that does not
// exist gives the empty date.
core::Date STOD(std::string_view yyyymmdd);

// Last day of the date's month; the empty date stays empty.
core::Date EOM(const core::Date& date);

// The text with its first character in upper case (Polish letters of the
// code page included); the rest stays as it is.
std::string Z_DUZEJ(std::string_view text, core::CodePage cp);

}  // namespace xtarnvik
