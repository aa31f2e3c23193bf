// The register's screens on the virtual terminal, over tables made for each
// test: browse columns and geometry by year, the add menu, closed periods,
// the date checks, entries added, edited and deleted through the key
// handler, the renumbering, and two processes adding at once.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "../support/fault_env.h"
#include "../support/require_tool.h"
#include "../support/second_process.h"
#include "../support/tmux_session.h"
#include "core/text.h"
#include "register/browse.h"
#include "register/date_checks.h"
#include "register/routines_above.h"
#include "register/entry_form.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "register/renumber.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/temp_files.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace reg {
namespace {

namespace key = screen::key;
using core::Decimal;

Decimal dec(const char* text) { return *Decimal::parse(text); }

// A table call of a walk over records: checked, and false ends the walk.
bool ok(const core::Status& st) {
  EXPECT_TRUE(st.is_ok()) << st.to_string();
  return st.is_ok();
}

// Where the renumbering of the process `pid` keeps its temporary index.
std::string temp_index_of(pid_t pid) {
  auto dir = xtarnvik::temp_files_dir();
  EXPECT_TRUE(dir.is_ok()) << dir.status().to_string();
  return (dir.is_ok() ? dir.value() : std::string()) + xtarnvik::process_stem(pid) + "p.cdx";
}

class Register : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("register_screens_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
  }
  void TearDown() override {
    s_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Empty tables and a new session: one case of a table of cases.
  void fresh_tables() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(xveldra::create_office_tables(dir_.string(), core::CodePage::kCp852));
    start_session();
  }

  // A session of one station on the test's tables (also used after fork),
  // on `vt` when given.
  void start_session(screen::VirtualTerminal* vt = nullptr) {
    vt_ = vt != nullptr ? vt : new screen::VirtualTerminal();
    s_ = std::make_unique<Session>(
        xtarnvik::TFONTEKRAN::New(std::unique_ptr<screen::Backend>(vt_)));
    xtarnvik::table_session(s_->base()).set_tables_dir(dir_.string());
    xtarnvik::LockRetry& retry = xtarnvik::table_session(s_->base()).lock_retry();
    retry.attempts = 3;
    retry.pause = std::chrono::milliseconds(1);
    auto& suite = s_->suite;
    suite.lib.tables_dir = dir_.string();
    suite.p_przds = xveldra::przeds_code("FIRMA 1");
    suite.p_zkld = "1";
    suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
    suite.p_query = 1;
    suite.pik_data = core::Date::from_ymd(2024, 8, 10);
    for (int year = 2002; year <= 2025; ++year) {
      xveldra::YearRates r{};
      for (int k = 0; k < 10; ++k) r[size_t(k)] = Decimal::from_int(k + 1);
      suite.lib.rates[year] = r;
    }
    suite.lib.rates_loaded = true;
    suite.lib.column_order = {8, 5, 3, 1, 0};
    suite.lib.column_order_valid = true;
  }

  Session& s() { return *s_; }

  // The register context and tables as the browse leaves them, for the
  // month (or the quarter starting in it).
  void open_period(int year, int month, bool quarterly = false) {
    s().suite.lib.quarterly = quarterly;
    RegisterContext rc;
    rc._rok = year;
    rc.mc = month;
    rc.mies = core::Date::from_ymd(year, month, 1);
    if (quarterly) {
      rc.mies_p = month;
      rc.mies_k = month + 2;
      rc.rok_p = year;
    }
    s().reg = rc;
    ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(s().suite, year));
    ASSERT_TRUE(xtarnvik::_OPEN_SET(s().base(), "ZAZIDOV | RYCZAL_S", "SS"));
    ASSERT_TRUE(xveldra::UST_MCPODS(s().suite, *ryczal_s_area(s()), year, month));
    xtarnvik::select_area(s().base(), kZazidov);
    auto& ctx = s().base();
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeTop,
                          period_key(s(), year, quarterly ? month : month));
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeBottom,
                          period_key(s(), year, quarterly ? month + 2 : month));
    ASSERT_TRUE(zazidov_area(s())->go_top());
  }

  // An entry written straight into ZAZIDOV (kind, revenue date, LP, amounts).
  void put_entry(const std::string& kind, core::Date przch, int lp, int column,
                 const char* amount, const std::string& doc = "FV") {
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.append_blank());
    ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
    ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
    ASSERT_TRUE(z.set_date("DATA_WPISU", przch));
    ASSERT_TRUE(z.set_date("DATA_PRZCH", przch));
    ASSERT_TRUE(z.set_decimal("LP", Decimal::from_int(lp)));
    ASSERT_TRUE(z.set_char("STATUS_POZ", kind));
    ASSERT_TRUE(z.set_char("NR_DOW_SPR", doc));
    ASSERT_TRUE(z.set_decimal(przych_field(column), dec(amount)));
    ASSERT_TRUE(z.commit());
    ASSERT_TRUE(z.unlock_all());
  }

  void set_period(int status, int column = 0, const char* revenue = "0",
                  const char* odl_podat = "0") {
    xbase::WorkArea& r = *ryczal_s_area(s());
    ASSERT_TRUE(r.rlock());
    ASSERT_TRUE(r.set_decimal("STATUS", Decimal::from_int(status)));
    ASSERT_TRUE(r.set_decimal(przych_field(column), dec(revenue)));
    ASSERT_TRUE(r.set_decimal("ODL_PODAT", dec(odl_podat)));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
  }

  bool shown_anywhere(std::string_view text) const { return vt_->first_showing(text) != nullptr; }
  // The first screen that shows both texts.
  const screen::CellBuffer* screen_with(std::string_view a, std::string_view b) const {
    for (const screen::CellBuffer& w : vt_->at_wait()) {
      std::string all;
      for (int r = 0; r < screen::kRows; ++r) all += w.row_text(r) + "\n";
      if (all.find(a) != std::string::npos && all.find(b) != std::string::npos) return &w;
    }
    return nullptr;
  }

  std::filesystem::path dir_;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<Session> s_;
};

// ------------------------------------------------------------ browse columns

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
    s().reg = RegisterContext{};
    const Regime regime = rate_regime(core::Date::from_ymd(c.year, 1, 1));
    const BrowseSetup b = browse_setup(s(), regime, 25, 60);
    ASSERT_EQ(b.columns.size(), c.columns) << c.year;
    EXPECT_EQ(b.dbe_y2, c.dbe_y2) << c.year;
    EXPECT_EQ(b.panel_bottom, c.bottom) << c.year;
    EXPECT_EQ(b.columns[0].heading, " ;  Lp.; (1)");
    EXPECT_EQ(b.columns[4].heading, c.fifth_heading) << c.year;
    bool total_found = false;
    for (const auto& col : b.columns) total_found = total_found || col.heading == c.total_heading;
    EXPECT_TRUE(total_found) << c.year << " " << c.total_heading;
    // The owner column only from 2016.
    EXPECT_EQ(b.columns.back().picture == std::string(55, 'x'), c.year >= 2016) << c.year;
  }
}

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
  EXPECT_EQ(b->row_text(r8).substr(12, 12), "    1 000.00") << b->row_text(r8);
  EXPECT_EQ(b->row_text(r8).substr(63, 12), "       90.00") << b->row_text(r8);
  EXPECT_EQ(b->row_text(21).substr(32, 12), "      100.00") << b->row_text(21);
  EXPECT_EQ(b->row_text(21).substr(63, 12), "        0.00") << b->row_text(21);
}

// ------------------------------------------------------------ add menu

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
  for (const Case& c : cases) {
    const core::Date mies = core::Date::from_ymd(c.year, 1, 1);
    EXPECT_EQ(add_menu_items(mies).size(), c.items) << c.year;
    EXPECT_EQ(add_choice(mies, c.item), c.choice) << c.year << " " << c.item;
  }
}

// ------------------------------------------------------------ closed period

TEST_F(Register, AClosedPeriodRefusesAddingAndDeletingButShowsTheRegister) {
  open_period(2020, 5);
  put_entry(" ", core::Date::from_ymd(2020, 5, 3), 1, 5, "50.00");
  set_period(3, 5, "50.00");
  // Ins: the message; Del: nothing; then the browse is left.
  vt_->add_keys({key::kEnter});
  s().base().screen().stuff(key::kIns);
  s().base().screen().inkey(false);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
  EXPECT_TRUE(shown_anywhere("zamkni"));
  s().base().screen().stuff(key::kDel);
  s().base().screen().inkey(false);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
  EXPECT_EQ(browse_status_line(is_closed(3)),
            "Enter/F4-Edycja uwag,F6-Wydruk,Ctrl+P-Przelew do US,Esc/Ctrl_W-Koniec");
  EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[5], dec("50.00"));
}

// ------------------------------------------------------------ date checks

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

// ------------------------------------------------------------ key handler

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
  ASSERT_TRUE(save_new_entry(s(), z, 10));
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
  EXPECT_FALSE(save_new_entry(s(), z, 10));
  ASSERT_TRUE(z.unlock_all());
  EXPECT_TRUE(shown_anywhere("Przekroczony zakres pola !"));
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 4u);
  EXPECT_EQ(period_totals(*ryczal_s_area(s())).przych[5], dec("10.00"));
}

// ------------------------------------------------------------ two stations

// An entry is booked with its totals or not at all: while another station
// keeps the period record locked the entry is not saved, and the user is
// told why.
TEST_F(Register, AnEntryIsNotSavedWhileAnotherStationHoldsThePeriodRecord) {
  open_period(2024, 3);
  testing_support::SecondProcess station([&](testing_support::Link& parent) {
    (void)s_.release();  // the parent's tables stay the parent's
    start_session();
    open_period(2024, 3);
    xbase::WorkArea& r = *ryczal_s_area(s());
    const bool ok = static_cast<bool>(r.rlock());
    if (!parent.signal() || !parent.await()) ::_exit(2);  // locked; until the parent is done
    ::_exit(ok ? 0 : 1);
    return 0;
  });
  ASSERT_TRUE(station.await());
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(xtarnvik::_APPE_BLAN(s().base(), z));
  ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
  ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
  ASSERT_TRUE(z.set_date("DATA_PRZCH", core::Date::from_ymd(2024, 3, 1)));
  ASSERT_TRUE(z.set_decimal("PRZYCH_5", dec("100.00")));
  vt_->add_key(key::kEnter);
  EXPECT_FALSE(save_new_entry(s(), z, 10));
  ASSERT_TRUE(z.unlock_all());
  ASSERT_TRUE(station.signal());
  EXPECT_EQ(station.wait(), 0);
  EXPECT_TRUE(shown_anywhere("Rekord bazy RYCZAL_S jest zablokowany"));  // the user is told
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 0u);                    // no entry
  xbase::WorkArea& r = *ryczal_s_area(s());
  ASSERT_TRUE(r.go_to(r.recno()));
  EXPECT_TRUE(period_totals(r).is_zero());  // the totals unchanged
  EXPECT_FALSE(r.is_locked(r.recno()));
}

TEST_F(Register, TwoStationsAddingAtOnceKeepNumbersUniqueAndTotalsRight) {
  open_period(2024, 3);
  constexpr int kPerStation = 15;
  std::vector<std::unique_ptr<testing_support::SecondProcess>> stations;
  for (int station = 0; station < 2; ++station) {
    stations.push_back(std::make_unique<testing_support::SecondProcess>([&](testing_support::Link& parent) {
      (void)s_.release();
      start_session();
      xtarnvik::table_session(s().base()).lock_retry().attempts = 5000;
      open_period(2024, 3);
      if (!parent.await()) ::_exit(2);  // both start at once
      xbase::WorkArea& z = *zazidov_area(s());
      int saved = 0;
      for (int i = 0; i < kPerStation; ++i) {
        if (!xtarnvik::_APPE_BLAN(s().base(), z)) continue;
        if (!z.set_char("PRZEDS", s().suite.p_przds) || !z.set_char("ZAKLAD", s().suite.p_zkld) ||
            !z.set_date("DATA_PRZCH", core::Date::from_ymd(2024, 3, 1 + i)) ||
            !z.set_decimal("PRZYCH_5", dec("1.25"))) {
          ::_exit(3);
        }
        if (save_new_entry(s(), z, 10)) ++saved;
        if (!z.unlock_all()) ::_exit(4);
      }
      ::_exit(saved == kPerStation ? 0 : 1);
      return 0;
    }));
    ASSERT_TRUE(stations.back()->started());
  }
  for (auto& station : stations) ASSERT_TRUE(station->signal());
  for (auto& station : stations) EXPECT_EQ(station->wait(), 0);
  xbase::WorkArea& z = *zazidov_area(s());
  std::set<int64_t> numbers;
  Decimal sum;
  int count = 0;
  for (bool go = ok(z.go_top()); go && !z.eof(); go = ok(z.skip(1))) {
    numbers.insert(z.get_decimal("LP").to_int64());
    sum += z.get_decimal("PRZYCH_5");
    ++count;
  }
  EXPECT_EQ(count, 2 * kPerStation);
  EXPECT_EQ(numbers.size(), size_t(count));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 2 * kPerStation);
  xbase::WorkArea& r = *ryczal_s_area(s());
  ASSERT_TRUE(r.go_to(r.recno()));
  EXPECT_EQ(period_totals(r).przych[5], sum);
}

// ------------------------------------------------------------ renumbering

TEST_F(Register, RenumberingOrderAndStartNumber) {
  open_period(2024, 2);
  put_entry(" ", core::Date::from_ymd(2024, 1, 20), 57, 5, "1.00");
  const core::Date d5 = core::Date::from_ymd(2024, 2, 5);
  put_entry("z", d5, 1, 1, "1.00", "ODLICZENIE OD PODATKU");
  put_entry(" ", d5, 2, 5, "1.00", "FV 9");
  put_entry("o", d5, 3, 5, "1.00", "ODLICZENIE OD PRZYCHODU");
  put_entry(" ", d5, 4, 5, "1.00", "FV 10");
  put_entry("r", d5, 5, 3, "1.00", "REMANENT");
  put_entry("p", core::Date::from_ymd(2024, 2, 3), 6, 5, "1.00", "NALEZNY");
  xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  s().reg.reset();
  xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(2, 2024));
  vt_->add_keys({key::kEnter, key::kEnter});  // February; the offered start number
  RYCZ_PRZENUM(s());
  EXPECT_TRUE(shown_anywhere("   58"));  // offered: January ends with 57
  open_period(2024, 2);
  std::vector<std::string> order;
  xbase::WorkArea& z = *zazidov_area(s());
  for (bool go = ok(z.go_top()); go && !z.eof(); go = ok(z.skip(1)))
    order.push_back(core::str(z.get_decimal("LP"), 5) + " " + std::string(core::rtrim(z.get_char("NR_DOW_SPR"))));
  const std::vector<std::string> expected = {
      "   58 NALEZNY", "   59 REMANENT", "   60 FV 10", "   61 FV 9",
      "   62 ODLICZENIE OD PRZYCHODU", "   63 ODLICZENIE OD PODATKU"};
  EXPECT_EQ(order, expected);
}

TEST_F(Register, RenumberingStopsAt99999AndSaysSo) {
  open_period(2024, 2);
  for (int day = 1; day <= 3; ++day)
    put_entry(" ", core::Date::from_ymd(2024, 2, day), day, 5, "1.00", "FV");
  open_period(2024, 2);
  vt_->add_text("99998");
  vt_->add_key(key::kEnter);
  // The stop request is looked for once per entry (0: no key waiting).
  vt_->add_keys({key::kNone, key::kNone, key::kNone});
  vt_->add_keys({key::kEnter, key::kEnter});  // the two messages
  EXPECT_EQ(PRZENUMERUJ(s(), 1), RenumberOutcome::kLimitReached);
  EXPECT_TRUE(shown_anywhere("Przekroczony zakres pola !"));
  EXPECT_TRUE(shown_anywhere("nie zosta"));
  std::vector<int64_t> lps;
  xbase::WorkArea& z = *zazidov_area(s());
  for (bool go = ok(z.go_top()); go && !z.eof(); go = ok(z.skip(1))) lps.push_back(z.get_decimal("LP").to_int64());
  EXPECT_EQ(lps, (std::vector<int64_t>{3, 99998, 99999}));  // the third kept its number
  // No temporary index file is left behind.
  EXPECT_FALSE(std::filesystem::exists(temp_index_of(::getpid())));
}

// A terminal whose process dies (SIGKILL) at its n-th look at the keyboard
// without waiting: a station killed in the middle of a long run.
class DyingTerminal : public screen::VirtualTerminal {
 public:
  explicit DyingTerminal(int looks) : looks_(looks) {}
  int read_key(bool wait) override {
    if (!wait && --looks_ == 0) ::raise(SIGKILL);
    return VirtualTerminal::read_key(wait);
  }

 private:
  int looks_;
};

// A renumbering killed midway: the register opens, its order agrees with
// its records (every entry found in number order), the entries numbered
// before the kill lead the numbering order and the rest keep their old
// numbers, and a new renumbering completes it.
TEST_F(Register, RenumberingKilledMidwayLeavesARegisterANewRunCompletes) {
  open_period(2024, 5);
  constexpr int kEntries = 250;
  // Entered in the reverse of their numbering order: entry i (record i,
  // number i) is the (kEntries + 1 - i)-th by date and document.
  for (int i = 1; i <= kEntries; ++i) {
    char doc[16];
    std::snprintf(doc, sizeof doc, "FV %03d", kEntries + 1 - i);
    put_entry(" ", core::Date::from_ymd(2024, 5, 28 - (i - 1) * 28 / kEntries), i, 5, "1.00", doc);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)s_.release();  // the parent's tables stay the parent's
    start_session(new DyingTerminal(200));  // the stop request is looked for once an entry
    open_period(2024, 5);
    vt_->add_key(key::kEnter);  // the offered start number
    (void)PRZENUMERUJ(s(), 1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
  // The killed run's temporary index is left behind until the next run.
  EXPECT_TRUE(std::filesystem::exists(temp_index_of(child)));
  xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  auto numbers = [&] {
    open_period(2024, 5);
    xbase::WorkArea& z = *zazidov_area(s());
    std::vector<int> lp(kEntries + 1, 0);
    int64_t last = 0;
    int walked = 0;
    for (bool go = ok(z.go_top()); go && !z.eof(); go = ok(z.skip(1))) {
      const int64_t n = z.get_decimal("LP").to_int64();
      EXPECT_GE(n, last) << "record " << z.recno();  // the order holds the numbers on disk
      last = n;
      lp[z.recno()] = static_cast<int>(n);
      ++walked;
    }
    EXPECT_EQ(walked, kEntries);
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
    return lp;
  };
  std::vector<int> lp = numbers();
  int renumbered = 0;
  for (int i = kEntries; i >= 1; --i) {  // in numbering order
    const bool is_new = lp[i] == kEntries + 1 - i;
    EXPECT_TRUE(is_new || lp[i] == i) << "record " << i << " has number " << lp[i];
    if (is_new) {
      EXPECT_EQ(renumbered, kEntries - i) << "record " << i << " numbered after a gap";
      ++renumbered;
    }
  }
  EXPECT_LT(renumbered, kEntries);
  open_period(2024, 5);
  vt_->add_key(key::kEnter);
  EXPECT_EQ(PRZENUMERUJ(s(), 1), RenumberOutcome::kComplete);
  EXPECT_FALSE(std::filesystem::exists(temp_index_of(child)));
  EXPECT_FALSE(std::filesystem::exists(temp_index_of(child) + ".jnl"));
  xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  lp = numbers();
  for (int i = 1; i <= kEntries; ++i) EXPECT_EQ(lp[i], kEntries + 1 - i) << "record " << i;
}

// ------------------------------------------------------------ edits and computed entries

// Sets LASTKEY as the browse leaves it before calling the key handler.
void press(Session& s, int k) {
  while (s.base().screen().stuffed_pending()) s.base().screen().inkey(false);
  s.base().screen().stuff(k);
  s.base().screen().inkey(false);
}

// Station B, still in its browse, adds a tax due entry after station A
// booked revenue: B computes from the totals as A left them, and its panel
// shows them at the next key.
TEST_F(Register, AComputedEntryAndThePanelUseWhatAnotherStationBooked) {
  s().params.ryc_zpodst = 2;
  s().params.ryc_zaok = 2;
  open_period(2019, 6);
  put_entry(" ", core::Date::from_ymd(2019, 6, 4), 1, 2, "100.00");
  set_period(0, 2, "100.00");
  ASSERT_TRUE(zazidov_area(s())->go_top());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)s_.release();  // the parent's tables stay the parent's
    start_session();
    open_period(2019, 6);
    put_entry(" ", core::Date::from_ymd(2019, 6, 5), 2, 2, "1000.00");
    xbase::WorkArea& r = *ryczal_s_area(s());
    PeriodTotals delta;
    delta.przych[2] = dec("1000.00");
    const bool ok = r.rlock().is_ok() && add_to_period(r, delta).is_ok() && r.unlock_all().is_ok();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // "Nalex`ny podatek": column 2 at 3 % of 1100.00, not of 100.00.
  vt_->add_keys({key::kDown, key::kDown, key::kEnter, key::kEnter});
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.seek_last(period_key(s(), 2019, 6)).value());
  EXPECT_EQ(z.get_char("STATUS_POZ"), "p");
  EXPECT_EQ(z.get_decimal("PRZYCH_2"), dec("33.00"));
  EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(3));
  // The panel drawn at the key, under the add menu: A's revenue is in it.
  ASSERT_FALSE(vt_->at_wait().empty());
  const screen::CellBuffer& menu = vt_->at_wait().front();
  std::string panel;
  for (int row = 0; row < screen::kRows; ++row) panel += menu.row_text(row) + "\n";
  EXPECT_NE(panel.find("1 100.00"), std::string::npos) << panel;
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


// ------------------------------------------------------------ keys of the handler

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
    std::filesystem::remove(dir_ / "ZAZIDOV.CFG");
    if (c.locks) std::ofstream(dir_ / "ZAZIDOV.CFG") << "[locks]\nFIRMA 1 = " << c.locks << "\n";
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


// ------------------------------------------------------------ renumbering from the menu

TEST_F(Register, RenumberingFromTheMenuByCase) {
  struct Entry {
    const char* kind;
    int month, day, lp;
  };
  struct Case {
    const char* what;
    bool quarterly;
    int working_month;           // the chooser's preselected month or quarter
    std::vector<Entry> entries;  // all of 2024 (December 2023 for month 0)
    int closed_month;            // a period record of 2024 with STATUS 2 (0: none)
    int p_query;
    std::vector<int> keys;       // after the chooser's Enter
    const char* shown;
    const char* not_shown;
    std::vector<int> lps;        // every entry's LP afterwards, in the order given
  } cases[] = {
      {"month without entries", false, 3, {{" ", 1, 5, 7}}, 0, 1, {key::kEnter},
       "brak zapis", "Nr pocz", {7}},
      {"closed month", false, 3, {{" ", 3, 5, 7}}, 3, 1, {key::kEnter},
       "Przenumerowanie niemo", "Nr pocz", {7}},
      {"January starts at 1", false, 1, {{" ", 0, 20, 88}, {" ", 1, 5, 7}}, 0, 1, {key::kEnter},
       "    1", nullptr, {88, 1}},
      // Second quarter, April empty, March numbered up to 40: 41 offered.
      {"quarter continues March", true, 5, {{" ", 3, 9, 40}, {" ", 5, 2, 3}, {" ", 6, 1, 2}}, 0,
       1, {key::kEnter}, "   41", nullptr, {40, 41, 42}},
      // The quarter's state lives in its last month: the message names June.
      {"closed quarter", true, 5, {{" ", 5, 2, 3}}, 6, 1, {key::kEnter}, "czerwiec", "Nr pocz",
       {3}},
      {"Esc at the start number", false, 5, {{" ", 5, 2, 3}}, 0, 1, {key::kEsc}, "Nr pocz",
       nullptr, {3}},
      {"Esc, then go on", false, 5, {{" ", 5, 2, 3}}, 0, 2, {key::kEsc, 'T', key::kEnter},
       "Czy kontynuowa", nullptr, {1}},
      // Stopped by the user at the second entry: the first has its number.
      {"stopped by the user", false, 5, {{" ", 5, 2, 8}, {" ", 5, 3, 9}, {" ", 5, 4, 10}}, 0, 1,
       {key::kEnter, key::kNone, key::kEsc, key::kEnter}, "przerwane", nullptr, {1, 9, 10}},
      // The completion message (p_query above 2) follows a complete run only.
      {"complete, p_query 3", false, 5, {{" ", 5, 2, 8}, {" ", 5, 3, 9}}, 0, 3,
       {key::kEnter, key::kNone, key::kNone, key::kEnter}, "czone !", "przerwane", {1, 2}},
      {"stopped, p_query 3", false, 5, {{" ", 5, 2, 8}, {" ", 5, 3, 9}}, 0, 3,
       {key::kEnter, key::kEsc, key::kEnter}, "przerwane", "czone !", {8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    s().suite.p_query = c.p_query;
    open_period(2024, 1);
    std::vector<uint32_t> recnos;
    for (const Entry& e : c.entries) {
      const core::Date d = e.month == 0 ? core::Date::from_ymd(2023, 12, e.day)
                                        : core::Date::from_ymd(2024, e.month, e.day);
      put_entry(e.kind, d, e.lp, 5, "1.00");
      recnos.push_back(zazidov_area(s())->recno());
    }
    if (c.closed_month != 0) {
      xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
      open_period(2024, c.closed_month);
      set_period(2);
    }
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
    s().reg.reset();
    s().suite.lib.quarterly = c.quarterly;
    xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(c.working_month, 2024));
    vt_->add_key(key::kEnter);  // the month or quarter preselected
    for (int k : c.keys) vt_->add_key(k);
    vt_->add_keys({key::kEnter, key::kEnter});  // any further message
    RYCZ_PRZENUM(s());
    if (c.shown) {
      EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    }
    if (c.not_shown) {
      EXPECT_FALSE(shown_anywhere(c.not_shown)) << c.not_shown;
    }
    ASSERT_TRUE(xtarnvik::_OPEN_SET(s().base(), "ZAZIDOV", "S"));
    xbase::WorkArea& z = *zazidov_area(s());
    std::vector<int> lps;
    for (uint32_t recno : recnos) {
      ASSERT_TRUE(z.go_to(recno));
      lps.push_back(static_cast<int>(z.get_decimal("LP").to_int64()));
      EXPECT_FALSE(z.is_locked(recno));
    }
    EXPECT_EQ(lps, c.lps);
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
    EXPECT_FALSE(std::filesystem::exists(temp_index_of(::getpid())));
  }
}


// ------------------------------------------------------------ browse: ways out and columns

TEST_F(Register, TheBrowseLeavesNothingBehindOnItsEarlyWaysOut) {
  struct Case {
    const char* what;
    int year;
    bool order_valid;
    std::vector<int> keys;
    const char* shown;
    bool no_enterprise = false;
  } cases[] = {
      {"Esc in the month chooser", 2023, true, {key::kEsc}, nullptr},
      {"no column order from 2022", 2023, false, {key::kEnter, key::kEnter},
       "Brak zdefiniowanych stawek"},
      // Missing rates or a missing enterprise are told, never a silent end.
      {"no rates for the year", 2031, true, {key::kEnter, key::kEnter},
       "Brak stawek rycza\x88tu na rok 2031 !"},
      {"an office without enterprises", 2023, true, {key::kEnter}, "W kartotece nie ma \xBE" "adnej firmy.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_session();
    s().suite.lib.column_order_valid = c.order_valid;
    if (c.no_enterprise) s().suite.p_przds.clear();
    xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(3, c.year));
    xtarnvik::SAY(s().base(), 5, 5, "EKRAN GLOWNY");
    const screen::CellBuffer before = s().base().screen().cells();
    const std::string area = xtarnvik::table_session(s().base()).selected_alias();
    for (int k : c.keys) vt_->add_key(k);
    RYCZ_EWI(s());
    if (c.shown) {
      EXPECT_TRUE(shown_anywhere(c.shown)) << c.shown;
    }
    EXPECT_FALSE(shown_anywhere("Ins-Dodaj"));
    EXPECT_TRUE(s().base().screen().cells() == before);
    EXPECT_EQ(xtarnvik::table_session(s().base()).selected_alias(), area);
    EXPECT_FALSE(s().reg.has_value());
    EXPECT_EQ(zazidov_area(s()), nullptr);  // the table set is closed again
    EXPECT_EQ(vt_->keys_left(), 0u);
  }
}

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
  for (const Case& c : cases) {
    put_entry(c.kind, core::Date::from_ymd(2023, 3, 31), 1, 1, "100.00");
    xbase::WorkArea& z = *zazidov_area(s());
    EXPECT_EQ(b.columns[7].value(z).as_numeric(), dec(c.column_one)) << c.kind;
    EXPECT_EQ(b.columns[8].value(z).as_numeric(), dec(c.total)) << c.kind;
  }
  EXPECT_EQ(browse_status_line(is_closed(1)),
            "F4/Enter-Edycja,Ins-Dodaj,Del-Kasuj,F6-Wydruk,Ctrl+P-Przelew do US,Esc/Ctrl_W-Koniec");
}


// ------------------------------------------------------------ entry form: dates, title, Esc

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


TEST_F(Register, F7RenumbersTheBrowsedRangeContinuingTheYearAndKeepsTheRange) {
  open_period(2024, 2);
  put_entry(" ", core::Date::from_ymd(2024, 1, 20), 57, 5, "1.00", "STYCZEN");
  put_entry(" ", core::Date::from_ymd(2024, 2, 9), 7, 5, "1.00", "FV B");
  put_entry(" ", core::Date::from_ymd(2024, 2, 3), 8, 5, "1.00", "FV A");
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.go_top());  // FV B (LP 7)
  const uint32_t current = z.recno();
  vt_->add_key(key::kEnter);  // the start number offered: January ends with 57
  press(s(), key::kF7);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  EXPECT_TRUE(shown_anywhere("   58"));
  EXPECT_EQ(z.recno(), current);  // back on the entry it was on
  EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 2u);  // still the browsed month
  std::vector<std::string> order;
  for (bool go = ok(z.go_top()); go && !z.eof(); go = ok(z.skip(1)))
    order.push_back(core::str(z.get_decimal("LP"), 2) + " " +
                    std::string(core::rtrim(z.get_char("NR_DOW_SPR"))));
  EXPECT_EQ(order, (std::vector<std::string>{"58 FV A", "59 FV B"}));
  ASSERT_TRUE(z.go_to(1));  // January's entry, outside the range, keeps its number
  EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(57));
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
      EXPECT_FALSE(save_new_entry(s(), z, 10));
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

// The new entry is written (blank) before its form opens, so that its
// station does not keep other stations from appending while the user types;
// the entry being typed is in no period's range of theirs.
TEST_F(Register, AnotherStationAppendsWhileANewEntryIsTyped) {
  open_period(2024, 3);
  auto path = xbase::find_table_file((dir_ / "ZAZIDOV").string());
  ASSERT_TRUE(path.is_ok());
  core::Status other = core::Status::invalid("the form did not wait");
  uint32_t other_recno = 0;
  bool in_range = true;
  // Another station, as an area of its own (its locks exclude this one's).
  s().base().screen().set_key(key::kAltF7, [&](const screen::HotKeyCall&) {
    auto wa = xbase::WorkArea::open(path.value());
    other = wa.status();
    if (!other.is_ok()) return;
    auto found = wa.value()->seek(xbase::Value(period_key(s(), 2024, 3)));
    other = found.status();
    if (!other.is_ok()) return;
    in_range = found.value();
    other = wa.value()->append_blank();
    other_recno = wa.value()->recno();
    if (other.is_ok()) other = wa.value()->set_char("NR_DOW_SPR", "OTHER");
    if (other.is_ok()) other = wa.value()->close();
  });
  vt_->add_key(key::kEnter);                  // the add menu: a revenue entry
  vt_->add_keys({key::kAltF7, key::kEsc});    // the form waits; then abandoned
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  EXPECT_TRUE(other.is_ok()) << other.to_string();
  EXPECT_FALSE(in_range);
  EXPECT_EQ(other_recno, 2u);
  xbase::WorkArea& z = *zazidov_area(s());
  z.set_deleted_visible(true);
  ASSERT_TRUE(z.go_to(1));
  EXPECT_TRUE(z.deleted());  // the abandoned entry, taken back
  ASSERT_TRUE(z.go_to(2));
  EXPECT_EQ(z.get_char("NR_DOW_SPR").substr(0, 5), "OTHER");
  EXPECT_FALSE(z.deleted());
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

// An entry added from the register holds 0, not a blank (null) number, in
// its number and in every amount its form left alone, for other DBF readers.
TEST_F(Register, ANewEntryHoldsZerosForOtherReaders) {
  ZZ_REQUIRE_TOOL(std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0,
                  "python3 dbfread");
  open_period(2024, 3);
  vt_->add_keys({key::kEnter, key::kEnter, key::kEnter});  // the add menu's first item; date, day
  vt_->add_text("FV 1");
  vt_->add_key(key::kEnter);
  vt_->add_text("10");  // column 8, the first place
  vt_->add_key(key::kCtrlW);
  press(s(), key::kIns);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
  ASSERT_TRUE(xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV"));
  const std::string out = tmux_support::run(
      "/usr/bin/python3 -c \"import dbfread\n"
      "for r in dbfread.DBF('" + xveldra::table_path(dir_.string(), "ZAZIDOV") +
      "', load=False).records:\n"
      "  print(r['LP'], sorted(k for k, v in r.items() if v is None and k.startswith('PRZYCH')),"
      " r['PRZYCH_8'], r['PRZYCH_0'])\" 2>&1");
  EXPECT_EQ(out, "1 [] 10.0 0.0\n");
}

}  // namespace
}  // namespace reg
