// Calendar dates as day numbers with an empty value, as xBase keeps them.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class Date {
 public:
  constexpr Date() = default;  // empty
  // An impossible date (31 February, month 13, year 0) gives an empty date.
  static Date from_ymd(int year, int month, int day);
  // "YYYYMMDD" (DTOS text, STOD); blank or invalid text gives an empty date.
  static Date from_dtos(std::string_view text);
  // "DD.MM.YYYY" (also "D.M.YYYY"); blank or invalid text gives empty.
  static Date from_dmy(std::string_view text);
  // Days since 1 January 4713 BC (Julian day number); 0 is empty.
  static Date from_julian(int32_t jdn) { Date d; d.jdn_ = jdn; return d; }
  // Today's date on this machine (local time).
  static Date today();

  bool is_empty() const { return jdn_ == 0; }
  int32_t julian() const { return jdn_; }
  int year() const;   // 0 when empty
  int month() const;  // 0 when empty
  int day() const;    // 0 when empty
  int day_of_week() const;  // 1 = Sunday ... 7 = Saturday (DOW), 0 when empty

  // "YYYYMMDD", or eight blanks when empty.
  std::string dtos() const;
  // The same eight bytes written at `out` (a record's field) without a string.
  void write_dtos(char* out) const;
  // "DD.MM.YYYY", or "  .  .    " when empty.
  std::string dmy() const;
  // "YYYY-MM-DD" (XML dates), "" when empty.
  std::string iso() const;

  // Last day of the month; empty stays empty.
  Date end_of_month() const;
  // First day of the month; empty stays empty.
  Date begin_of_month() const;
  // Days later (earlier when negative); empty stays empty.
  Date add_days(int days) const;
  // Same day n months later (clamped to the month's end); empty stays empty.
  Date add_months(int months) const;

  friend bool operator==(const Date&, const Date&) = default;
  friend std::strong_ordering operator<=>(const Date& a, const Date& b) {
    return a.jdn_ <=> b.jdn_;
  }

 private:
  int32_t jdn_ = 0;
};

bool is_leap_year(int year);
int days_in_month(int year, int month);  // 0 for a month outside 1..12

}  // namespace core
