// Two stations on one register: entries saved and numbered while the other
// holds the period record, adds at the same time, or has booked since.
#include "screens_fixture.h"

namespace reg {
namespace {

namespace key = screen::key;
using core::Decimal;

// An entry is booked with its totals or not at all: while another station
// keeps the period record locked the entry is not saved, and the user is
// told why.
TEST_F(Register, AnEntryIsNotSavedWhileAnotherStationHoldsThePeriodRecord) {
  open_period(2024, 3);
  testing_support::SecondProcess station([&](testing_support::Link& parent) {
    s_.release();  // the parent's tables stay the parent's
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
  EXPECT_EQ(save_new_entry(s(), z, 10), Booked::kBusy);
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

// A save another station keeps out (it holds the period record) is told,
// then that the entry was not saved, and the form comes back with what was
// typed: saved again once the other station lets go, the entry is booked
// as typed. A new entry and an edit alike.
TEST_F(Register, ASaveAnotherStationKeepsOutReturnsToTheFormWithWhatWasTyped) {
  const std::vector<int> E{key::kEnter}, W{key::kCtrlW};
  auto keys = [](std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  auto text = [](const char* t) { return std::vector<int>(t, t + std::char_traits<char>::length(t)); };
  const struct {
    const char* what;
    bool edit;
    std::vector<int> typed;  // up to the first save
    core::Date revenue;
    const char* doc;
    const char* total;
  } cases[] = {
      {"a new entry", false, keys({E, E, text("15"), E, text("FV 9"), E, text("123"), W}),
       core::Date::from_ymd(2018, 5, 15), "FV 9", "123.00"},
      {"an edit", true, keys({E, text("20"), W}), core::Date::from_ymd(2018, 5, 20), "FV", "10.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
    open_period(2018, 5);
    if (c.edit) {
      put_entry(" ", core::Date::from_ymd(2018, 5, 3), 1, 5, "10.00");
      set_period(0, 5, "10.00");
    }
    ASSERT_TRUE(zazidov_area(s())->go_top());
    testing_support::SecondProcess station([&](testing_support::Link& parent) {
      s_.release();  // the parent's tables stay the parent's
      start_session();
      open_period(2018, 5);
      xbase::WorkArea& r = *ryczal_s_area(s());
      const bool ok = static_cast<bool>(r.rlock());
      if (!parent.signal() || !parent.await()) ::_exit(2);  // locked; until the parent lets it go
      ::_exit(ok ? 0 : 1);
      return 0;
    });
    ASSERT_TRUE(station.await());
    // The first save tries three times; the station lets go while the
    // second one waits.
    int waits = 0, station_exit = -1;
    xtarnvik::table_session(s().base()).lock_retry().sleep = [&](std::chrono::milliseconds) {
      if (++waits == 3 && station.signal()) station_exit = station.wait();
    };
    for (int k : c.typed) vt_->add_key(k);
    vt_->add_keys({key::kEnter, key::kEnter, key::kCtrlW});  // the two messages; saved again as it stands
    press(s(), c.edit ? key::kEnter : key::kIns);
    EXPECT_EQ(F_ZAZIDOV(s(), 4), 2);
    EXPECT_EQ(station_exit, 0);
    EXPECT_EQ(vt_->keys_left(), 0u);
    EXPECT_TRUE(shown_anywhere("Rekord bazy RYCZAL_S jest zablokowany"));
    EXPECT_TRUE(shown_anywhere(core::polish("Wpis nie zostal` zapisany", core::CodePage::kCp852)));
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.seek(period_key(s(), 2018, 5)).value());
    EXPECT_EQ(z.get_date("DATA_PRZCH"), c.revenue);
    EXPECT_EQ(core::rtrim(z.get_char("NR_DOW_SPR")), c.doc);
    EXPECT_EQ(z.get_decimal("LP"), Decimal::from_int(1));
    EXPECT_EQ(xtarnvik::CMXKEYCOUNT(s().base()), 1u);
    xbase::WorkArea& r = *ryczal_s_area(s());
    ASSERT_TRUE(r.go_to(r.recno()));
    Decimal total;
    for (const Decimal& a : period_totals(r).przych) total = total + a;
    EXPECT_EQ(total, dec(c.total));
    xtarnvik::_CLOSE_SET(s().base(), "ZAZIDOV");
  }
}

TEST_F(Register, TwoStationsAddingAtOnceKeepNumbersUniqueAndTotalsRight) {
  open_period(2024, 3);
  constexpr int kPerStation = 15;
  std::vector<std::unique_ptr<testing_support::SecondProcess>> stations;
  for (int station = 0; station < 2; ++station) {
    stations.push_back(std::make_unique<testing_support::SecondProcess>([&](testing_support::Link& parent) {
      s_.release();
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
        if (save_new_entry(s(), z, 10) == Booked::kDone) ++saved;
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
    s_.release();  // the parent's tables stay the parent's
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

// The new entry is written (blank) before its form opens, so that its
// station does not keep other stations from appending while the user types;
// the entry being typed is in no period's range of theirs.
TEST_F(Register, AnotherStationAppendsWhileANewEntryIsTyped) {
  open_period(2024, 3);
  auto path = xbase::find_table_file((dir_ / "ZAZIDOV").string());
  ASSERT_TRUE(path.is_ok());
  core::Status other = core::Status::invalid("the form did not wait");
  other.ignore_error();  // told only where the other station's work does not replace it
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

// F7 while another station holds an entry of the register (and so keeps its
// whole-file lock out): the user is told at once, no start number is asked
// and nothing is renumbered.
TEST_F(Register, F7WhileAnotherStationHoldsTheRegisterTellsAndAsksNothing) {
  open_period(2024, 2);
  put_entry(" ", core::Date::from_ymd(2024, 2, 9), 7, 5, "1.00", "FV B");
  put_entry(" ", core::Date::from_ymd(2024, 2, 3), 8, 5, "1.00", "FV A");
  testing_support::SecondProcess station([&](testing_support::Link& parent) {
    s_.release();  // the parent's tables stay the parent's
    start_session();
    open_period(2024, 2);
    xbase::WorkArea& z = *zazidov_area(s());
    const bool ok = static_cast<bool>(z.go_top()) && static_cast<bool>(z.rlock());
    if (!parent.signal() || !parent.await()) ::_exit(2);  // locked; until the parent is done
    ::_exit(ok ? 0 : 1);
    return 0;
  });
  ASSERT_TRUE(station.await());
  xbase::WorkArea& z = *zazidov_area(s());
  ASSERT_TRUE(z.go_top());
  vt_->add_key(key::kEnter);  // the message
  press(s(), key::kF7);
  EXPECT_EQ(F_ZAZIDOV(s(), 4), 1);
  ASSERT_TRUE(station.signal());
  EXPECT_EQ(station.wait(), 0);
  EXPECT_EQ(vt_->keys_left(), 0u);
  EXPECT_TRUE(shown_anywhere("Baza ZAZIDOV jest zablokowana przez inne stanowisko."));
  EXPECT_FALSE(shown_anywhere("Nr pocz"));
  EXPECT_FALSE(z.file_locked());
  std::vector<int> numbers;
  for (bool go = ok(z.go_top()); go && !z.eof(); go = ok(z.skip(1)))
    numbers.push_back(int(z.get_decimal("LP").to_int64()));
  EXPECT_EQ(numbers, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace reg
