// Pictures of fields, of shown values and of printed values: one rendering
// for the screen and for the printouts, so a field and its printout agree.
//
// A picture is "@" functions (D date, S<n> width in columns, ! capitals,
// Z blank zero, B left-justified), a blank, then a template; or a template
// alone.
//   * numbers: '9' and '#' are digit positions, the first '.' after a digit
//     position is the decimal point, every other character is a literal
//     ("9 999 999.99 ", "99.9 %", "999.99 %", "99999"). The value is rounded
//     half away from zero to the template's decimals and its digits stand
//     right-aligned on the digit positions. Within the number, positions left
//     of the first digit are blank (group blanks and commas too); a minus
//     sign stands directly left of the first digit ("9 999 999.99 " shows
//     -123456.78 as " -123 456.78 "). Literals before the first digit
//     position stay. Zero shows one "0" before the point. A value that does
//     not fit, its minus sign included, shows '*' in every digit position
//     with the literals kept, so the text keeps the template's width.
//     "@Z" blanks a value that shows as zero, "@B" moves the text to the
//     left. Without a template the number shows with its own decimals.
//   * dates: day.month.year with four digits ("  .  .    " when empty).
//   * logicals: T or N.
//   * texts: a template of 'X', '9', '#', 'A', 'N', 'L', 'Y', '!' positions
//     takes one character per position ('!' in capitals), literals are
//     copied, the text has the template's width; "@!" puts the whole text in
//     capitals of the code page; "@S<n>" shows it in n columns (cut).
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/decimal.h"
#include "xbase/format/value.h"

namespace xmerlo {

struct Picture {
  bool date = false;       // @D
  bool upper = false;      // @! (or ! in a text template)
  bool blank_zero = false; // @Z
  bool left = false;       // @B
  int scroll = 0;          // @S<n>: shown in n columns, scrolled
  std::string mask;        // the template, "" when none

  static Picture parse(std::string_view text);
  // Digits before and after the decimal point of a numeric template.
  int integer_digits() const;
  int decimals() const;
  bool numeric_mask() const;
  // Index of the template's decimal point: the first '.' after a digit
  // position; npos when none.
  size_t point() const;
};

// TRANSFORM: the value as text by the picture (see above).
std::string transform(const xbase::Value& value, std::string_view picture,
                      core::CodePage cp = core::CodePage::kNone);
std::string transform_number(const core::Decimal& n, const Picture& p);

}  // namespace xmerlo
