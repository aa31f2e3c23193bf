#include "xtarnvik/periods.h"

#include <gtest/gtest.h>

#include "core/codepage.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "vt_support.h"
#include "xtarnvik/windows.h"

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

BaseContext make_context() {
  return BaseContext(std::make_unique<screen::VirtualTerminal>(), core::CodePage::kCp852);
}

TEST(Okres, MonthAndYearOfValuesDatesAndTheWorkingPeriod) {
  BaseContext ctx = make_context();
  set_working_period(ctx, Okres::of(12, 2023));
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
    EXPECT_EQ(_MIESIAC(ctx, c.value), c.month);
    EXPECT_EQ(_ROK(ctx, c.value), c.year);
  }
  EXPECT_EQ(_MIESIAC(ctx, core::Date::from_ymd(2020, 2, 29)), 2);
  EXPECT_EQ(_ROK(ctx, core::Date::from_ymd(2020, 2, 29)), 2020);
  EXPECT_EQ(Okres::of(2, 2024).last_day(), core::Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(Okres::of(2, 2024).first_day(), core::Date::from_ymd(2024, 2, 1));
  EXPECT_TRUE(Okres().first_day().is_empty());
  // Each session keeps its own working period; one never set is today's.
  BaseContext other = make_context();
  EXPECT_EQ(working_period(other), Okres::of(core::Date::today()));
  EXPECT_EQ(working_period(ctx), Okres::of(12, 2023));
  set_working_period(ctx, Okres());
  EXPECT_EQ(_ROK(ctx, Okres()), core::Date::today().year());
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

namespace key = screen::key;

class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override { set_working_period(ctx, Okres::of(12, 2023)); }
  screen::VirtualTerminal* vt = new screen::VirtualTerminal();
  BaseContext ctx{std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852};
};

TEST_F(ChooserTest, OneMonthOfAYear) {
  struct Case {
    std::vector<int> keys;
    Okres preset;
    bool chosen;
    Okres expected;
  };
  const Case cases[] = {
      {{key::kEnter}, Okres(), true, Okres::of(12, 2023)},                      // the working period
      {{key::kUp, key::kPgDn, key::kEnter}, Okres(), true, Okres::of(11, 2024)},
      {{key::kDown, key::kEnter}, Okres(), true, Okres::of(1, 2023)},          // round the year
      {{key::kLeft, '-', key::kHome, key::kEnter}, Okres::of(5, 2020), true, Okres::of(1, 2018)},
      {{key::kDown, key::kEsc}, Okres::of(5, 2020), false, Okres::of(5, 2020)},
  };
  for (const auto& c : cases) {
    for (int k : c.keys) vt->add_key(k);
    Okres p = c.preset;
    EXPECT_EQ(WYB_OKRESU(ctx, 0, 0, p, true), c.chosen);
    EXPECT_EQ(p, c.expected) << _MIESIAC(ctx, p) << "/" << _ROK(ctx, p);
  }
  const std::string first = all_text(vt->at_wait().front());
  EXPECT_NE(first.find("rok 2023"), std::string::npos);
  EXPECT_NE(first.find("pa\xAB" "dziernik"), std::string::npos);  // converted names
}

// While it waits, the status line names the chooser's own keys (the year's
// too when a year is offered); afterwards the caller's line is back.
TEST_F(ChooserTest, TheStatusLineNamesTheChoosersKeys) {
  const struct {
    bool with_year;
    const char* keys;
  } cases[] = {
      {true, "Go`ra/Do`l`-Miesia`c, Lewo/Prawo,PgUp/PgDn-Rok, Enter-Wybo`r, Esc-Rezygnacja"},
      {false, "Go`ra/Do`l`-Miesia`c, Enter-Wybo`r, Esc-Rezygnacja"},
  };
  for (const auto& c : cases) {
    STATLINE(ctx, "Enter-Wybo`r  Strzal`ki-Menu  Esc-Koniec pracy");
    const std::string callers = ctx.screen().cells().row_text(screen::kRows - 1);
    vt->add_key(key::kEnter);
    Okres p;
    ASSERT_TRUE(WYB_OKRESU(ctx, 0, 0, p, c.with_year));
    const std::string waiting = vt->at_wait().back().row_text(screen::kRows - 1);
    EXPECT_EQ(waiting.find(core::polish(c.keys, core::CodePage::kCp852)), 0u) << waiting;
    EXPECT_EQ(ctx.screen().cells().row_text(screen::kRows - 1), callers);
    STATLINE(ctx, -1);
  }
}

TEST_F(ChooserTest, MonthWithoutYear) {
  vt->add_keys({key::kPgDn, key::kDown, key::kDown, key::kEnter});
  Okres p;
  ASSERT_TRUE(WYB_OKRESU(ctx, 0, 10, p, false));
  EXPECT_EQ(_MIESIAC(ctx, p), 2);
  EXPECT_EQ(_ROK(ctx, p), 2023);  // no year offered: the working year stays
  EXPECT_EQ(all_text(vt->at_wait().front()).find("rok "), std::string::npos);
}

TEST_F(ChooserTest, ARangeOfMonths) {
  Okres from, to;
  // From December 2023; a last month before it is refused, then January.
  vt->add_keys({key::kEnter, key::kUp, key::kEnter, 'x', key::kPgDn, key::kHome, key::kEnter});
  ASSERT_TRUE(WYB_OKRESU(ctx, 0, 0, from, to, true));
  EXPECT_EQ(from, Okres::of(12, 2023));
  EXPECT_EQ(to, Okres::of(1, 2024));
  bool refused = false;
  for (const auto& b : vt->at_wait())
    if (all_text(b).find("Koniec okresu nie mo\xBE" "e poprzedza\x86") != std::string::npos) refused = true;
  EXPECT_TRUE(refused);
  EXPECT_EQ(vt->keys_left(), 0u);

  // Esc in the second step leaves both as they were.
  vt->add_keys({key::kEnter, key::kEsc});
  Okres f2 = Okres::of(3, 2022), t2 = Okres::of(4, 2022);
  EXPECT_FALSE(WYB_OKRESU(ctx, 0, 0, f2, t2, true));
  EXPECT_EQ(f2, Okres::of(3, 2022));
  EXPECT_EQ(t2, Okres::of(4, 2022));
}

}  // namespace
}  // namespace xtarnvik
