// Period values and period arithmetic of the base library, and the month
// chooser `WYB_OKRESU`.
//
// A period value (`Okres`) is one month of one year, or empty: the chooser's
// callers preset it to "0", which is the empty value. `_OKRES` numbers
// periods as year * 12 + month - 1, so the number grows with time and the
// next month is always the number plus one; an empty value numbers 0, before
// every real period. Dates and period values are interchangeable arguments
// of `_OKRES`, `_MIESIAC` and `_ROK`: a date stands for its month.
//
// The base library's context keeps the session's working period (the month
// the suite works in, set by the suite's set-up; until then the month of
// today's date). `_MIESIAC` and `_ROK` of an empty value answer the working
// period's month and year.
#pragma once

#include "core/date.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

class Okres {
 public:
  constexpr Okres() = default;  // empty ("0")
  // Month 1 to 12 of a year 1 to 9999; anything else gives the empty value.
  static Okres of(int month, int year);
  // The month of a date; the empty date gives the empty value.
  static Okres of(const core::Date& date);

  bool is_empty() const { return month_ == 0; }
  int month() const { return month_; }  // 0 when empty
  int year() const { return year_; }    // 0 when empty
  // First and last day of the month; empty dates when empty.
  core::Date first_day() const;
  core::Date last_day() const;

  friend bool operator==(const Okres&, const Okres&) = default;

 private:
  int month_ = 0;
  int year_ = 0;
};

// The session's working period.
void set_working_period(BaseContext& ctx, const Okres& period);
Okres working_period(BaseContext& ctx);

// Number of a period, growing with time; 0 for an empty value.
int _OKRES(int month, int year);
int _OKRES(const Okres& period);
int _OKRES(const core::Date& date);

// Month 1 to 12 and four-digit year of a period value or date; of an empty
// value, the working period's.
int _MIESIAC(BaseContext& ctx, const Okres& period);
int _MIESIAC(BaseContext& ctx, const core::Date& date);
int _ROK(BaseContext& ctx, const Okres& period);
int _ROK(BaseContext& ctx, const core::Date& date);

// Moves month and year on to the next month (December to January of the
// next year).
void _NASTEPNY(int& month, int& year);

// --- The month chooser (interactive) --------------------------------------
//
// One month of a year: `with_year` true lets the user change the year too;
// false offers the months of the preset value's year (the working period's
// year when the preset is empty), and the chosen value carries that year.
// The window stands at `row`, `col`. The chooser starts on the preset value
// (the working period when empty). True: `period` holds the choice; false
// (Esc): `period` is unchanged.
// Keys: Up/Down (round the year), Home/End move over the months; with the
// year, PgUp/PgDn, Left/Right and -/+ change it; Enter chooses; Esc leaves.
bool WYB_OKRESU(BaseContext& ctx, int row, int col, Okres& period, bool with_year);
// A range of months: the first month, then the last one (offered from the
// first on; one before the first is refused with a message). True: both
// hold the choice; false (Esc in either step): both unchanged.
bool WYB_OKRESU(BaseContext& ctx, int row, int col, Okres& from, Okres& to, bool with_year);

}  // namespace xtarnvik
