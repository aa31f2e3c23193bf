// Every place that books, beside other stations. Nothing is booked into a
// closed period: what a form saves after another station closed the period
// is refused, and nothing moves. A station killed at any moment of a
// booking leaves the period's totals equal to its entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/kill_env.h"
#include "../support/require_tool.h"
#include "../support/second_process.h"
#include "../support/tmux_session.h"
#include "core/text.h"
#include "deductions/hooks.h"
#include "periods/period_sums.h"
#include "periods_support.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xbase/io/env.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace periods::testing {
namespace {

namespace key = screen::key;
using deductions::testing::cat;
using deductions::testing::enters;
using deductions::testing::typed;
using testing_support::KillEnv;
using testing_support::Link;
using testing_support::SecondProcess;
constexpr int E = key::kEnter;
constexpr int kYear = 2019;
constexpr int kMonth = 6;

// The totals the live entries of June make, summed here on their own:
// revenue entries (blank kind) feed `PRZYCH_k`, deductions from revenue
// ("o") `ODLICZ_k`, deductions from tax ("z") `ODL_PODAT` with their
// `PRZYCH_1`; the other kinds feed nothing.
reg::PeriodTotals sum_of_entries(Office& o) {
  auto& z = o.area("ZAZIDOV");
  reg::PeriodTotals t;
  auto found = z.seek(xbase::Value(reg::period_key(o.s(), kYear, kMonth)));
  EXPECT_TRUE(found.is_ok()) << found.status().to_string();
  for (bool go = found.is_ok() && found.value(); go && !z.eof(); go = z.skip(1).is_ok()) {
    const core::Date d = z.get_date("DATA_PRZCH");
    if (z.get_char("PRZEDS") != o.s().suite.p_przds || d.year() != kYear || d.month() != kMonth)
      break;
    const std::string kind = z.get_char("STATUS_POZ");
    for (int k = 0; k < reg::kColumns; ++k) {
      const core::Decimal a = z.get_decimal(reg::przych_field(k));
      if (kind == " ") t.przych[size_t(k)] += a;
      if (kind == "o") t.odlicz[size_t(k)] += a;
    }
    if (kind == "z") t.odl_podat += z.get_decimal("PRZYCH_1");
  }
  return t;
}

// What the register holds of June: each live entry's number, kind and
// amounts, in the register's order.
std::string register_of(Office& o) {
  auto& z = o.area("ZAZIDOV");
  std::string out;
  auto found = z.seek(xbase::Value(reg::period_key(o.s(), kYear, kMonth)));
  for (bool go = found.is_ok() && found.value(); go && !z.eof(); go = z.skip(1).is_ok()) {
    out += z.get_decimal("LP").to_string() + " '" + z.get_char("STATUS_POZ") + "'";
    for (int k = 0; k < reg::kColumns; ++k) out += " " + z.get_decimal(reg::przych_field(k)).to_string();
    out += "\n";
  }
  return out;
}

// June 2019 of plant 1, its period record equal to its entries: two revenue
// entries (numbered against their dates, so that renumbering changes
// them), a deduction from revenue and a deduction from tax.
void june(Office& o) {
  o.open_set();
  o.add_period(kYear, kMonth, {{1, "300.00"}, {3, "100.00"}}, {{1, "30.00"}, {3, "10.00"}});
  auto& r = o.area("RYCZAL_S");
  ASSERT_TRUE(r.rlock().is_ok());
  ASSERT_TRUE(r.set_decimal("ODL_PODAT", dec("5.00")).is_ok());
  ASSERT_TRUE(r.unlock_all().is_ok());
  o.add_entry(day(3, kMonth, kYear), 2, " ", {{1, "300.00"}}, "FV 1");
  o.add_entry(day(4, kMonth, kYear), 1, " ", {{3, "100.00"}}, "FV 2");
  o.add_entry(day(30, kMonth, kYear), 3, "o", {{1, "30.00"}, {3, "10.00"}}, "ODLICZENIE OD PRZYCHODU");
  o.add_entry(day(30, kMonth, kYear), 4, "z", {{1, "5.00"}}, "ODLICZENIE OD PODATKU");
}

// This station's register browse of June (its table set open), standing on
// the entry numbered `lp` (0: the first).
void browse_june(Office& o, int lp) {
  deductions::install_deduction_hooks(o.s());
  o.s().suite.lib.rates[kYear] = {};
  o.s().suite.lib.rates_loaded = true;
  o.browse(kYear, kMonth);
  o.limit_to_period();
  auto& z = o.area("ZAZIDOV");
  while (lp != 0 && !z.eof() && z.get_decimal("LP") != core::Decimal::from_int(lp))
    ASSERT_TRUE(z.skip(1).is_ok());
  ASSERT_FALSE(z.eof());
}

void press(Office& o, int k) {
  auto& scr = o.s().base().screen();
  while (scr.stuffed_pending()) scr.inkey(false);
  scr.stuff(k);
  scr.inkey(false);
}

// An operation of the register browse: the entry it starts on, the key,
// then what the user types; the last key saves.
struct Operation {
  const char* name;
  int at_lp;
  int key;
  std::vector<int> typed;
  bool told_when_closed;  // "Ewidencja zazido`vu zostal`a zamknie`ta !"
};

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      // The add menu's first item, the entry date and day as offered, a
      // document number, 250.00 in column 5 (the first of the form).
      {"add a revenue entry", 0, key::kIns,
       cat({{E, E, E}, typed("FV 9"), {E}, typed("250"), {key::kCtrlW}}), true},
      // Column 1 of the form's seven (5, 4, 3, 2, 1, 0, 6) becomes 350.00.
      {"edit a revenue entry", 2, E, cat({enters(7), typed("350"), {key::kCtrlW}}), true},
      {"delete a deduction from tax", 4, key::kDel, {'T'}, false},
      // The deduction editor (seven columns: 5, 4, 3, 2, 1, 0, 6): column 1
      // of the deduction from revenue becomes 35.00.
      {"edit a deduction from revenue", 3, E, cat({enters(6), typed("35"), {key::kCtrlW}}), true},
      // The add menu's second item: date, kind none, title, amount 40.00
      // spread over the revenue of columns 1 and 3.
      {"add a deduction from revenue", 0, key::kIns, {key::kDown, E, E, '1', E, E, '4', '0', E},
       true},
      // The start number offered (1).
      {"renumber", 0, key::kF7, {E}, false},
  };
  return ops;
}

// Runs `op` as this station's user would.
void run(Office& o, const Operation& op) {
  for (int k : op.typed) o.vt().add_key(k);
  press(o, op.key);
  reg::F_ZAZIDOV(o.s(), 4);
}

// Another station closes June while this station's form is open (the close
// comes with Alt+F7, a key the form reads, made by the closing's own
// recomputation in a second process): what the form then saves is refused
// (told where the register tells a closed period; deletions and
// renumbering say nothing), the entries are as before and the totals equal
// them, as the close left them.
TEST(Booking, WhatIsSavedAfterAnotherStationClosedThePeriodIsRefused) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    Office o;
    SecondProcess closer([&](Link& parent) {
      if (!parent.await()) return 2;
      Office other(o.dir());
      other.open_set("ZAZIDOV | RYCZAL_S");
      Write close;
      close.odl_podat = false;
      close.status = 2;
      const Outcome done = recompute_period(other.s().base(), other.area("ZAZIDOV"),
                                            other.area("RYCZAL_S"),
                                            {other.s().suite.p_przds, "1", kYear, kMonth, kMonth},
                                            close, {});
      return parent.signal(done == Outcome::kWritten ? 'y' : 'n') ? 0 : 3;
    });
    ASSERT_NO_FATAL_FAILURE(june(o));
    const std::string before = register_of(o);
    ASSERT_NO_FATAL_FAILURE(browse_june(o, op.at_lp));
    char answer = 0;
    o.s().base().screen().set_key(key::kAltF7, [&](const screen::HotKeyCall&) {
      if (closer.signal()) closer.await(&answer);
    });
    Operation closing_meanwhile = op;
    closing_meanwhile.typed.insert(closing_meanwhile.typed.end() - 1, key::kAltF7);
    for (int i = 0; i < 3; ++i) closing_meanwhile.typed.push_back(E);  // the messages
    run(o, closing_meanwhile);
    EXPECT_EQ(closer.wait(), 0);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(o.vt().first_showing("Ewidencja zazid") != nullptr, op.told_when_closed);
    EXPECT_EQ(register_of(o), before);
    EXPECT_EQ(status_of(o, "1", kYear, kMonth), 2);
    EXPECT_EQ(o.period(kYear, kMonth), sum_of_entries(o));
  }
}

// Whether June holds a live entry with document number `doc`.
bool has_entry(Office& o, const std::string& doc) {
  auto& z = o.area("ZAZIDOV");
  auto found = z.seek(xbase::Value(reg::period_key(o.s(), kYear, kMonth)));
  for (bool go = found.is_ok() && found.value(); go && !z.eof(); go = z.skip(1).is_ok()) {
    if (core::alltrim(z.get_char("NR_DOW_SPR")) == doc) return true;
  }
  return false;
}

// Each operation of the register, its station killed at every change it
// makes to the files in turn (until it makes them all), while another
// station has the month open beside it and books a new entry after the
// kill (the first to find the dead station's commit). Each time an
// independent reader finds June's period record equal to its live entries,
// every one of them numbered; with synced commits as without.
class BookingKill : public ::testing::TestWithParam<bool> {
 protected:
  // The office's choice, given to each station.
  xbase::CommitOptions commits() const {
    xbase::CommitOptions c;
    c.synced = GetParam();
    return c;
  }
  // June's office (office_, in dir_), kept as it is in pristine_; what
  // each round leaves is kept under after_ (`kept` names it).
  void prepare_june(const std::string& kept) {
    office_ = std::make_unique<Office>();
    office_->set_commits(commits());
    ASSERT_NO_FATAL_FAILURE(june(*office_));
    ASSERT_TRUE(xtarnvik::table_session(office_->s().base()).tables().close_all());
    dir_ = office_->dir();
    pristine_ = dir_.string() + ".june";
    after_ = dir_.string() + kept;
    std::filesystem::remove_all(pristine_);
    std::filesystem::remove_all(after_);
    std::filesystem::copy(dir_, pristine_, std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    if (!pristine_.empty()) std::filesystem::remove_all(pristine_);
    if (!after_.empty()) std::filesystem::remove_all(after_);
  }
  // The office as June left it again.
  void restore() {
    std::filesystem::remove_all(dir_);
    std::filesystem::copy(pristine_, dir_, std::filesystem::copy_options::recursive);
  }
  // A station that runs `op` and is killed at its change `die_at`: how it
  // ended (0: it made fewer changes).
  int station_killed(const Operation& op, int die_at) {
    SecondProcess station([&](Link&) {
      Office a(dir_);
      a.set_commits(commits());
      a.open_set();
      browse_june(a, op.at_lp);
      if (::testing::Test::HasFatalFailure()) return 2;
      KillEnv dying(die_at, KillEnv::Cut::kBefore);
      xbase::ScopedEnv use(dying);
      dying.arm();
      run(a, op);
      return 0;
    });
    return station.wait();
  }

  std::unique_ptr<Office> office_;
  std::filesystem::path dir_, pristine_, after_;
};

TEST_P(BookingKill, AStationKilledAtAnyChangeLeavesThePeriodsTotalsEqualToItsEntries) {
  namespace fs = std::filesystem;
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  ASSERT_NO_FATAL_FAILURE(prepare_june(".kills"));
  const Operation other_add = {"another station adds", 0, key::kIns,
                               cat({{E, E, E}, typed("FV 77"), {E}, typed("120"), {key::kCtrlW}}),
                               true};
  std::string kills, equal;
  for (const Operation& op : operations()) {
    for (int die_at = 1;; ++die_at) {
      SCOPED_TRACE(std::string(op.name) + ", killed at change " + std::to_string(die_at));
      restore();
      SecondProcess other([&](Link& test) {
        Office b(dir_);
        b.set_commits(commits());
        b.open_set();
        browse_june(b, 0);
        if (::testing::Test::HasFatalFailure() || !test.signal() || !test.await()) return 2;
        run(b, other_add);
        return has_entry(b, "FV 77") ? 0 : 3;
      });
      ASSERT_TRUE(other.await());
      const int ended = station_killed(op, die_at);
      ASSERT_TRUE(ended == 0 || ended == KillEnv::kKilled) << ended;
      ASSERT_TRUE(other.signal());
      EXPECT_EQ(other.wait(), 0) << "the other station did not book its entry";
      const fs::path kept = after_ / (std::string(op.name) + " " + std::to_string(die_at));
      fs::create_directories(kept);
      for (const char* table : {"ZAZIDOV.DBF", "RYCZAL_S.DBF"}) fs::copy_file(dir_ / table, kept / table);
      kills += " '" + kept.string() + "'";
      equal += kept.string() + " equal\n";
      if (ended == 0) break;
    }
  }
  // The month's tables after each kill, read by the independent reader.
  const std::string przeds(core::alltrim(xveldra::przeds_code(office_->s().suite.p_przds)));
  const std::string out = tmux_support::run(
      python + " '" ZZ_SOURCE_DIR "/tests/support/period_totals.py' '" + przeds + "' 1 " +
      std::to_string(kYear) + " " + std::to_string(kMonth) + kills + " 2>&1");
  EXPECT_EQ(out, equal);
}

// A station killed at every change of one booking (an entry with its
// period's totals, one commit across the two tables), then the index of
// either table lost, then zazidov-office repair: the dead commit is
// finished or undone in both tables as the next station's open would,
// never kept in one and lost in the other, and its journal or log is
// never dropped before. The independent reader finds June's period record
// equal to its entries after each, and xbtool check both tables whole.
TEST_P(BookingKill, ARepairAfterAKilledBookingAndALostIndexKeepsTheTotalsEqualToTheEntries) {
  namespace fs = std::filesystem;
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  const std::string bin = ZZ_BIN_DIR;
  ZZ_REQUIRE_TOOL(fs::exists(bin + "/zazidov-office") && fs::exists(bin + "/xbtool"), "zazidov-office and xbtool");
  ASSERT_NO_FATAL_FAILURE(prepare_june(".repairs"));
  std::string offices, equal, checks;
  for (int die_at = 1;; ++die_at) {
    SCOPED_TRACE("killed at change " + std::to_string(die_at));
    restore();
    const int ended = station_killed(operations().front(), die_at);  // an entry added
    ASSERT_TRUE(ended == 0 || ended == KillEnv::kKilled) << ended;
    for (const char* lost : {"ZAZIDOV.CDX", "RYCZAL_S.CDX"}) {
      // The tables as the death left them, journals and all, in an office
      // of their own, one index gone.
      const fs::path office = after_ / (std::to_string(die_at) + "-" + lost);
      fs::create_directories(office);
      fs::copy(dir_, office / "DANE", fs::copy_options::recursive);
      std::ofstream(office / "ZAZIDOV.CFG") << "[office]\nsynced_commits = " << (GetParam() ? "1" : "0") << "\n";
      fs::remove(office / "DANE" / lost);
      const std::string repaired =
          tmux_support::run(bin + "/zazidov-office repair '" + office.string() + "' >/dev/null 2>&1; echo $?");
      EXPECT_EQ(repaired, "0\n") << office;
      for (const char* table : {"ZAZIDOV.DBF", "RYCZAL_S.DBF"}) {
        checks += tmux_support::run(bin + "/xbtool check '" + (office / "DANE" / table).string() +
                                    "' >/dev/null 2>&1 || echo '" + office.string() + " " + table + "'");
      }
      offices += " '" + (office / "DANE").string() + "'";
      equal += (office / "DANE").string() + " equal\n";
    }
    if (ended == 0) break;
  }
  EXPECT_EQ(checks, "");
  const std::string przeds(core::alltrim(xveldra::przeds_code(office_->s().suite.p_przds)));
  const std::string out = tmux_support::run(
      python + " '" ZZ_SOURCE_DIR "/tests/support/period_totals.py' '" + przeds + "' 1 " +
      std::to_string(kYear) + " " + std::to_string(kMonth) + offices + " 2>&1");
  EXPECT_EQ(out, equal);
}

INSTANTIATE_TEST_SUITE_P(Durability, BookingKill, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Synced" : "Default"; });

}  // namespace
}  // namespace periods::testing
