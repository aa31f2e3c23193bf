// The lump-sum rates as the law published them, year by year: every office
// starts with them in its rate table `RYCZ_STA`.
#pragma once

#include <map>

#include "xveldra/suite_context.h"

namespace office {

// The lump-sum rates of a year in percent, by rate column, as the law of
// the year had them (0 for a column the year does not use):
//   before 2003  columns 3, 2, 1        8.5, 5.5, 3
//   2003-2015    columns 5, 4, 3, 2, 1, 0   20, 17, 8.5, 5.5, 3, 10
//   2016-2020    the same and column 6  2
//   2021         columns 7 to 1, 0      17, 15, 10, 8.5, 5.5, 3, 2, 12.5
//   from 2022    columns 9 to 1, 0      17, 15, 14, 12.5, 12, 10, 8.5, 5.5, 3, 2
xveldra::YearRates published_rates(int year);
inline constexpr int kFirstRateYear = 2002;
inline constexpr int kLastRateYear = 2026;

// The rates of every year from kFirstRateYear to kLastRateYear.
std::map<int, xveldra::YearRates> published_rate_table();

}  // namespace office
