// The entry form of the register: its rows by regime and column order, the
// date checks, the dates it writes, and the forms of computed entries.
#include "screens_fixture.h"

namespace reg {
namespace {

namespace key = screen::key;
using core::Decimal;

TEST_F(Register, DateChecksShowTheirMessages) {
  struct Case {
    core::Date date;
    int mies_p, mies_k, rok_p;
    const char* kind;
    bool ok;
    const char* message;
  } cases[] = {
      {{}, 4, 6, 2020, "przychodu", false, "Wprowadzana data nie mo"},
      {core::Date::from_ymd(2020, 4, 1), 4, 6, 2020, "przychodu", true, nullptr},
      {core::Date::from_ymd(2020, 6, 30), 4, 6, 2020, "przychodu", true, nullptr},
      {core::Date::from_ymd(2020, 7, 1), 4, 6, 2020, "przychodu", false,
       "Data przychodu musi nale"},
      {core::Date::from_ymd(2019, 5, 1), 4, 6, 2020, "przychodu", false, "do kwarta"},
      {core::Date::from_ymd(2018, 7, 2), 4, 6, 2018, "spisu", false, "2 z roku 2018!"},
  };
  for (const Case& c : cases) {
    start_session();
    if (!c.ok) vt_->add_key(key::kEnter);
    EXPECT_EQ(OK_D_PRZ(s().base(), c.mies_p, c.mies_k, c.rok_p, c.date, c.kind), c.ok);
    if (c.message) {
      EXPECT_TRUE(shown_anywhere(c.message)) << c.message;
    } else {
      EXPECT_TRUE(vt_->at_wait().empty());
    }
  }
  struct DayCase {
    int day;
    core::Date stored;
    bool ok;
    const char* ending;
  } days[] = {
      {0, core::Date::from_ymd(2020, 2, 1), false, "1 do 29"},
      {29, core::Date::from_ymd(2020, 2, 1), true, nullptr},
      {29, core::Date::from_ymd(2021, 2, 1), false, "1 do 28"},
      {31, core::Date::from_ymd(2021, 4, 1), false, "1 do 30"},
      {1, core::Date(), false, "1 do 00"},  // an empty date has no days
  };
  for (const DayCase& c : days) {
    start_session();
    if (!c.ok) vt_->add_key(key::kEnter);
    EXPECT_EQ(OK_DZIEN(s().base(), c.day, c.stored), c.ok) << c.day;
    if (c.ending) {
      EXPECT_TRUE(shown_anywhere(c.ending)) << c.ending;
    }
  }
}

TEST(EntryForm, RowsOfTheFormByRegimeAndColumnOrder) {
  using Cols = std::vector<std::optional<int>>;
  struct Case {
    EntryFormLayout layout;
    Cols columns;
    int bottom, remarks;
  } cases[] = {
      {fixed_form_layout(core::Date::from_ymd(2021, 3, 1)), {7, 6, 5, 4, 3, 2, 1, 0}, 22, 21},
      {fixed_form_layout(core::Date::from_ymd(2016, 1, 1)), {5, 4, 3, 2, 1, 0, 6}, 21, 20},
      {fixed_form_layout(core::Date::from_ymd(2015, 12, 1)), {5, 4, 3, 2, 1, 0}, 21, 20},
      {fixed_form_layout(core::Date::from_ymd(2002, 12, 1)), {3, 2, 1}, 18, 17},
      {ten_form_layout({3, 1, 0}), {3, 1, 0}, 17, 16},
      {ten_form_layout({}), {}, 14, 13},
      {ten_form_layout({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}), {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 23, 22},
      {ten_form_layout({3, 12, 0}), {3, std::nullopt, 0}, 17, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.layout.columns, c.columns);
    EXPECT_EQ(c.layout.bottom, c.bottom);
    EXPECT_EQ(c.layout.remarks_row, c.remarks);
    // The status line keeps the last row; the window ends above it.
    EXPECT_LT(c.layout.bottom, screen::kRows - 1);
  }
}

// Ten places in the column order: the form's window ends above the status
// line, which keeps the form's keys.
TEST_F(Register, TheTenPlaceFormEndsAboveTheStatusLine) {
  s().suite.lib.column_order = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  open_period(2024, 3);
  vt_->add_keys({key::kEnter, key::kEsc});  // a revenue entry; Esc leaves the form
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  const screen::CellBuffer* form = screen_with("Nowy", "Uwagi:");
  ASSERT_NE(form, nullptr);
  int bottom = -1;
  for (int r = 0; r < screen::kRows; ++r)
    if (form->row_text(r).find("Uwagi:") != std::string::npos) bottom = r + 1;
  ASSERT_GT(bottom, 0);
  EXPECT_LT(bottom, screen::kRows - 1);
  EXPECT_EQ(form->row_text(bottom).substr(2, 1), "+") << form->row_text(bottom);
  EXPECT_EQ(form->row_text(bottom).substr(75, 1), "+") << form->row_text(bottom);
  EXPECT_EQ(form->row_text(screen::kRows - 1).substr(0, 26), "Enter/Ctrl_W-Potwierdzenie");
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 0u);
}

TEST_F(Register, ATaxDueEntryIsComputedAgainWhenItsFormOpens) {
  struct Case {
    int ryc_zpodst;
    const char* tax;
  } cases[] = {{1, "30.00"}, {2, "30.01"}};  // 1000.40 at 3 %: base 1000, or 30.012
  for (const Case& c : cases) {
    start_session();
    s().params.ryc_zpodst = c.ryc_zpodst;
    s().params.ryc_zaok = 2;
    open_period(2018, 6);
    if (c.ryc_zpodst == 1) {
      put_entry("p", core::Date::from_ymd(2018, 6, 30), 1, 2, "99.00", "NALEZNY PODATEK");
      set_period(0, 2, "1000.40");
    }
    ASSERT_TRUE(zazidov_area(s())->go_top());
    vt_->add_key(key::kCtrlW);
    press(s(), key::kEnter);
    EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.go_to(z.recno()));
    EXPECT_EQ(z.get_decimal("PRZYCH_2"), dec(c.tax)) << c.ryc_zpodst;
    // The tax due entry feeds no totals.
    EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[2], dec("1000.40"));
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
}

TEST_F(Register, TheEntryFormWritesTheRevenueDate) {
  auto text = [](const char* t) {
    std::vector<int> v;
    for (const char* p = t; *p; ++p) v.push_back(static_cast<unsigned char>(*p));
    return v;
  };
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<int> E{key::kEnter}, W{key::kCtrlW}, Esc{key::kEsc};
  struct Case {
    const char* what;
    bool quarterly;
    core::Date stored;  // the entry edited; empty: a new entry through Ins
    int p_query;
    std::vector<int> keys;
    core::Date expected;
    const char* shown;
    const char* not_shown;
  } cases[] = {
      // Monthly: the day typed, the month and year kept.
      {"new entry", false, {}, 1, join({E, text("15"), W}), core::Date::from_ymd(2018, 5, 15),
       "Nowy", "Edycja"},
      // Quarterly: the 31st moved to a 30-day month of the quarter, no day message.
      {"quarterly 31 May to 30 June", true, core::Date::from_ymd(2018, 5, 31), 1,
       join({E, text("30062018"), W}), core::Date::from_ymd(2018, 6, 30), "Edycja",
       "Niepoprawny"},
      // A date outside the quarter is refused; Esc then gives the stored one back.
      {"quarterly, July refused", true, core::Date::from_ymd(2018, 5, 31), 1,
       join({E, text("01072018"), E, E, Esc}), core::Date::from_ymd(2018, 5, 31),
       "musi nale", nullptr},
      // p_query 2: the edit question, then Esc asks whether to go on; yes returns.
      {"Esc, go on", false, core::Date::from_ymd(2018, 5, 3), 2,
       join({E, Esc, text("T"), E, text("20"), W}), core::Date::from_ymd(2018, 5, 20),
       "Czy kontynuowa", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    s().suite.p_query = c.p_query;
    open_period(2018, c.quarterly ? 4 : 5, c.quarterly);
    if (!c.stored.is_empty()) {
      put_entry(" ", c.stored, 1, 5, "10.00");
      ASSERT_TRUE(zazidov_area(s())->go_top());
    } else {
      vt_->add_key(key::kEnter);  // the add menu: revenue
    }
    for (int k : c.keys) vt_->add_key(k);
    press(s(), c.stored.is_empty() ? key::kIns : key::kEnter);
    EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.seek(period_key(s(), 2018, c.expected.month())).value());
    EXPECT_EQ(z.get_date("DATA_PRZCH"), c.expected);
    EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(1));
    if (c.shown) {
      EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    }
    if (c.not_shown) {
      EXPECT_FALSE(shown_anywhere(c.not_shown)) << c.not_shown;
    }
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
}

TEST_F(Register, ATaxAfterDeductionsEntryAsksBaseThenTaxThenTransfer) {
  s().params.ryc_zpodst = 3;
  s().params.ryc_zaok = 3;
  open_period(2019, 6);
  put_entry(" ", core::Date::from_ymd(2019, 6, 4), 1, 2, "1234.56");
  set_period(0, 2, "1234.56", "10.30");  // column 2 at 3 %
  bool transfer = false;
  routines_above(s()).ZROB_PRZEL = [&](Session&, int) { transfer = true; };
  vt_->add_keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});  // item 5
  vt_->add_key(key::kEnter);  // the entry date
  vt_->add_keys({key::kEnter, key::kEnter, 'N'});  // base: yes; tax: yes; transfer: no
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  // The questions in their order.
  auto first = [&](std::string_view text) {
    const auto& screens = vt_->at_wait();
    for (size_t i = 0; i < screens.size(); ++i)
      for (int r = 0; r < screen::kRows; ++r)
        if (screens[i].row_text(r).find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  const int base = first("opodatkowania do z");
  const int tax = first("obliczony podatek");
  const int order = first("polecenie przelewu");
  ASSERT_GE(base, 0);
  EXPECT_LT(base, tax);
  EXPECT_LT(tax, order);
  EXPECT_FALSE(transfer);
  // Base 1235 x 3 % = 37.05, less 10.30 = 26.75, rounded to whole zloty.
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.seek_last(period_key(s(), 2019, 6)).value());
  EXPECT_EQ(z.get_char("STATUS_POZ"), "s");
  EXPECT_EQ(z.get_decimal("PRZYCH_1"), dec("27.00"));
}

}  // namespace
}  // namespace reg
