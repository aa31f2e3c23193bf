#include "xveldra/rates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xveldra {
namespace {

core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// Rates whose every column differs, so a value in the wrong place shows:
// column k of rates(b) is b.k5 (e.g. 2.35 for b = 2, k = 3).
YearRates distinct_rates(int base) {
  YearRates r{};
  for (int k = 0; k <= 9; ++k) r[k] = core::Decimal::from_units(base * 100 + k * 10 + 5, 2);
  return r;
}

SuiteContext context_with_rates() {
  SuiteContext ctx;
  ctx.lib.tables_dir = "/nonexistent/office/DANE";  // nothing to read again
  ctx.lib.rates[2021] = distinct_rates(1);
  ctx.lib.rates[2024] = distinct_rates(2);
  ctx.lib.rates_loaded = true;
  return ctx;
}

TEST(CzytajRycz, ElevenArgumentsFillColumnsOneToFiveThenZeroThenSixToNine) {
  SuiteContext ctx = context_with_rates();
  core::Decimal v[10];
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2024, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                      &v[8], &v[9]}));
  const int columns[10] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(v[i], distinct_rates(2)[columns[i]]) << "argument " << i + 2;
  }
}

TEST(CzytajRycz, ContextFormFillsEachRyStawWithItsOwnColumn) {
  SuiteContext ctx = context_with_rates();
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2021));
  EXPECT_EQ(ctx.ry_staw0, dec("1.05"));
  EXPECT_EQ(ctx.ry_staw1, dec("1.15"));
  EXPECT_EQ(ctx.ry_staw5, dec("1.55"));
  EXPECT_EQ(ctx.ry_staw6, dec("1.65"));
  EXPECT_EQ(ctx.ry_staw9, dec("1.95"));
}

TEST(CzytajRycz, NineArgumentsFillEightValuesAndLeaveTheRest) {
  SuiteContext ctx = context_with_rates();
  ctx.ry_staw8 = dec("77");
  ctx.ry_staw9 = dec("78");
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2024, {&ctx.ry_staw1, &ctx.ry_staw2, &ctx.ry_staw3, &ctx.ry_staw4,
                                      &ctx.ry_staw5, &ctx.ry_staw0, &ctx.ry_staw6, &ctx.ry_staw7}));
  EXPECT_EQ(ctx.ry_staw0, dec("2.05"));
  EXPECT_EQ(ctx.ry_staw7, dec("2.75"));
  EXPECT_EQ(ctx.ry_staw8, dec("77"));
  EXPECT_EQ(ctx.ry_staw9, dec("78"));
  // RY_STAW knows every column of the year, also those not passed.
  EXPECT_EQ(RY_STAW(ctx, 9), dec("2.95"));
}

TEST(RyStaw, FollowsTheLastSuccessfulRead) {
  SuiteContext ctx = context_with_rates();
  EXPECT_EQ(RY_STAW(ctx, 3), core::Decimal()) << "nothing read yet";
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2021));
  EXPECT_EQ(RY_STAW(ctx, 3), dec("1.35"));
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2024));
  EXPECT_EQ(RY_STAW(ctx, 3), dec("2.35"));
  // A year without rates (no table to read it from either) fails, fills
  // nothing and leaves the year in force.
  ctx.ry_staw3 = dec("50");
  EXPECT_FALSE(CZYTAJ_RYCZ(ctx, 1999));
  EXPECT_EQ(ctx.ry_staw3, dec("50"));
  EXPECT_EQ(RY_STAW(ctx, 3), dec("2.35"));
}

TEST(RyStaw, ColumnsOutsideZeroToNineAreZero) {
  SuiteContext ctx = context_with_rates();
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2024));
  EXPECT_EQ(RY_STAW(ctx, 10), core::Decimal());
  EXPECT_EQ(RY_STAW(ctx, -1), core::Decimal());
  EXPECT_EQ(RY_STAW(ctx, 0), dec("2.05"));
}

TEST(ColumnOrder, ParsesDistinctDigitsInDisplayOrder) {
  struct Case {
    const char* text;
    std::optional<std::vector<int>> order;
  } cases[] = {
      {"8530", std::vector<int>{8, 5, 3, 0}},
      {" 9 8  ", std::vector<int>{9, 8}},
      {"          ", std::vector<int>{}},
      {"9876543210", std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"883", std::nullopt},
      {"8a3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_column_order(c.text), c.order) << c.text;
}

TEST(ColumnOrder, PlacesAndColumnsAnswerEachOther) {
  SuiteContext ctx = context_with_rates();
  ctx.lib.column_order = {8, 5, 3, 0};
  ctx.lib.column_order_valid = true;
  EXPECT_EQ(LEN_KOLEJ(ctx), 4);
  EXPECT_EQ(RY_KOLEJ(ctx, 1), 8);
  EXPECT_EQ(RY_KOLEJ(ctx, 4), 0);
  EXPECT_EQ(RY_KOLEJ(ctx, 0), std::nullopt);
  EXPECT_EQ(RY_KOLEJ(ctx, 5), std::nullopt);
  EXPECT_EQ(RY_ASCAN(ctx, 0), 4);
  EXPECT_EQ(RY_ASCAN(ctx, 5), 2);
  EXPECT_EQ(RY_ASCAN(ctx, 1), 0);
  for (int place = 1; place <= LEN_KOLEJ(ctx); ++place) {
    EXPECT_EQ(RY_ASCAN(ctx, *RY_KOLEJ(ctx, place)), place);
  }
}

TEST(ColumnOrder, UsableOnlyWithPlacesWhoseRatesAreSet) {
  SuiteContext ctx = context_with_rates();
  ctx.lib.column_order = {8, 5, 3};
  ctx.lib.column_order_valid = true;
  EXPECT_FALSE(RY_WER_KOL(ctx)) << "no year read yet";
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2024));
  EXPECT_TRUE(RY_WER_KOL(ctx));
  ctx.lib.rates[2023] = distinct_rates(3);
  ctx.lib.rates[2023][5] = core::Decimal();
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2023));
  EXPECT_FALSE(RY_WER_KOL(ctx)) << "column 5 has no rate in 2023";
  ctx.lib.column_order.clear();
  ASSERT_TRUE(CZYTAJ_RYCZ(ctx, 2024));
  EXPECT_FALSE(RY_WER_KOL(ctx)) << "no places";
}

TEST(SuiteContext, MonthNamesInTheOfficesLetters) {
  const auto names = month_names(core::CodePage::kCp852);
  EXPECT_EQ(core::to_utf8(names[0], core::CodePage::kCp852), "styczeń");
  EXPECT_EQ(core::to_utf8(names[9], core::CodePage::kCp852), "październik");
  EXPECT_EQ(month_names(core::CodePage::kNone)[11], "grudzien");
}

}  // namespace
}  // namespace xveldra
