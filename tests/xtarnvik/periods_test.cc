#include "xtarnvik/periods.h"

#include <gtest/gtest.h>

namespace xtarnvik {
namespace {

TEST(Okres, OrdersPeriodsInTimeWhateverTheirForm) {
  struct Case {
    int m1, y1, m2, y2;
    int expected;  // sign of _OKRES(m1, y1) - _OKRES(m2, y2)
  };
  const Case cases[] = {
      {12, 2002, 1, 2003, -1}, {1, 2003, 1, 2003, 0},  {2, 2003, 1, 2003, 1},
      {1, 2022, 12, 2021, 1},  {12, 2021, 1, 2021, 1}, {1, 2016, 12, 2015, 1},
  };
  for (const auto& c : cases) {
    const int d = _OKRES(c.m1, c.y1) - _OKRES(c.m2, c.y2);
    EXPECT_EQ((d > 0) - (d < 0), c.expected) << c.m1 << "/" << c.y1 << " vs " << c.m2 << "/" << c.y2;
  }
  // One argument: a date or a chooser value of the same month numbers alike.
  const core::Date d = core::Date::from_ymd(2021, 7, 19);
  EXPECT_EQ(_OKRES(d), _OKRES(7, 2021));
  EXPECT_EQ(_OKRES(Okres::of(7, 2021)), _OKRES(7, 2021));
  EXPECT_EQ(_OKRES(core::Date::from_ymd(2002, 12, 31)) < _OKRES(1, 2003), true);
  EXPECT_EQ(_OKRES(core::Date::from_ymd(2003, 1, 1)) >= _OKRES(1, 2003), true);
  // Consecutive months number consecutively, across a year's end too.
  EXPECT_EQ(_OKRES(1, 2024) - _OKRES(12, 2023), 1);
  // Empty values come before every real period.
  EXPECT_EQ(_OKRES(Okres()), 0);
  EXPECT_EQ(_OKRES(core::Date()), 0);
  EXPECT_LT(_OKRES(Okres()), _OKRES(1, 1));
}

TEST(Okres, MonthAndYearOfValuesDatesAndTheWorkingPeriod) {
  set_working_period(Okres::of(12, 2023));
  struct Case {
    Okres value;
    int month, year;
  };
  const Case cases[] = {
      {Okres::of(3, 2024), 3, 2024},
      {Okres::of(core::Date::from_ymd(2016, 7, 1)), 7, 2016},
      {Okres(), 12, 2023},             // empty: the working period
      {Okres::of(13, 2024), 12, 2023}, // no such month: empty
      {Okres::of(0, 2024), 12, 2023},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_MIESIAC(c.value), c.month);
    EXPECT_EQ(_ROK(c.value), c.year);
  }
  EXPECT_EQ(_MIESIAC(core::Date::from_ymd(2020, 2, 29)), 2);
  EXPECT_EQ(_ROK(core::Date::from_ymd(2020, 2, 29)), 2020);
  EXPECT_EQ(Okres::of(2, 2024).last_day(), core::Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(Okres::of(2, 2024).first_day(), core::Date::from_ymd(2024, 2, 1));
  EXPECT_TRUE(Okres().first_day().is_empty());
  set_working_period(Okres());
  EXPECT_EQ(_ROK(Okres()), core::Date::today().year());
}

TEST(Nastepny, MovesToTheNextMonth) {
  struct Case {
    int m, y, next_m, next_y;
  };
  const Case cases[] = {{1, 2024, 2, 2024}, {11, 2024, 12, 2024}, {12, 2024, 1, 2025}, {12, 1999, 1, 2000}};
  for (const auto& c : cases) {
    int m = c.m, y = c.y;
    _NASTEPNY(m, y);
    EXPECT_EQ(m, c.next_m);
    EXPECT_EQ(y, c.next_y);
  }
  // A loop from October to March visits six months and ends.
  int m = 10, y = 2023, visited = 0;
  while (_OKRES(m, y) <= _OKRES(3, 2024)) {
    ++visited;
    _NASTEPNY(m, y);
  }
  EXPECT_EQ(visited, 6);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(y, 2024);
}

}  // namespace
}  // namespace xtarnvik
