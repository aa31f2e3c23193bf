// Months and quarters of the register, and the dates that the forms build
// from a typed day.
//
// Quarter q covers months 3q - 2 to 3q. The month conversions answer 0 for
// any number that is not a month 1 to 12 (0, 13, negatives, fractions such
// as 3.5); nothing is reported. They are called by the register browse (its
// title and range), the date checks, the renumbering, the period closing and
// the printouts. The interactive quarter chooser `WYBIERZ_KWARTAL` lives with
// the screens, not here.
#pragma once

#include <array>
#include <string>

#include "core/date.h"
#include "core/decimal.h"

namespace reg {

int NRKWARTAL(int mc);
int MIES_PK(int mc);
int MIES_KK(int mc);
// A month given as a number that may hold a fraction: only a whole 1 to 12
// counts.
int NRKWARTAL(const core::Decimal& mc);
int MIES_PK(const core::Decimal& mc);
int MIES_KK(const core::Decimal& mc);
// A double would be cut to an int without a word; pass an int or a Decimal.
int NRKWARTAL(double) = delete;
int MIES_PK(double) = delete;
int MIES_KK(double) = delete;

// The Roman numeral of quarter 1 to 4 ("I" .. "IV"), empty otherwise.
std::string ARAB2RZYM(int quarter);
// With `with_months` true: the numeral padded to three characters, then
// " (" + the trimmed name of the quarter's first month + " - " + the trimmed
// name of its last month + ")", the names taken from `tab_mies` (January at
// [0]). With false, or a quarter outside 1 to 4, as the one-argument form.
std::string ARAB2RZYM(int quarter, bool with_months, const std::array<std::string, 12>& tab_mies);

// The first and the last day of month `mc` of `year`; empty for a month
// outside 1 to 12 or a year outside 1 to 9999.
core::Date first_day_of_month(int mc, int year);
core::Date last_day_of_month(int mc, int year);

// The revenue date of a monthly taxpayer's form: the typed day in the month
// and year of `stored` (day.month.year). A day that the month does not have,
// or an empty `stored`, gives the empty date.
core::Date date_with_day(int day, const core::Date& stored);
// True when `day` lies between 1 and the last day of the month of `date`
// (false for an empty date): the check behind "Niepoprawny dzien` wpisu !".
bool day_fits_month(int day, const core::Date& date);

}  // namespace reg
