// Value formats of the JPK files: date and time, date, amount, and the
// cleaning of a tax identification number.
#pragma once

#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"

namespace generator {

// A local date and time read from a clock.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// yyyy-mm-ddThh:nn:ss (no fraction, no time zone).
std::string XmlDateTime(const LocalTime& t);
// yyyy-mm-dd; an empty date gives an empty text.
std::string XmlDate(const core::Date& d);
// Two decimals with "." whatever the locale; "-" in front of a negative.
std::string XmlAmount(const core::Decimal& amount);
// Removes " ", "-", "/", "\" and then every "PL".
std::string CleanNip(std::string_view text);

}  // namespace generator
