// The owner the transfer order is made out for, over `WLASNOSC`, `PODATNIK`
// and `SKARBOWY`, with a recording stand-in for the suite's routines.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "deductions/transfer.h"
#include "../support/office_support.h"
#include "screen/keys.h"
#include "xtarnvik/table_services.h"

namespace deductions::testing {
namespace {

// Each call is appended to `calls`. PRZEL_DEKLAR also keeps its arguments and reads the codes from
// the current records of PODATNIK and SKARBOWY, so the test sees where ZROB_PRZEL left those
// tables positioned at the moment of the call.
struct Recorder : xveldra::TransferOrders {
  explicit Recorder(reg::Session& s) : s(s) {}
  void INI_ORGPRZEL() override { calls.push_back("INI"); }
  void PRZEL_DEKLAR(const core::Decimal& amount, const core::Date& date, int month, int year,
                    std::optional<std::string_view> symbol, bool two_copies,
                    bool choose_device) override {
    calls.push_back("PRZEL");
    this->amount = amount;
    this->month = month;
    this->year = year;
    // True only for today's date, no symbol, one copy and a device choice.
    args_ok = date == core::Date::today() && !symbol && !two_copies && choose_device;
    person = xtarnvik::find_area(s.base(), "PODATNIK")->get_char("PODATNIK");
    office = xtarnvik::find_area(s.base(), "SKARBOWY")->get_char("SKARBOWY");
  }
  void REL_ORGPRZEL() override { calls.push_back("REL"); }

  reg::Session& s;
  std::vector<std::string> calls;
  core::Decimal amount;
  int month = 0, year = 0;
  bool args_ok = false;
  std::string person, office;
};

TEST(ZrobPrzel, ChoosesTheOwnerAndTheTaxOffice) {
  struct Owner {
    int year;
    const char* id;
    int wybrany;
  };
  struct Case {
    const char* name;
    std::vector<Owner> owners;
    bool quarterly;
    const char* person;    // "" = no order
    const char* message;   // part of the message shown, "" = none
  };
  // A single owner of the year is taken, marked or not; among several, the marked one wins, and
  // the first wins when both are marked. When none of several is marked, or none is in the year, a
  // message is shown and no order is made.
  const std::vector<Case> cases = {
      {"one owner, not marked", {{2024, "000001", 0}}, false, "000001", ""},
      {"two owners, the second marked", {{2024, "000001", 0}, {2024, "000002", 1}}, false, "000002", ""},
      {"two owners, both marked", {{2024, "000001", 1}, {2024, "000002", 1}}, false, "000001", ""},
      {"two owners, none marked", {{2024, "000001", 0}, {2024, "000002", 0}}, false, "",
       "na przelewie do urz"},
      {"owners only in other years", {{2023, "000001", 1}, {2025, "000002", 1}}, false, "",
       "w roku 2024."},
      {"the owner's person is missing", {{2024, "000009", 1}}, false, "",
       "o indeksie wewm"},
      {"a person without a tax office", {{2024, "000003", 0}}, false, "", "dla podatnika!"},
      {"a tax office that is not in SKARBOWY", {{2024, "000004", 0}}, false, "", "dla podatnika!"},
      {"a quarterly taxpayer", {{2024, "000002", 0}}, true, "000002", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    o.add_person("000001", "Kowalski", "Jan", "", "1471");
    o.add_person("000002", "Nowak", "Anna", "", "1472");
    o.add_person("000003", "Bez", "Urzedu");
    o.add_person("000004", "Obcy", "Urzad", "", "9999");
    o.add_tax_office("1471", "US Radom", "11 1111");
    o.add_tax_office("1472", "US Kielce", "22 2222");
    // This 2024 owner is marked, yet it must never be chosen: the "both marked" and "none marked"
    // cases would fail if it were.
    o.add_owner(2024, "000005", 1, "INNA FIRMA");
    for (const Owner& w : c.owners) o.add_owner(w.year, w.id, w.wybrany);
    o.set_quarterly(c.quarterly);
    // A quarterly taxpayer's period record stands at month 6, a monthly one's at 5. The order's
    // month is expected to follow the entry, 4 or 5.
    o.add_period(2024, c.quarterly ? 6 : 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.add_entry(core::Date::from_ymd(2024, c.quarterly ? 4 : 5, 31), 3, "s", {{1, "321.50"}},
                "PODATEK PO ODLICZENIU");
    // The tables stand somewhere of their own, in another order.
    auto& w = o.area("WLASNOSC");
    // WLASNOSC is put in order 2 at its top and PODATNIK at its bottom, so the checks at the end
    // prove that ZROB_PRZEL gives each table back its order and record.
    ASSERT_TRUE(w.set_order(2).is_ok());
    ASSERT_TRUE(w.go_top().is_ok());
    const uint32_t w_recno = w.recno();
    auto& p = o.area("PODATNIK");
    ASSERT_TRUE(p.go_bottom().is_ok());
    const uint32_t p_recno = p.recno();
    // Queues the one Enter a message needs; keys_left() of 0 afterwards shows it was taken.
    if (*c.message) o.vt().add_key(screen::key::kEnter);

    Recorder rec(o.s());
    // True in every case, whether or not an order was made.
    EXPECT_TRUE(ZROB_PRZEL(o.s(), 2024, rec));

    EXPECT_EQ(o.vt().keys_left(), 0u);
    if (*c.message) {
      EXPECT_NE(o.vt().first_showing(c.message), nullptr);
    }
    if (*c.person) {
      EXPECT_EQ(rec.calls, (std::vector<std::string>{"INI", "PRZEL", "REL"}));
      EXPECT_EQ(rec.person, c.person);
      // Only 000001 and 000002 ever reach an order, and their offices are 1471 and 1472.
      EXPECT_EQ(rec.office, std::string(c.person) == "000001" ? "1471" : "1472");
      EXPECT_EQ(rec.amount, dec("321.50"));
      EXPECT_EQ(rec.month, c.quarterly ? 4 : 5);
      EXPECT_EQ(rec.year, 2024);
      EXPECT_TRUE(rec.args_ok);
    } else {
      EXPECT_TRUE(rec.calls.empty());
    }
    EXPECT_EQ(w.order(), 2);
    EXPECT_EQ(w.recno(), w_recno);
    EXPECT_EQ(p.order(), 1);
    EXPECT_EQ(p.recno(), p_recno);
  }
}

// A table that cannot be read is told as such, not as an owner, person or
// tax office that is not there, and no order is made from what was read.
TEST(ZrobPrzel, ATableThatCannotBeReadIsToldAndMakesNoOrder) {
  struct Case {
    const char* file;
    int nth;  // the read that fails
    const char* told;
  };
  const std::vector<Case> cases = {
      {"WLASNOSC.DBF", 1, "odczytu bazy WLASNOSC"},  // the seek of the year's owners
      {"WLASNOSC.DBF", 2, "odczytu bazy WLASNOSC"},  // the look at the next owner
      {"PODATNIK.DBF", 1, "odczytu bazy PODATNIK"},
      {"SKARBOWY.DBF", 1, "odczytu bazy SKARBOWY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.nth));
    Office o;
    o.open_set();
    o.add_person("000001", "Kowalski", "Jan", "", "1471");
    o.add_tax_office("1471", "US Radom", "11 1111");
    o.add_owner(2024, "000001", 1);
    o.add_period(2024, 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.add_entry(core::Date::from_ymd(2024, 5, 31), 3, "s", {{1, "321.50"}},
                "PODATEK PO ODLICZENIU");
    // One Enter dismisses the read-error message.
    o.vt().add_key(screen::key::kEnter);
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    // The nth read of the file fails with EIO. clear() after the call stops further failures, and
    // injected() above zero shows the fault was hit.
    faults.fail(testing_support::FaultEnv::Op::kRead, c.file, c.nth, EIO);

    Recorder rec(o.s());
    EXPECT_TRUE(ZROB_PRZEL(o.s(), 2024, rec));
    faults.clear();

    EXPECT_GT(faults.injected(), 0);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing(c.told), nullptr);
    // A read error must not be reported as a missing period or a record not found.
    EXPECT_EQ(o.vt().first_showing("Nie okres"), nullptr);
    EXPECT_EQ(o.vt().first_showing("Nie znaleziono"), nullptr);
    EXPECT_TRUE(rec.calls.empty());
  }
}

}  // namespace
}  // namespace deductions::testing
