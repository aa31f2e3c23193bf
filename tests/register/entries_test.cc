// Entries added, edited and deleted through the key handler of the
// register browse, the totals of the period they move, its other keys, and
// what a failed write leaves.
#include "screens_fixture.h"
#include "xveldra/tables.h"

namespace reg {
namespace {

namespace key = screen::key;
using core::Decimal;

TEST_F(Register, AddARevenueEntrySeeThePanelAndDeleteIt) {
  xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(3, 2023));
  vt_->add_keys({key::kEnter});            // the month chooser: March 2023
  vt_->add_keys({key::kEnter});            // empty range: the add menu, item 1
  vt_->add_keys({key::kEnter, key::kEnter});  // entry date, day
  vt_->add_text("FV 7");
  vt_->add_key(key::kEnter);
  vt_->add_text("1234.56");                // column 8, the first place
  vt_->add_key(key::kCtrlW);
  vt_->add_keys({key::kDel, 'T'});         // delete it: yes
  vt_->add_key(key::kEsc);                 // empty again: Esc in the add menu ends
  RYCZ_EWI(s());
  const screen::CellBuffer* b = screen_with("FV 7", "Ins-Dodaj");
  ASSERT_NE(b, nullptr);
  // The panel changed at once: revenue of column 8 and its tax at 9 %
  // rounded to whole zloty (111.1104).
  EXPECT_EQ(b->row_text(15).substr(12, 12), "    1 234.56") << b->row_text(15);
  EXPECT_EQ(b->row_text(15).substr(63, 12), "      111.00") << b->row_text(15);
  EXPECT_EQ(b->row_text(7).substr(2, 8), "    1 | ") << b->row_text(7);  // LP 1
  open_period(2023, 3);
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 0u);
  EXPECT_TRUE(period_totals(*ryczal_s_area(s())).is_zero());
}

TEST_F(Register, ANewEntryIsNumberedAboveEveryEntryOfTheQuarter) {
  open_period(2024, 1, /*quarterly=*/true);
  put_entry(" ", core::Date::from_ymd(2024, 1, 4), 5, 5, "1.00");
  put_entry(" ", core::Date::from_ymd(2024, 2, 4), 9, 5, "1.00");
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(xtarnvik::_APPE_BLAN(s().base(), z));
  ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
  ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
  ASSERT_TRUE(z.set_date("DATA_PRZCH", core::Date::from_ymd(2024, 1, 1)));
  ASSERT_TRUE(z.set_decimal("PRZYCH_5", dec("10.00")));
  ASSERT_EQ(save_new_entry(s(), z, 10), Booked::kDone);
  ASSERT_TRUE(z.unlock_all());
  EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(10));
  EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[5], dec("10.00"));
  // The quarter's totals live in the record of its last month.
  EXPECT_EQ(ryczal_s_area(s())->get_decimal("MIESIAC"), Decimal::from_int(3));

  // A number that would pass 99999 refuses the entry.
  put_entry(" ", core::Date::from_ymd(2024, 3, 4), 99999, 5, "1.00");
  ASSERT_TRUE(xtarnvik::_APPE_BLAN(s().base(), z));
  ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
  ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
  ASSERT_TRUE(z.set_date("DATA_PRZCH", core::Date::from_ymd(2024, 1, 1)));
  ASSERT_TRUE(z.set_decimal("PRZYCH_5", dec("7.00")));
  vt_->add_key(key::kEnter);
  EXPECT_EQ(save_new_entry(s(), z, 10), Booked::kRefused);
  ASSERT_TRUE(z.unlock_all());
  EXPECT_TRUE(shown_anywhere("Przekroczony zakres pola !"));
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 4u);
  EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[5], dec("10.00"));
}

TEST_F(Register, AnEditMovesTheTotalsAndAnAbandonedEditChangesNothing) {
  open_period(2018, 6);  // seven rate columns: form rows 5, 4, 3, 2, 1, 0, 6
  put_entry(" ", core::Date::from_ymd(2018, 6, 4), 1, 2, "100.00");
  set_period(0, 2, "100.00");
  ASSERT_TRUE(zazidov_area(s())->go_top());
  vt_->add_keys({key::kEnter, key::kEnter, key::kEnter});  // date, day, document
  vt_->add_text("100");                                    // column 5
  vt_->add_keys({key::kEnter, key::kEnter, key::kEnter});  // to column 2
  vt_->add_text("0");
  vt_->add_key(key::kCtrlW);
  press(s(), key::kEnter);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  PeriodTotals t = period_totals(*ryczal_s_area(s()));
  EXPECT_EQ(t.przych[5], dec("100.00"));
  EXPECT_EQ(t.przych[2], dec("0"));
  EXPECT_TRUE(shown_anywhere("Edycja"));

  // Typed, then Esc (p_query 1: no question): the copy is written back.
  vt_->add_keys({key::kEnter, key::kEnter, key::kEnter});
  vt_->add_text("999");
  vt_->add_key(key::kEsc);
  press(s(), key::kF4);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.go_to(z.recno()));
  EXPECT_EQ(z.get_decimal("PRZYCH_5"), dec("100.00"));
  EXPECT_EQ(period_totals(*ryczal_s_area(s())), t);
  EXPECT_FALSE(z.is_locked(z.recno()));
}

TEST_F(Register, ComputedTaxEntries) {
  s().params.ryc_zpodst = 2;  // neither rounding asked
  s().params.ryc_zaok = 2;
  open_period(2019, 6);
  put_entry(" ", core::Date::from_ymd(2019, 6, 4), 1, 2, "1234.56");
  set_period(0, 2, "1234.56", "10.30");  // column 2 at 3 %
  bool transfer = false;
  routines_above(s()).ZROB_PRZEL = [&](Session&, int rok) { transfer = rok == 2019; };
  struct Case {
    int item;
    const char* kind;
    int column;
    const char* amount;
  } cases[] = {
      {3, "p", 2, "37.04"},  // 37.0368 stored with two decimals
      {5, "s", 1, "26.70"},  // 37.0368 - 10.30 to one decimal place
  };
  int lp = 1;
  for (const Case& c : cases) {
    for (int i = 1; i < c.item; ++i) vt_->add_key(key::kDown);
    vt_->add_keys({key::kEnter, key::kEnter});  // the item; the entry date
    if (std::string(c.kind) == "s") vt_->add_key(key::kEnter);  // transfer order: yes
    press(s(), key::kIns);
    EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.seek_last(period_key(s(), 2019, 6)).value());
    EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(++lp)) << c.kind;
    EXPECT_EQ(z.get_char("STATUS_POZ"), c.kind);
    EXPECT_EQ(z.get_decimal(przych_field(c.column)), dec(c.amount)) << c.kind;
    EXPECT_EQ(z.get_date("DATA_PRZCH"), core::Date::from_ymd(2019, 6, 30));
  }
  EXPECT_TRUE(transfer);
  // Computed entries feed no totals.
  EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[2], dec("1234.56"));
}

TEST_F(Register, StockTakingAndDeductionItemsOfTheAddMenu) {
  open_period(2018, 2);
  // Stock-taking (item 4 before 2019): the day must exist in February 2018.
  vt_->add_keys({key::kDown, key::kDown, key::kDown, key::kEnter, key::kEnter});
  vt_->add_text("29");
  vt_->add_key(key::kEnter);  // refused by the range check
  vt_->add_text("28");
  vt_->add_key(key::kEnter);
  vt_->add_text("250");
  vt_->add_key(key::kCtrlW);
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.seek_last(period_key(s(), 2018, 2)).value());
  EXPECT_EQ(z.get_char("STATUS_POZ"), "r");
  EXPECT_EQ(std::string(core::rtrim(z.get_char("NR_DOW_SPR"))), "REMANENT");
  EXPECT_EQ(z.get_date("DATA_PRZCH"), core::Date::from_ymd(2018, 2, 28));
  EXPECT_EQ(z.get_decimal("PRZYCH_3"), dec("250"));
  EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(1));

  // A deduction item while the deductions are not plugged in: the message,
  // and the appended record is gone again.
  vt_->add_keys({key::kDown, key::kEnter, key::kEnter});
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  EXPECT_TRUE(shown_anywhere("niedost"));
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
}

TEST_F(Register, AClosedPeriodLetsOnlyTheRemarksBeChanged) {
  open_period(2020, 5);
  put_entry(" ", core::Date::from_ymd(2020, 5, 3), 1, 5, "50.00");
  set_period(2, 5, "50.00");
  ASSERT_TRUE(zazidov_area(s())->go_top());
  vt_->add_text("zwrot towaru");
  vt_->add_key(key::kCtrlW);
  press(s(), key::kEnter);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  EXPECT_TRUE(shown_anywhere("Uwagi: "));
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.go_to(z.recno()));
  EXPECT_EQ(std::string(core::rtrim(z.get_char("UWAGI"))), "zwrot towaru");
  EXPECT_EQ(z.get_decimal("PRZYCH_5"), dec("50.00"));
  // F7 in a closed period falls through.
  press(s(), key::kF7);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
}

TEST_F(Register, KeysOfTheHandler) {
  // A refusal of the data-lock gate is told, never silent.
  const char* kLocked = "zablokowane przez biuro";
  struct Case {
    const char* what;
    int key, mode, p_query;
    const char* s_amount;  // a tax after deductions entry is current (else revenue)
    const char* locks;     // the data-lock gate's setting for the enterprise
    std::vector<int> answers;
    int answer;
    bool printed, transfer;
    const char* shown;     // a text that must have been on the screen, or nullptr
    const char* not_shown;
  } cases[] = {
      {"Esc", key::kEsc, 4, 1, nullptr, nullptr, {}, 0, false, false, nullptr, "kontynuowa"},
      {"Ctrl+W", key::kCtrlW, 4, 1, nullptr, nullptr, {}, 0, false, false, nullptr, nullptr},
      {"Esc, go on", key::kEsc, 4, 2, nullptr, nullptr, {'T'}, 1, false, false,
       "Czy kontynuowa", nullptr},
      {"Esc, leave (No preselected)", key::kEsc, 4, 2, nullptr, nullptr, {key::kEnter}, 0,
       false, false, "Czy kontynuowa", nullptr},
      {"Alt+F4 closes", key::kAltF4, 4, 1, nullptr, nullptr, {}, 0, false, false, nullptr,
       nullptr},
      {"Ctrl+F1 is no leave", key::kCtrlF1, 4, 1, nullptr, nullptr, {}, 1, false, false, nullptr,
       nullptr},
      {"Enter while idle", key::kEnter, 0, 1, nullptr, nullptr, {}, 1, false, false, nullptr,
       "Edycja"},
      {"F6 prints", key::kF6, 4, 1, nullptr, nullptr, {}, 1, true, false, nullptr, nullptr},
      {"F6 behind lock 1", key::kF6, 4, 1, nullptr, "1", {key::kEnter}, 1, false, false, kLocked,
       nullptr},
      {"F6 under lock 2", key::kF6, 4, 1, nullptr, "2", {}, 1, true, false, nullptr, nullptr},
      {"Enter behind lock 1", key::kEnter, 4, 1, nullptr, "1", {key::kEnter}, 1, false, false,
       kLocked, "Edycja"},
      {"Del behind lock 2", key::kDel, 4, 1, nullptr, "2", {key::kEnter}, 1, false, false,
       kLocked, "usun"},
      {"F7 behind lock 2", key::kF7, 4, 1, nullptr, "2", {key::kEnter}, 1, false, false,
       kLocked, "Nr pocz"},
      {"Ctrl+P, amount 0", key::kCtrlP, 4, 1, "0", nullptr, {}, 1, false, false, nullptr,
       "przelewu"},
      {"Ctrl+P, yes preselected", key::kCtrlP, 4, 1, "26.70", nullptr, {key::kEnter}, 1, false,
       true, "Czy drukowa", nullptr},
      {"Ctrl+P on revenue", key::kCtrlP, 4, 1, nullptr, nullptr, {}, 1, false, false, nullptr,
       "przelewu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    xtarnvik::set_config_dir(dir_.string());
    std::ofstream settings(dir_ / "ZAZIDOV.CFG", std::ios::trunc);
    settings << "[locks]\n";
    if (c.locks) settings << "FIRMA 1 = " << c.locks << "\n";
    settings.close();
    s().suite.p_query = c.p_query;
    open_period(2023, 3);
    if (c.s_amount)
      put_entry("s", core::Date::from_ymd(2023, 3, 31), 1, 1, c.s_amount,
                "PODATEK PO ODLICZENIU");
    else
      put_entry(" ", core::Date::from_ymd(2023, 3, 2), 1, 5, "10.00");
    int printed_for = 0;
    bool transfer = false;
    routines_above(s()).print_register = [&](Session&, int rok) { printed_for = rok; };
    routines_above(s()).ZROB_PRZEL = [&](Session&, int) { transfer = true; };
    xbase::WorkArea& z = *zazidov_area(s());
    const uint32_t before = z.recno();
    for (int k : c.answers) vt_->add_key(k);
    press(s(), c.key);
    EXPECT_EQ(F_ZAZIDOV(s(), c.mode), c.answer);
    EXPECT_EQ(vt_->keys_left(), 0u);  // every answer was asked for
    EXPECT_EQ(printed_for, c.printed ? 2023 : 0);
    EXPECT_EQ(transfer, c.transfer);
    EXPECT_EQ(z.recno(), before);
    EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);  // nothing added or removed
    if (c.shown) {
      EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    }
    if (c.not_shown) {
      EXPECT_FALSE(shown_anywhere(c.not_shown)) << c.not_shown;
    }
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
  xtarnvik::set_config_dir("");
}

// A print slot no printout filled tells the user: F6 never does nothing.
TEST_F(Register, F6WithAnEmptyPrintSlotSaysSo) {
  open_period(2023, 3);
  put_entry(" ", core::Date::from_ymd(2023, 3, 2), 1, 5, "10.00");
  routines_above(s()).print_register = nullptr;
  vt_->add_key(key::kEnter);  // the message
  press(s(), key::kF6);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
  EXPECT_EQ(vt_->keys_left(), 0u);
  EXPECT_TRUE(shown_anywhere(core::polish("Funkcja jeszcze niedoste`pna !", core::CodePage::kCp852)));
}

TEST_F(Register, DeletingMovesTheTotalsOfItsKindAndTheRecordPointer) {
  open_period(2019, 4);
  put_entry(" ", core::Date::from_ymd(2019, 4, 1), 1, 5, "10.00");
  put_entry("z", core::Date::from_ymd(2019, 4, 30), 2, 1, "3.00", "ODLICZENIE OD PODATKU");
  put_entry("p", core::Date::from_ymd(2019, 4, 30), 3, 5, "4.00", "NALEZNY PODATEK");
  set_period(0, 5, "10.00", "3.00");
  xbase::WorkArea& z = *zazidov_area(s());
  const PeriodTotals start = period_totals(*ryczal_s_area(s()));

  // No (preselected) keeps the entry; the question comes at every p_query.
  ASSERT_TRUE(z.go_top());
  vt_->add_key(key::kEnter);
  press(s(), key::kDel);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  EXPECT_TRUE(shown_anywhere("Czy usuna"));
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 3u);

  // The deduction from tax: only `ODL_PODAT` falls; the next entry is current.
  ASSERT_TRUE(z.skip(1));
  vt_->add_key('T');
  press(s(), key::kDel);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  PeriodTotals t = period_totals(*ryczal_s_area(s()));
  EXPECT_EQ(t.odl_podat, dec("0"));
  EXPECT_EQ(t.przych[5], dec("10.00"));
  ASSERT_FALSE(z.eof());
  EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(3));

  // The tax due entry, last in order: totals unchanged, the end of the range.
  vt_->add_key('T');
  press(s(), key::kDel);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  EXPECT_EQ(period_totals(*ryczal_s_area(s())), t);
  EXPECT_TRUE(z.eof());
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
  EXPECT_NE(t, start);
  EXPECT_FALSE(z.is_locked(1) || z.is_locked(2) || z.is_locked(3));
}

TEST_F(Register, EditingADeductionMovesItsTotalsThroughTheEditor) {
  s().suite.p_query = 2;
  open_period(2018, 6);
  put_entry("o", core::Date::from_ymd(2018, 6, 30), 1, 3, "10.00", "ODLICZENIE OD PRZYCHODU");
  put_entry("z", core::Date::from_ymd(2018, 6, 30), 2, 1, "5.00", "ODLICZENIE OD PODATKU");
  {
    xbase::WorkArea& r = *ryczal_s_area(s());
    ASSERT_TRUE(r.rlock());
    ASSERT_TRUE(r.set_decimal("ODLICZ_3", dec("10.00")));
    ASSERT_TRUE(r.set_decimal("ODL_PODAT", dec("5.00")));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
  }
  // The editor of up to eight columns (2018) changes the amount; `saves`
  // tells whether it reports the entry saved.
  const char* typed = nullptr;
  bool saves = true;
  routines_above(s()).ED_ODLICZ = [&](Session& ss, int rok) {
    EXPECT_EQ(rok, 2018);
    xbase::WorkArea& z = *zazidov_area(ss);
    const bool tax = z.get_char("STATUS_POZ") == "z";
    EXPECT_TRUE(z.set_decimal(tax ? "PRZYCH_1" : "PRZYCH_3", dec(typed)));
    return saves;
  };
  routines_above(s()).ED_ODL_NEW = [](Session&, int) -> bool {
    ADD_FAILURE() << "the ten-column editor in 2018";
    return false;
  };
  struct Case {
    int lp;
    const char* typed;
    bool saves;
    const char* odlicz_3;
    const char* odl_podat;
  } cases[] = {
      {1, "25.00", true, "25.00", "5.00"},   // "o": ODLICZ_3 moves by +15
      {2, "8.00", true, "25.00", "8.00"},    // "z": ODL_PODAT moves by +3
      {2, "99.00", false, "25.00", "8.00"},  // abandoned: the copy comes back
  };
  xbase::WorkArea& z = *zazidov_area(s());
  for (const Case& c : cases) {
    typed = c.typed;
    saves = c.saves;
    ASSERT_TRUE(z.go_top());
    if (c.lp == 2) {
      ASSERT_TRUE(z.skip(1));
    }
    vt_->add_key(key::kEnter);  // "Czy przeprowadzic` zmiane` pozycji ?": yes preselected
    press(s(), key::kEnter);
    EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
    EXPECT_TRUE(shown_anywhere("Czy przeprowadzi"));
    const PeriodTotals t = period_totals(*ryczal_s_area(s()));
    EXPECT_EQ(t.odlicz[3], dec(c.odlicz_3)) << c.typed;
    EXPECT_EQ(t.odl_podat, dec(c.odl_podat)) << c.typed;
    EXPECT_FALSE(z.is_locked(z.recno()));
  }
  ASSERT_TRUE(z.go_top());
  ASSERT_TRUE(z.skip(1));
  EXPECT_EQ(z.get_decimal("PRZYCH_1"), dec("8.00"));
}

// A total the period record's field cannot hold: the totals stay as they
// were in every column, the user is told, and the entry is not saved (add)
// or stays (delete): an entry and its totals go together or not at all.
TEST_F(Register, TotalsThatCannotBeWrittenChangeNothingAndTheUserIsTold) {
  struct Case {
    const char* what;
    const char* total_5;  // the period's PRZYCH_5 before
    bool add;
    const char* shown;
  } cases[] = {
      {"add beyond the largest total", "999999999.00", true, "podsumowania okresu"},
      {"delete below the smallest total", "-99999999.00", false,
       "podsumowania okresu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    open_period(2024, 3);
    set_period(0, 5, c.total_5);
    xbase::WorkArea& z = *zazidov_area(s());
    if (c.add) {
      ASSERT_TRUE(xtarnvik::_APPE_BLAN(s().base(), z));
      ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
      ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
      ASSERT_TRUE(z.set_date("DATA_PRZCH", core::Date::from_ymd(2024, 3, 1)));
      ASSERT_TRUE(z.set_decimal("PRZYCH_2", dec("1.00")));
      ASSERT_TRUE(z.set_decimal("PRZYCH_5", dec("5.00")));
      vt_->add_key(key::kEnter);
      EXPECT_EQ(save_new_entry(s(), z, 10), Booked::kFailed);
      ASSERT_TRUE(z.unlock_all());
      EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 0u);
    } else {
      put_entry(" ", core::Date::from_ymd(2024, 3, 2), 1, 5, "5.00");
      ASSERT_TRUE(z.rlock());
      ASSERT_TRUE(z.set_decimal("PRZYCH_2", dec("1.00")));
      ASSERT_TRUE(z.commit());
      ASSERT_TRUE(z.unlock_all());
      vt_->add_keys({'T', key::kEnter});
      press(s(), key::kDel);
      EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
      EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
    }
    EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    xbase::WorkArea& r = *ryczal_s_area(s());
    ASSERT_TRUE(r.go_to(r.recno()));
    EXPECT_EQ(r.get_decimal("PRZYCH_5"), dec(c.total_5));
    EXPECT_EQ(r.get_decimal("PRZYCH_2"), dec("0"));
    EXPECT_FALSE(r.is_locked(r.recno()) || z.is_locked(z.recno()));
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
}

// A write the disk refuses (the file-system seam fails every write of one
// file from a point on) is told to the user, books nothing, and leaves no
// entry behind that a later write would store: once the disk has room the
// register is as it was before the key.
TEST_F(Register, AFailedWriteIsToldAndBooksNothing) {
  using testing_support::FaultEnv;
  struct Case {
    const char* what;
    int year, month;
    const char* failing;  // the file whose writes fail
    int key;
    std::vector<int> keys;
    std::string text;  // typed after `keys`, then Ctrl+W
  } cases[] = {
      {"add a revenue entry", 2024, 3, "ZAZIDOV.CDX", key::kIns,
       {key::kEnter, key::kEnter, key::kEnter, key::kEnter}, "100"},
      {"edit an entry", 2018, 6, "ZAZIDOV.DBF", key::kEnter,
       {key::kEnter, key::kEnter, key::kEnter}, "100"},
      {"delete an entry", 2019, 6, "ZAZIDOV.DBF", key::kDel, {'T'}, ""},
      {"a tax due entry", 2019, 6, "ZAZIDOV.CDX", key::kIns,
       {key::kDown, key::kDown, key::kEnter, key::kEnter}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    s().params.ryc_zpodst = 2;
    s().params.ryc_zaok = 2;
    open_period(c.year, c.month);
    put_entry(" ", core::Date::from_ymd(c.year, c.month, 4), 1, 2, "100.00");
    set_period(0, 2, "100.00");
    ASSERT_TRUE(zazidov_area(s())->go_top());
    const PeriodTotals before = period_totals(*ryczal_s_area(s()));
    for (int k : c.keys) vt_->add_key(k);
    if (!c.text.empty()) {
      vt_->add_text(c.text);
      vt_->add_key(key::kCtrlW);
    }
    for (int i = 0; i < 4; ++i) vt_->add_key(key::kEnter);  // the messages
    {
      FaultEnv faults;
      xbase::ScopedEnv use(faults);
      faults.fail(FaultEnv::Op::kWrite, c.failing, 1, ENOSPC, /*sticky=*/true);
      press(s(), c.key);
      // The browse goes on (redrawn or not: an append refused at once
      // changed nothing on the screen).
      EXPECT_NE(F_ZAZIDOV(s(), 4), 0);
      EXPECT_GT(faults.injected(), 0);
      EXPECT_TRUE(shown_anywhere("d bazy ZAZIDOV"));
      xbase::WorkArea& r = *ryczal_s_area(s());
      ASSERT_TRUE(r.go_to(r.recno()));
      EXPECT_EQ(period_totals(r), before);
    }
    // The disk has room again: whatever the areas still owe is written.
    EXPECT_TRUE(xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV"));
    open_period(c.year, c.month);
    EXPECT_EQ(period_totals(*ryczal_s_area(s())), before);
    xbase::WorkArea& z = *zazidov_area(s());
    EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
    ASSERT_FALSE(z.eof());
    EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(1));
    EXPECT_EQ(entry_amounts(z)[2], dec("100.00"));
    EXPECT_TRUE(entry_amounts(z)[8].is_zero() && entry_amounts(z)[5].is_zero());
    EXPECT_TRUE(xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV"));
  }
}

// An added entry whose booking failed (the disk refused the write) is
// taken back: marked deleted, and stored so once the disk has room. The
// browse may still stand on it then. Enter or Del there must book nothing:
// its amounts never were in the totals, and a deleted record is no entry.
TEST_F(Register, ADeletedRecordUnderTheBrowseIsNeitherEditedNorDeleted) {
  struct Case {
    const char* what;
    int key;
    std::vector<int> keys;
    std::string text;
  } cases[] = {
      {"edit", key::kEnter, {key::kEnter, key::kEnter, key::kEnter}, "300"},  // column 5
      {"delete", key::kDel, {'T'}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    open_period(2018, 6);
    put_entry(" ", core::Date::from_ymd(2018, 6, 4), 1, 5, "50.00");
    set_period(0, 5, "50.00");
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(xtarnvik::_APPE_BLAN(s().base(), z));
    ASSERT_TRUE(xveldra::initial_field_values(z));
    ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
    ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
    ASSERT_TRUE(z.set_date("DATA_WPISU", core::Date::from_ymd(2018, 6, 5)));
    ASSERT_TRUE(z.set_date("DATA_PRZCH", core::Date::from_ymd(2018, 6, 5)));
    ASSERT_TRUE(z.set_decimal("PRZYCH_5", dec("70.00")));
    ASSERT_TRUE(z.delete_record());
    ASSERT_TRUE(z.commit());
    ASSERT_TRUE(z.unlock_all());
    const uint32_t taken_back = z.recno();
    const PeriodTotals before = period_totals(*ryczal_s_area(s()));
    for (int k : c.keys) vt_->add_key(k);
    if (!c.text.empty()) {
      vt_->add_text(c.text);
      vt_->add_key(key::kCtrlW);
    }
    for (int i = 0; i < 4; ++i) vt_->add_key(key::kEnter);  // any message
    press(s(), c.key);
    EXPECT_NE(F_ZAZIDOV(s(), 4), 0);
    EXPECT_FALSE(z.recno() == taken_back && z.deleted()) << "the browse stays on it";
    xbase::WorkArea& r = *ryczal_s_area(s());
    ASSERT_TRUE(r.go_to(r.recno()));
    EXPECT_EQ(period_totals(r), before);
    ASSERT_TRUE(z.go_to(taken_back));
    EXPECT_TRUE(z.deleted());
    EXPECT_EQ(z.get_decimal("PRZYCH_5"), dec("70.00"));
    EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
    EXPECT_TRUE(xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV"));
  }
}

TEST_F(Register, RemarksOfAClosedPeriodWithTheQuestions) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* remarks;  // afterwards
    const char* shown;
    const char* not_shown;
  } cases[] = {
      {"no to the first question", {'N'}, "xy", "rubryki 'uwagi'", "Uwagi: "},
      {"Esc, then leave", {key::kEnter, 'n', 'o', 'w', 'e', key::kEsc, 'N'}, "xy",
       "Czy kontynuowa", nullptr},
      {"Esc, go on, save", {key::kEnter, key::kEsc, 'T', 'n', 'o', 'w', 'e', key::kCtrlW}, "nowe",
       "Czy kontynuowa", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    s().suite.p_query = 2;
    open_period(2020, 5);
    put_entry(" ", core::Date::from_ymd(2020, 5, 3), 1, 5, "50.00");
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.rlock());
    ASSERT_TRUE(z.set_char("UWAGI", "xy"));
    ASSERT_TRUE(z.commit());
    ASSERT_TRUE(z.unlock_all());
    set_period(2, 5, "50.00");
    for (int k : c.keys) vt_->add_key(k);
    press(s(), key::kEnter);
    EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
    ASSERT_TRUE(z.go_to(z.recno()));
    EXPECT_EQ(std::string(core::rtrim(z.get_char("UWAGI"))), c.remarks);
    EXPECT_FALSE(z.is_locked(z.recno()));
    if (c.shown) {
      EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    }
    if (c.not_shown) {
      EXPECT_FALSE(shown_anywhere(c.not_shown)) << c.not_shown;
    }
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
}

// Entries added from the register (revenue, tax due "p", tax after
// deductions "s") hold 0, not a blank (null) number, in their number and in
// every amount their form left alone, and 'F', not a blank, in the marks
// they leave false: other DBF readers see a value in every field.
TEST_F(Register, NewEntriesHoldNoBlankValueForOtherReaders) {
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  s().params.ryc_zpodst = 2;  // neither rounding asked
  s().params.ryc_zaok = 2;
  routines_above(s()).ZROB_PRZEL = [](Session&, int) {};
  open_period(2024, 3);
  vt_->add_keys({key::kEnter, key::kEnter, key::kEnter});  // the add menu's first item; date, day
  vt_->add_text("FV 1");
  vt_->add_key(key::kEnter);
  vt_->add_text("10");  // column 8, the first place
  vt_->add_key(key::kCtrlW);
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  vt_->add_keys({key::kDown, key::kDown, key::kEnter, key::kEnter});  // "p"; its date
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  // "s"; its date; the transfer order: yes
  vt_->add_keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter, key::kEnter,
                 key::kEnter});
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV"));
  const std::string out = tmux_support::run(
      python + " -c \"import dbfread\n"
      "for r in dbfread.DBF('" + xveldra::table_path(dir_.string(), "ZAZIDOV") +
      "', load=False).records:\n"
      "  print(r['LP'], repr(r['STATUS_POZ']), sorted(k for k, v in r.items() if v is None),"
      " r['PRZYCH_8'], r['PRZYCH_0'], r['ZUS_WLAS'], r['ZDR_WLAS'])\" 2>&1");
  EXPECT_EQ(out,
            "1 '' [] 10.0 0.0 False False\n"
            "2 'p' [] 0.9 0.0 False False\n"
            "3 's' [] 0.0 0.0 False False\n");
}

}  // namespace
}  // namespace reg
