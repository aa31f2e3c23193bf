/*
 * Tests core::Date against fixed Julian day numbers and against a day-by-day walk from 1900 to
 * 2299. It also checks the rules for impossible and empty dates, the dtos, dmy and iso text forms
 * with their parsers, and the day of the week counted from Sunday as 1. Month and day arithmetic,
 * including how it handles month ends and the year range, is covered too. The last tests check
 * ordering, where the empty date comes first, and today().
 */
#include "core/date.h"

#include <gtest/gtest.h>

#include <vector>

namespace core {
namespace {

TEST(Date, JulianDayNumbersOfKnownDates) {
  EXPECT_EQ(Date::from_ymd(2000, 1, 1).julian(), 2451545);
  EXPECT_EQ(Date::from_ymd(1970, 1, 1).julian(), 2440588);
  EXPECT_EQ(Date::from_ymd(1900, 1, 1).julian(), 2415021);
  // 1582-10-15 is the first Gregorian day, so the count must match the published Julian day number
  // there too.
  EXPECT_EQ(Date::from_ymd(1582, 10, 15).julian(), 2299161);
  const Date d = Date::from_julian(2451545);
  EXPECT_EQ(d.year(), 2000);
  EXPECT_EQ(d.month(), 1);
  EXPECT_EQ(d.day(), 1);
}

TEST(Date, RoundTripsEveryDayOfFourCenturies) {
  Date d = Date::from_ymd(1900, 1, 1);
  // j starts at the first day and goes up by one each day, so a skipped or repeated day in
  // from_ymd breaks the match from that day on.
  int32_t j = d.julian();
  for (int y = 1900; y < 2300; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int day = 1; day <= days_in_month(y, m); ++day) {
        const Date x = Date::from_ymd(y, m, day);
        // ASSERT stops at the first mismatch, since every later day would fail as well.
        ASSERT_EQ(x.julian(), j) << y << "-" << m << "-" << day;
        ASSERT_EQ(x.year(), y);
        ASSERT_EQ(x.month(), m);
        ASSERT_EQ(x.day(), day);
        ++j;
      }
    }
  }
}

TEST(Date, ImpossibleDatesAreEmpty) {
  struct Case {
    int y, m, d;
  };
  // 1900 is no leap year because it divides by 100 but not by 400, while 2000 is one. Years
  // outside 1 to 9999 are refused too.
  const std::vector<Case> cases = {{2024, 2, 30}, {2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31},
                                   {2024, 13, 1}, {2024, 0, 10}, {2024, 1, 0},  {0, 1, 1},
                                   {2024, 12, 32}, {-5, 1, 1},   {10000, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_TRUE(Date::from_ymd(c.y, c.m, c.d).is_empty()) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_FALSE(Date::from_ymd(2024, 2, 29).is_empty());
  EXPECT_FALSE(Date::from_ymd(2000, 2, 29).is_empty());
}

TEST(Date, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(is_leap_year(2024));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_FALSE(is_leap_year(2023));
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2100, 2), 28);
  EXPECT_EQ(days_in_month(2023, 11), 30);
  EXPECT_EQ(days_in_month(2023, 12), 31);
  // A month outside 1 to 12 gives 0 days, not an error.
  EXPECT_EQ(days_in_month(2023, 13), 0);
  EXPECT_EQ(days_in_month(2023, 0), 0);
}

TEST(Date, TextForms) {
  const Date d = Date::from_ymd(2024, 3, 5);
  EXPECT_EQ(d.dtos(), "20240305");
  EXPECT_EQ(d.dmy(), "05.03.2024");
  EXPECT_EQ(d.iso(), "2024-03-05");
  // A default Date is empty: dtos gives eight blanks, dmy keeps its dots, iso gives empty text and
  // every part reads 0.
  const Date e;
  EXPECT_EQ(e.dtos(), "        ");
  EXPECT_EQ(e.dmy(), "  .  .    ");
  EXPECT_EQ(e.iso(), "");
  EXPECT_EQ(e.year(), 0);
  EXPECT_EQ(e.month(), 0);
  EXPECT_EQ(e.day(), 0);
  EXPECT_EQ(e.day_of_week(), 0);
  // A year under 1000 is zero-padded to four digits in dtos.
  EXPECT_EQ(Date::from_ymd(987, 6, 1).dtos(), "09870601");
}

TEST(Date, ParsesDtosAndDmy) {
  struct Case {
    const char* text;
    bool dtos;
    const char* expected_dtos;  // blanks = empty
  };
  // dtos text must be exactly eight digits that form a real date. dmy accepts one or two digits
  // for day and month but needs dots and a four-digit year. Any other text, or an impossible date,
  // reads as empty.
  const std::vector<Case> cases = {
      {"20240229", true, "20240229"}, {"20230229", true, "        "},
      {"20241301", true, "        "}, {"        ", true, "        "},
      {"", true, "        "},         {"2024022", true, "        "},
      {"2024-2-1", true, "        "}, {"19000101", true, "19000101"},
      {"05.03.2024", false, "20240305"}, {"5.3.2024", false, "20240305"},
      {"31.12.1999", false, "19991231"}, {"31.02.2024", false, "        "},
      {"01.13.2024", false, "        "}, {"  .  .    ", false, "        "},
      {"", false, "        "},         {"05.03.24", false, "        "},
      {"5/3/2024", false, "        "},  {"a5.03.2024", false, "        "},
      {"00.01.2024", false, "        "},
  };
  for (const auto& c : cases) {
    const Date d = c.dtos ? Date::from_dtos(c.text) : Date::from_dmy(c.text);
    EXPECT_EQ(d.dtos(), c.expected_dtos) << c.text;
  }
}

TEST(Date, DayOfWeekSundayIsOne) {
  // 2024-03-03 was a Sunday, so it counts as 1 and the Saturday after it as 7.
  EXPECT_EQ(Date::from_ymd(2024, 3, 3).day_of_week(), 1);   // Sunday
  EXPECT_EQ(Date::from_ymd(2024, 3, 4).day_of_week(), 2);   // Monday
  EXPECT_EQ(Date::from_ymd(2024, 3, 9).day_of_week(), 7);   // Saturday
  EXPECT_EQ(Date::from_ymd(2000, 1, 1).day_of_week(), 7);   // Saturday
}

TEST(Date, MonthArithmetic) {
  struct Case {
    const char* from;
    int months;
    const char* to;
  };
  // A day past the end of the target month becomes that month's last day: 31 January plus one
  // month is 29 February in 2024 but 28 February in 2023. Negative counts cross years, so
  // 2024-08-15 minus 20 months is 2022-12-15.
  const std::vector<Case> cases = {
      {"20240131", 1, "20240229"},  {"20230131", 1, "20230228"}, {"20240315", -3, "20231215"},
      {"20241130", 2, "20250130"},  {"20240229", 12, "20250228"}, {"20240229", -12, "20230228"},
      {"20240531", -1, "20240430"}, {"20240101", -1, "20231201"}, {"20240101", 0, "20240101"},
      {"20240815", -20, "20221215"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date::from_dtos(c.from).add_months(c.months).dtos(), c.to) << c.from << " " << c.months;
  }
  EXPECT_EQ(Date::from_dtos("20240210").end_of_month().dtos(), "20240229");
  // 2100 is no leap year, so its February ends on the 28th.
  EXPECT_EQ(Date::from_dtos("21000210").end_of_month().dtos(), "21000228");
  EXPECT_EQ(Date::from_dtos("20241231").end_of_month().dtos(), "20241231");
  EXPECT_EQ(Date::from_dtos("20240917").begin_of_month().dtos(), "20240901");
  EXPECT_EQ(Date::from_dtos("20231231").add_days(1).dtos(), "20240101");
  EXPECT_EQ(Date::from_dtos("20240301").add_days(-1).dtos(), "20240229");
  // Every arithmetic step on an empty date keeps it empty.
  EXPECT_TRUE(Date().end_of_month().is_empty());
  EXPECT_TRUE(Date().begin_of_month().is_empty());
  EXPECT_TRUE(Date().add_months(1).is_empty());
  EXPECT_TRUE(Date().add_days(1).is_empty());
  // Out of the calendar's years 1..9999: empty, never a day no year holds.
  EXPECT_EQ(Date::from_dtos("99991231").add_days(-1).dtos(), "99991230");
  EXPECT_TRUE(Date::from_dtos("99991231").add_days(1).is_empty());
  EXPECT_TRUE(Date::from_dtos("00010101").add_days(-1).is_empty());
  // A step far beyond year 9999 also gives empty, not a wrapped-around day.
  EXPECT_TRUE(Date::from_dtos("20240101").add_days(1055841318).is_empty());
}

TEST(Date, OrdersWithEmptyFirst) {
  const Date e;
  const Date a = Date::from_ymd(1900, 1, 1);
  const Date b = Date::from_ymd(2024, 1, 1);
  // The empty date sorts before every real date.
  EXPECT_LT(e, a);
  EXPECT_LT(a, b);
  EXPECT_EQ(Date::from_dmy("01.01.2024"), b);
  // 2024-01-01 plus 31 days is 2024-02-01.
  EXPECT_EQ(b.add_days(31) , Date::from_ymd(2024, 2, 1));
}

TEST(Date, TodayIsARealDate) {
  const Date t = Date::today();
  EXPECT_FALSE(t.is_empty());
  // The year bound rejects a clock read that gives a far too early date.
  EXPECT_GE(t.year(), 2020);
}

}  // namespace
}  // namespace core
