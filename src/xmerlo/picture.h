// Pictures of fields and of shown values: "@" functions (D date, S<n>
// scrolling width, ! capitals, Z blank zero) followed by a template
// (9 # digits, . decimal point, , thousands mark, X any, ! capital, A letter,
// anything else a literal). A numeric template places the number's digits
// right-aligned on its 9s, with the literals between them.
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/decimal.h"
#include "xbase/value.h"

namespace xmerlo {

struct Picture {
  bool date = false;       // @D
  bool upper = false;      // @! (or ! in a text template)
  bool blank_zero = false; // @Z
  int scroll = 0;          // @S<n>: shown in n columns, scrolled
  std::string mask;        // the template, "" when none

  static Picture parse(std::string_view text);
  // Digits before and after the decimal point of a numeric template.
  int integer_digits() const;
  int decimals() const;
  bool numeric_mask() const;
};

// TRANSFORM: the value as text by the picture. Numbers by a numeric template
// (asterisks when they do not fit), or plain with their own decimals; dates
// as DD.MM.YYYY; logicals T or N; texts by a text template or as they are
// (@! in capitals of the code page).
std::string transform(const xbase::Value& value, std::string_view picture,
                      core::CodePage cp = core::CodePage::kNone);
std::string transform_number(const core::Decimal& n, const Picture& p);

}  // namespace xmerlo
