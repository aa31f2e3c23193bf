// The renumbering of the register: its order and start number, the limit
// of 99999, a run killed midway, the cases of the menu and F7 in the browse.
#include <cstdlib>

#include "screens_fixture.h"

namespace reg {
namespace {

namespace key = screen::key;
using core::Decimal;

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
// numbers, the period is marked as cut off, and a new renumbering
// completes it and clears the mark.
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
  // A temporary-files directory of this test's own: every renumbering
  // clears the files that dead runs left in its directory, so one of
  // another test or checkout running beside this one would take the killed
  // run's index before it is looked for.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = tmpdir != nullptr ? tmpdir : "";
  const std::filesystem::path own_tmp = dir_ / "tmp";
  ASSERT_TRUE(std::filesystem::create_directories(own_tmp));
  ::setenv("TMPDIR", own_tmp.c_str(), 1);
  struct RestoreTmpdir {
    bool was_set;
    std::string value;
    ~RestoreTmpdir() { was_set ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR"); }
  } restore{tmpdir != nullptr, saved_tmpdir};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    s_.release();  // the parent's tables stay the parent's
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
  // The period tells that its numbering is not whole; the run that
  // completes it clears that.
  EXPECT_EQ(period_status(*ryczal_s_area(s())), kPeriodRenumbering);
  vt_->add_key(key::kEnter);
  EXPECT_EQ(PRZENUMERUJ(s(), 1), RenumberOutcome::kComplete);
  EXPECT_EQ(period_status(*ryczal_s_area(s())), kPeriodOpen);
  EXPECT_FALSE(std::filesystem::exists(temp_index_of(child)));
  EXPECT_FALSE(std::filesystem::exists(temp_index_of(child) + ".jnl"));
  xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  lp = numbers();
  for (int i = 1; i <= kEntries; ++i) EXPECT_EQ(lp[i], kEntries + 1 - i) << "record " << i;
}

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

// A period left marked by a renumbering cut off part way is told when its
// register opens, with F7 offered: taken, the renumbering runs and the
// mark goes; refused, nothing changes. A renumbering under way at another
// station (it holds the period record) and an unmarked period are not told.
TEST_F(Register, ACutOffRenumberingIsToldWhenItsPeriodOpensAndF7Offered) {
  struct Case {
    const char* what;
    int status;
    bool other_holds_period;
    std::vector<int> keys;  // after the month chooser
    bool told;
    std::vector<int> lps;   // the entries' numbers afterwards, in record order
    int status_after;
  } cases[] = {
      // Yes, the start number offered, three looks for a stop request.
      {"taken", kPeriodRenumbering, false,
       {key::kEnter, key::kEnter, key::kNone, key::kNone, key::kNone, key::kEsc}, true, {3, 2, 1}, kPeriodOpen},
      {"refused", kPeriodRenumbering, false, {'N', key::kEsc}, true, {1, 1, 3}, kPeriodRenumbering},
      {"under way elsewhere", kPeriodRenumbering, true, {key::kEsc}, false, {1, 1, 3}, kPeriodRenumbering},
      {"not marked", kPeriodOpen, false, {key::kEsc}, false, {1, 1, 3}, kPeriodOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    open_period(2023, 3);
    // Entered in the reverse of their date order, one number twice.
    put_entry(" ", core::Date::from_ymd(2023, 3, 9), 1, 5, "1.00", "FV 3");
    put_entry(" ", core::Date::from_ymd(2023, 3, 5), 1, 5, "1.00", "FV 2");
    put_entry(" ", core::Date::from_ymd(2023, 3, 2), 3, 5, "1.00", "FV 1");
    set_period(c.status);
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
    std::unique_ptr<testing_support::SecondProcess> station;
    if (c.other_holds_period) {
      station = std::make_unique<testing_support::SecondProcess>([&](testing_support::Link& parent) {
        s_.release();  // the parent's tables stay the parent's
        start_session();
        open_period(2023, 3);
        const bool locked = ryczal_s_area(s())->rlock().is_ok();
        if (!parent.signal(locked ? 'y' : 'n') || !parent.await()) ::_exit(2);
        ::_exit(0);
        return 0;
      });
      char locked = 'n';
      ASSERT_TRUE(station->await(&locked));
      ASSERT_EQ(locked, 'y');
    }
    s().reg.reset();
    xtarnvik::set_working_period(s().base(), xtarnvik::Okres::of(3, 2023));
    vt_->add_key(key::kEnter);  // the month chooser
    for (int k : c.keys) vt_->add_key(k);
    RYCZ_EWI(s());
    EXPECT_EQ(shown_anywhere("Przenumerowanie zapis"), c.told);
    EXPECT_EQ(shown_anywhere("Czy przenumerowa"), c.told);
    if (station) {
      ASSERT_TRUE(station->signal());
      EXPECT_EQ(station->wait(), 0);
    }
    open_period(2023, 3);
    xbase::WorkArea& z = *zazidov_area(s());
    std::vector<int> lps;
    for (uint32_t recno = 1; recno <= 3; ++recno) {
      ASSERT_TRUE(z.go_to(recno));
      lps.push_back(static_cast<int>(z.get_decimal("LP").to_int64()));
    }
    EXPECT_EQ(lps, c.lps);
    EXPECT_EQ(period_status(*ryczal_s_area(s())), c.status_after);
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
}

}  // namespace
}  // namespace reg
