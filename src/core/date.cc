/*
 * Keeps each date as one Julian day number, with 0 meaning empty, so comparisons and day
 * arithmetic are plain integer operations. Every text constructor splits its input into year,
 * month and day and passes them through from_ymd, which rejects impossible dates before calling
 * ymd_to_jdn. Accessors and formatters convert back with jdn_to_ymd on each call and write
 * fixed-width digits with put_digits.
 */
#include "core/date.h"

#include <cstring>
#include <ctime>

namespace core {

namespace {

// Years are limited to four digits so that the DTOS, DMY and ISO forms always fit their fixed
// widths.
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// Gregorian calendar date to Julian day number (valid input only).
int32_t ymd_to_jdn(int y, int m, int d) {
  // Months are renumbered so that March is 0 and February is 11, which puts any leap day at the
  // end of the counted year; for 2000-01-01 this gives a=1, yy=6799 and mm=10, and the function
  // returns 2451545.
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct Ymd {
  int y = 0, m = 0, d = 0;
};

// Inverse of ymd_to_jdn for the day numbers it produces: 2451545 comes back as 2000-01-01.
Ymd jdn_to_ymd(int32_t jdn) {
  const int a = jdn + 32044;
  const int b = (4 * a + 3) / 146097;
  const int c = a - 146097 * b / 4;
  const int d = (4 * c + 3) / 1461;
  const int e = c - 1461 * d / 4;
  const int m = (5 * e + 2) / 153;
  Ymd r;
  r.d = e - (153 * m + 2) / 5 + 1;
  r.m = m + 3 - 12 * (m / 10);
  r.y = 100 * b + d - 4800 + m / 10;
  return r;
}

// Parses a run of digits (blanks around it allowed); -1 when not a number.
int parse_number(std::string_view s, size_t max_digits) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e || e - b > max_digits) return -1;
  int v = 0;
  for (size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool is_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// `value` as `width` digits with leading zeros, at `out`.
void put_digits(char* out, int value, int width) {
  // Fills from the rightmost place and pads with zeros once the value is used up, so 7 with width
  // 2 gives "07".
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = value > 0 ? char('0' + value % 10) : '0';
}

}  // namespace

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

Date Date::from_ymd(int year, int month, int day) {
  if (year < kMinYear || year > kMaxYear) return Date();
  // An out-of-range month makes days_in_month return 0, so this one test rejects bad months as
  // well as bad days.
  if (day < 1 || day > days_in_month(year, month)) return Date();
  return from_julian(ymd_to_jdn(year, month, day));
}

Date Date::from_dtos(std::string_view text) {
  // Requiring exactly eight digits means the eight blanks written for an empty date read back as
  // empty.
  if (text.size() != 8) return Date();
  for (char c : text)
    if (c < '0' || c > '9') return Date();
  const int y = parse_number(text.substr(0, 4), 4);
  const int m = parse_number(text.substr(4, 2), 2);
  const int d = parse_number(text.substr(6, 2), 2);
  return from_ymd(y, m, d);
}

Date Date::from_dmy(std::string_view text) {
  if (is_blank(text)) return Date();
  const size_t p1 = text.find('.');
  if (p1 == std::string_view::npos) return Date();
  const size_t p2 = text.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return Date();
  // Day and month may each have one or two digits, so "1.2.2024" parses like "01.02.2024".
  const int d = parse_number(text.substr(0, p1), 2);
  const int m = parse_number(text.substr(p1 + 1, p2 - p1 - 1), 2);
  std::string_view ytext = text.substr(p2 + 1);
  // The year is written with four digits.
  size_t b = 0, e = ytext.size();
  while (b < e && ytext[b] == ' ') ++b;
  while (e > b && ytext[e - 1] == ' ') --e;
  if (e - b != 4) return Date();
  const int y = parse_number(ytext, 4);
  if (d < 0 || m < 0 || y < 0) return Date();
  return from_ymd(y, m, d);
}

Date Date::today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // localtime_r fills in local calendar fields; tm_year counts from 1900 and tm_mon from 0, hence
  // the adjustments.
  return from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int Date::year() const { return is_empty() ? 0 : jdn_to_ymd(jdn_).y; }
int Date::month() const { return is_empty() ? 0 : jdn_to_ymd(jdn_).m; }
int Date::day() const { return is_empty() ? 0 : jdn_to_ymd(jdn_).d; }

int Date::day_of_week() const {
  if (is_empty()) return 0;
  // Julian day 0 was a Monday.
  const int r = int(((int64_t(jdn_) + 1) % 7 + 7) % 7);  // 0 = Sunday
  // Shifts the remainder 0..6 to the numbering where 1 is Sunday; day 2451545 (2000-01-01) gives
  // remainder 6, so the function returns 7, Saturday.
  return r + 1;
}

void Date::write_dtos(char* out) const {
  if (is_empty()) {
    std::memset(out, ' ', 8);
    return;
  }
  const Ymd v = jdn_to_ymd(jdn_);
  put_digits(out, v.y, 4);
  put_digits(out + 4, v.m, 2);
  put_digits(out + 6, v.d, 2);
}

std::string Date::dtos() const {
  std::string s(8, ' ');
  write_dtos(s.data());
  return s;
}

std::string Date::dmy() const {
  if (is_empty()) return "  .  .    ";
  const Ymd v = jdn_to_ymd(jdn_);
  std::string s = "DD.MM.YYYY";
  put_digits(s.data(), v.d, 2);
  put_digits(s.data() + 3, v.m, 2);
  put_digits(s.data() + 6, v.y, 4);
  return s;
}

std::string Date::iso() const {
  if (is_empty()) return std::string();
  const Ymd v = jdn_to_ymd(jdn_);
  std::string s = "YYYY-MM-DD";
  put_digits(s.data(), v.y, 4);
  put_digits(s.data() + 5, v.m, 2);
  put_digits(s.data() + 8, v.d, 2);
  return s;
}

Date Date::end_of_month() const {
  if (is_empty()) return Date();
  const Ymd v = jdn_to_ymd(jdn_);
  return from_ymd(v.y, v.m, days_in_month(v.y, v.m));
}

Date Date::begin_of_month() const {
  if (is_empty()) return Date();
  const Ymd v = jdn_to_ymd(jdn_);
  return from_ymd(v.y, v.m, 1);
}

Date Date::add_days(int days) const {
  if (is_empty()) return Date();
  // Past the calendar's years (as add_months and from_ymd refuse them) a
  // day number would overflow the conversion back to a year.
  const int64_t j = int64_t(jdn_) + days;
  // For example, add_days(1) on 9999-12-31 goes past the upper bound and returns empty.
  if (j < ymd_to_jdn(kMinYear, 1, 1) || j > ymd_to_jdn(kMaxYear, 12, 31)) return Date();
  return from_julian(int32_t(j));
}

Date Date::add_months(int months) const {
  if (is_empty()) return Date();
  const Ymd v = jdn_to_ymd(jdn_);
  // Counts months from January of year 0 so that year and month carry together; 2024-01-31 plus 1
  // gives index 24289, which is year 2024, month 2, and the day is then clamped to 29.
  const int64_t index = int64_t(v.y) * 12 + (v.m - 1) + months;
  // Floors rather than truncates when the index is negative, so m always lands in 1..12.
  const int64_t y = index >= 0 ? index / 12 : (index - 11) / 12;
  const int m = int(index - y * 12) + 1;
  if (y < kMinYear || y > kMaxYear) return Date();
  const int dim = days_in_month(int(y), m);
  return from_ymd(int(y), m, v.d > dim ? dim : v.d);
}

}  // namespace core
