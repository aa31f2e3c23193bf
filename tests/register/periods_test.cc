#include "register/periods.h"

#include <gtest/gtest.h>

namespace reg {
namespace {

TEST(Quarters, MonthToQuarterAndItsFirstAndLastMonth) {
  struct Case {
    int mc, quarter, first, last;
  } cases[] = {
      {1, 1, 1, 3},   {3, 1, 1, 3},    {4, 2, 4, 6},  {5, 2, 4, 6},   {6, 2, 4, 6},
      {7, 3, 7, 9},   {9, 3, 7, 9},    {10, 4, 10, 12}, {12, 4, 10, 12},
      {0, 0, 0, 0},   {13, 0, 0, 0},   {-1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NRKWARTAL(c.mc), c.quarter) << c.mc;
    EXPECT_EQ(MIES_PK(c.mc), c.first) << c.mc;
    EXPECT_EQ(MIES_KK(c.mc), c.last) << c.mc;
  }
}

TEST(Quarters, FractionalMonthIsNoMonth) {
  const core::Decimal three_and_half = *core::Decimal::parse("3.5");
  EXPECT_EQ(NRKWARTAL(three_and_half), 0);
  EXPECT_EQ(MIES_PK(three_and_half), 0);
  EXPECT_EQ(MIES_KK(three_and_half), 0);
  EXPECT_EQ(NRKWARTAL(*core::Decimal::parse("5.00")), 2);
  EXPECT_EQ(MIES_KK(*core::Decimal::parse("12")), 12);
}

std::array<std::string, 12> month_names() {
  return {" styczen  ", "luty", "marzec ", "kwiecien", "maj", "czerwiec",
          "lipiec",     "sierpien", "wrzesien", "pazdziernik", "listopad", " grudzien"};
}

TEST(Arab2Rzym, NumeralsAndMonthRange) {
  EXPECT_EQ(ARAB2RZYM(1), "I");
  EXPECT_EQ(ARAB2RZYM(3), "III");
  EXPECT_EQ(ARAB2RZYM(4), "IV");
  EXPECT_EQ(ARAB2RZYM(0), "");
  EXPECT_EQ(ARAB2RZYM(5), "");
  const auto names = month_names();
  EXPECT_EQ(ARAB2RZYM(2, false, names), "II");
  EXPECT_EQ(ARAB2RZYM(1, true, names), "I   (styczen - marzec)");
  EXPECT_EQ(ARAB2RZYM(3, true, names), "III (lipiec - wrzesien)");
  EXPECT_EQ(ARAB2RZYM(4, true, names), "IV  (pazdziernik - grudzien)");
  EXPECT_EQ(ARAB2RZYM(5, true, names), "");
}

TEST(MonthDates, FirstLastAndTypedDay) {
  EXPECT_EQ(first_day_of_month(2, 2017), core::Date::from_ymd(2017, 2, 1));
  EXPECT_EQ(last_day_of_month(2, 2017), core::Date::from_ymd(2017, 2, 28));
  EXPECT_EQ(last_day_of_month(2, 2024), core::Date::from_ymd(2024, 2, 29));
  EXPECT_TRUE(last_day_of_month(13, 2024).is_empty());
  EXPECT_TRUE(first_day_of_month(0, 2024).is_empty());

  const core::Date stored = core::Date::from_ymd(2017, 2, 10);
  EXPECT_EQ(date_with_day(28, stored), core::Date::from_ymd(2017, 2, 28));
  EXPECT_TRUE(date_with_day(29, stored).is_empty());  // not a real date: empty
  EXPECT_TRUE(date_with_day(0, stored).is_empty());
  EXPECT_TRUE(date_with_day(5, core::Date()).is_empty());
  EXPECT_TRUE(day_fits_month(28, stored));
  EXPECT_FALSE(day_fits_month(29, stored));
  EXPECT_FALSE(day_fits_month(0, stored));
  EXPECT_FALSE(day_fits_month(1, core::Date()));
  EXPECT_TRUE(day_fits_month(31, core::Date::from_ymd(2021, 12, 1)));
}

}  // namespace
}  // namespace reg
