// The register browse on the virtual terminal: its columns and geometry by
// year, the add menu, closed and empty periods, the quarterly title and
// range, its early ways out.
#include "screens_fixture.h"

namespace reg {
namespace {

namespace key = screen::key;
using core::Decimal;

// Each case sets the column order, reads the year's rates and empties the register context before
// browse_setup, so nothing from the previous year's case reaches the next one's columns, panel
// rows or headings.
TEST_F(Register, BrowseColumnsAndGeometryFollowTheRegimeOfTheYear) {
  struct Case {
    int year;
    std::vector<int> order;
    size_t columns;
    int dbe_y2, bottom;
    std::string fifth_heading, total_heading;
  } cases[] = {
      {2002, {}, 9, 18, 22, "Kwota przychodu;     4.0 %;      (5)", "Ogo`l`em przych;  (5 + 6 + 7);      (8)"},
      {2010, {}, 12, 15, 22, "     Kwota;     6.0 %;      (5)", "Ogo`l`em przych;  (5+6+7+8+9);     (10)"},
      {2018, {}, 14, 13, 22, "     Kwota;     6.0 %;      (5)", "Ogo`l`em przych; (5+6+7+8+9+10) ;     (11)"},
      {2021, {}, 15, 13, 22, "Kwota przychodu;wg stawki  8.0 %;      (5)",
       "  Ogo`l`em przycho`d; (5+6+7+8+9+10+11) ;     (12)"},
      // From 2022 the enterprise's order: 8, 5, 3, then column 1, total, 0.
      {2023, {8, 5, 3, 1, 0}, 12, 16, 22, "Kwota przychodu;wg stawki  9.0 %;      (5)",
       "  Ogo`l`em przycho`d; (5+6+7+8) ;     (9)"},
      // Without columns 1 and 0: column 1 still shown, no column 0; the
      // panel's last line shows rate 1 (two places + 1 = three lines).
      {2024, {3, 9}, 10, 18, 22, "Kwota przychodu;wg stawki  4.0 %;      (5)",
       "  Ogo`l`em przycho`d; (5+6+7) ;     (8)"},
      // Eight places: six panel lines, dbe_y2 15.
      {2025, {9, 8, 7, 6, 5, 4, 3, 2}, 16, 15, 22, "Kwota przychodu;wg stawki 10.0 %;      (5)",
       "  Ogo`l`em przycho`d; (5+6+7+8+9+10+11+12+13) ;     (14)"},
  };
  for (const Case& c : cases) {
    s().suite.lib.column_order = c.order;
    ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(s().suite, c.year));
    // A fresh RegisterContext makes browse_setup depend only on this case's order, rates and
    // regime.
    s().reg = RegisterContext{};
    const Regime regime = rate_regime(core::Date::from_ymd(c.year, 1, 1));
    const BrowseSetup b = browse_setup(s(), regime, 25, 60);
    ASSERT_EQ(b.columns.size(), c.columns) << c.year;
    EXPECT_EQ(b.dbe_y2, c.dbe_y2) << c.year;
    EXPECT_EQ(b.panel_bottom, c.bottom) << c.year;
    EXPECT_EQ(b.columns[0].heading, " ;  Lp.; (1)");
    EXPECT_EQ(b.columns[4].heading, c.fifth_heading) << c.year;
    bool total_found = false;
    // The total column is searched for rather than indexed, because its place moves with the
    // order: with 2023's order it is index 8, after column 1 at index 7.
    for (const auto& col : b.columns) total_found = total_found || col.heading == c.total_heading;
    EXPECT_TRUE(total_found) << c.year << " " << c.total_heading;
    // The owner column only from 2016.
    EXPECT_EQ(b.columns.back().picture == std::string(55, 'x'), c.year >= 2016) << c.year;
  }
}

// The set is closed and the register context reset before RYCZ_EWI, so the browse opens everything
// itself, as from the menu; Enter answers the month chooser, and Esc leaves the browse once it has
// been drawn.
TEST_F(Register, BrowseShowsRowsTitleStatusAndPanel) {
  open_period(2023, 3);
  put_entry(" ", core::Date::from_ymd(2023, 3, 5), 1, 8, "1000.00", "FV 1/2023");
  put_entry("z", core::Date::from_ymd(2023, 3, 31), 2, 1, "100.00", "ODLICZENIE OD PODATKU");
  set_period(0, 8, "1000.00", "100.00");
  xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  s().reg.reset();
  xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(3, 2023));
  vt_->add_keys({key::kEnter /* month chooser */, key::kEsc /* leave */});
  RYCZ_EWI(s());
  const screen::CellBuffer* b = vt_->first_showing("FV 1/2023");
  ASSERT_NE(b, nullptr);
  // All rows are joined with newlines so one find covers the whole screen and a failure prints the
  // screen as it was.
  const std::string all = [&] {
    std::string t;
    for (int r = 0; r < screen::kRows; ++r) t += b->row_text(r) + "\n";
    return t;
  }();
  EXPECT_NE(all.find("marzec  2023"), std::string::npos) << all;
  EXPECT_NE(all.find("F4/Enter-Edycja,Ins-Dodaj"), std::string::npos) << all;
  // Deduction from tax: 0 in the column-1 column, 100.00 in the total.
  EXPECT_NE(all.find("ODLICZENIE OD PODATKU"), std::string::npos);
  // Panel: revenue 1000.00 at 9 % on the line of column 8, tax 90.00;
  // deduction from tax 100.00; tax after deductions 0.
  const int r8 = 16 - 2 + 1;  // dbe_y2 16, first line
  // r8 is 15; each amount is a twelve-character field, so 1000.00 at 9 % gives 90.00 in columns 63
  // to 74 of that row.
  EXPECT_EQ(b->row_text(r8).substr(12, 12), "    1 000.00") << b->row_text(r8);
  EXPECT_EQ(b->row_text(r8).substr(63, 12), "       90.00") << b->row_text(r8);
  // Tax 90.00 less the 100.00 deduction is expected to show as 0.00, not -10.00.
  EXPECT_EQ(b->row_text(21).substr(32, 12), "      100.00") << b->row_text(21);
  EXPECT_EQ(b->row_text(21).substr(63, 12), "        0.00") << b->row_text(21);
}

// From 2019 the stock-taking item is gone, so deduction from tax moves from item 5 to 4, and item
// 6, like item 0, chooses nothing.
TEST(AddMenu, SixItemsBefore2019FiveFrom2019) {
  struct Case {
    int year;
    size_t items;
    int item;
    AddChoice choice;
  } cases[] = {
      {2018, 6, 4, AddChoice::kStockTaking},        {2018, 6, 5, AddChoice::kDeductionFromTax},
      {2018, 6, 6, AddChoice::kTaxAfterDeductions}, {2019, 5, 4, AddChoice::kDeductionFromTax},
      {2019, 5, 5, AddChoice::kTaxAfterDeductions}, {2019, 5, 6, AddChoice::kNone},
      {2019, 5, 3, AddChoice::kTaxDue},             {2019, 5, 0, AddChoice::kNone},
  };
  // Only the year of the date matters here, so 1 January of each year stands for the whole year.
  for (const Case& c : cases) {
    const core::Date mies = core::Date::from_ymd(c.year, 1, 1);
    EXPECT_EQ(add_menu_items(mies).size(), c.items) << c.year;
    EXPECT_EQ(add_choice(mies, c.item), c.choice) << c.year << " " << c.item;
  }
}

TEST_F(Register, AClosedPeriodRefusesAddingAndDeletingButShowsTheRegister) {
  open_period(2020, 5);
  put_entry(" ", core::Date::from_ymd(2020, 5, 3), 1, 5, "50.00");
  set_period(3, 5, "50.00");
  // Ins: the message; Del: nothing; then the browse is left.
  vt_->add_keys({key::kEnter});
  s().base().screen().stuff(key::kIns);
  s().base().screen().inkey(false);
  // The return of 1 after Ins and after Del keeps the browse going, while the record count left at
  // the one entry shows neither added nor deleted anything.
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
  EXPECT_TRUE(shown_anywhere("zamkni"));
  s().base().screen().stuff(key::kDel);
  s().base().screen().inkey(false);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
  // Unlike an open period's status line, it lacks Ins-Dodaj and Del-Kasuj.
  EXPECT_EQ(browse_status_line(is_closed(3)),
            "Enter/F4-Edycja uwag,F6-Wydruk,Ctrl+P-Przelew do US,Esc/Ctrl_W-Koniec");
  // The period totals still carry the entry's 50.00 in column 5.
  EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[5], dec("50.00"));
}

// August 2024 lies in quarter III, so the entry of 30 September is inside the range and the one of
// 1 October falls outside it.
TEST_F(Register, QuarterlyBrowseTitleAndRange) {
  s().suite.lib.quarterly = true;
  open_period(2024, 7, true);
  put_entry(" ", core::Date::from_ymd(2024, 9, 30), 1, 8, "5.00", "FV WRZESIEN");
  put_entry(" ", core::Date::from_ymd(2024, 10, 1), 1, 8, "5.00", "FV PAZDZIERNIK");
  xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  s().reg.reset();
  xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(8, 2024));
  vt_->add_keys({key::kEnter, key::kEsc});  // quarter III (preselected); leave
  RYCZ_EWI(s());
  const screen::CellBuffer* b = screen_with("FV WRZESIEN", "Ins-Dodaj");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->row_text(0).find("kwarta"), std::string::npos) << b->row_text(0);
  EXPECT_NE(b->row_text(0).find(": 3  2024"), std::string::npos) << b->row_text(0);
  EXPECT_EQ(screen_with("FV PAZDZIERNIK", "Ins-Dodaj"), nullptr);
}

// With no entries in the closed period, the key handler returns 0 after the message, ending the
// browse.
TEST_F(Register, AClosedEmptyPeriodSaysSoAndTheBrowseEnds) {
  open_period(2020, 5);
  set_period(2);
  vt_->add_key(key::kEnter);  // the message
  press(s(), key::kNone);
  EXPECT_EQ(F_ZAZIDOV(s(), 3), 0);
  EXPECT_TRUE(shown_anywhere("Ewidencja zazid"));
  EXPECT_TRUE(shown_anywhere("zamkni"));
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 0u);
}

// Each way out must restore everything: the screen cell for cell, the selected alias, an empty
// register context, a closed table set and every queued key read.
TEST_F(Register, TheBrowseLeavesNothingBehindOnItsEarlyWaysOut) {
  struct Case {
    const char* what;
    int year;
    bool order_valid;
    std::vector<int> keys;
    const char* shown;
    bool no_enterprise = false;
    const char* also_shown = nullptr;  // a second line of the message
  } cases[] = {
      {"Esc in the month chooser", 2023, true, {key::kEsc}, nullptr},
      {"no column order from 2022", 2023, false, {key::kEnter, key::kEnter},
       "Brak zdefiniowanych stawek"},
      // Missing rates or a missing enterprise are told, never a silent end.
      {"no rates for the year", 2031, true, {key::kEnter, key::kEnter},
       "Brak stawek rycza\x88tu na rok 2031 !"},
      {"an office without enterprises", 2023, true, {key::kEnter}, "W kartotece nie ma \xBE" "adnej firmy.",
       true, "zazidov-office demo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new session per case keeps one case's cleared enterprises or order flag from reaching the
    // next.
    start_session();
    s().suite.lib.column_order_valid = c.order_valid;
    if (c.no_enterprise) s().suite.p_przds.clear();
    xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(3, c.year));
    xtarnvik::SAY(s().base(), 5, 5, "EKRAN GLOWNY");
    // A copy of the cells, compared whole after the browse ends, so any leftover window or message
    // fails the check.
    const screen::CellBuffer before = s().base().screen().cells();
    const std::string area = xtarnvik::table_session(s().base()).selected_alias();
    for (int k : c.keys) vt_->add_key(k);
    RYCZ_EWI(s());
    if (c.shown) {
      EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    }
    if (c.also_shown) {
      EXPECT_TRUE(shown_anywhere(c.also_shown)) << c.also_shown;
    }
    EXPECT_FALSE(shown_anywhere("Ins-Dodaj"));
    EXPECT_TRUE(s().base().screen().cells() == before);
    EXPECT_EQ(xtarnvik::table_session(s().base()).selected_alias(), area);
    EXPECT_FALSE(s().reg.has_value());
    EXPECT_EQ(zazidov_area(s()), nullptr);  // the table set is closed again
    // A key left over means the browse ended before asking as many questions as the case expects.
    EXPECT_EQ(vt_->keys_left(), 0u);
  }
}

// Kinds "z" and "s" leave column 1 at 0 while the total shows 100.00; kinds " " and "o" show
// 100.00 in both.
TEST_F(Register, ColumnOneShowsNoAmountOfADeductionFromTaxButTheTotalDoes) {
  open_period(2023, 3);  // order 8, 5, 3, 1, 0: column 1 is the 8th, the total the 9th
  const BrowseSetup b = browse_setup(s(), Regime::kTen, 25, 60);
  ASSERT_EQ(b.columns.size(), 12u);
  struct Case {
    const char* kind;
    const char* column_one;
    const char* total;
  } cases[] = {{"z", "0", "100.00"}, {"s", "0", "100.00"}, {" ", "100.00", "100.00"},
               {"o", "100.00", "100.00"}};
  // Each case adds one more entry; the columns are read through the same setup b against the
  // register's area.
  for (const Case& c : cases) {
    put_entry(c.kind, core::Date::from_ymd(2023, 3, 31), 1, 1, "100.00");
    xbase::WorkArea& z = *zazidov_area(s());
    EXPECT_EQ(b.columns[7].value(z).as_numeric(), dec(c.column_one)) << c.kind;
    EXPECT_EQ(b.columns[8].value(z).as_numeric(), dec(c.total)) << c.kind;
  }
  // The open period's status line offers Ins and Del, which the closed one leaves out.
  EXPECT_EQ(browse_status_line(is_closed(1)),
            "F4/Enter-Edycja,Ins-Dodaj,Del-Kasuj,F6-Wydruk,Ctrl+P-Przelew do US,Esc/Ctrl_W-Koniec");
}

}  // namespace
}  // namespace reg
