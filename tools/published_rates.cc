#include "tools/published_rates.h"

namespace office {

namespace {

core::Decimal pct(const char* text) { return *core::Decimal::parse(text); }

}  // namespace

xveldra::YearRates published_rates(int year) {
  xveldra::YearRates r{};
  if (year < 2003) {
    r[3] = pct("8.5");
    r[2] = pct("5.5");
    r[1] = pct("3");
  } else if (year < 2021) {
    r[5] = pct("20");
    r[4] = pct("17");
    r[3] = pct("8.5");
    r[2] = pct("5.5");
    r[1] = pct("3");
    r[0] = pct("10");
    if (year >= 2016) r[6] = pct("2");
  } else if (year == 2021) {
    r[7] = pct("17");
    r[6] = pct("15");
    r[5] = pct("10");
    r[4] = pct("8.5");
    r[3] = pct("5.5");
    r[2] = pct("3");
    r[1] = pct("2");
    r[0] = pct("12.5");
  } else {
    r[9] = pct("17");
    r[8] = pct("15");
    r[7] = pct("14");
    r[6] = pct("12.5");
    r[5] = pct("12");
    r[4] = pct("10");
    r[3] = pct("8.5");
    r[2] = pct("5.5");
    r[1] = pct("3");
    r[0] = pct("2");
  }
  return r;
}

std::map<int, xveldra::YearRates> published_rate_table() {
  std::map<int, xveldra::YearRates> table;
  for (int y = kFirstRateYear; y <= kLastRateYear; ++y) table[y] = published_rates(y);
  return table;
}

}  // namespace office
