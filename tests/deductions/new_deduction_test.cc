// The new-deduction forms on the virtual terminal: the field loops, the
// spread and the booking, the owner cases, F2, Esc, and a period record
// that another station holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "../support/fault_env.h"
#include "core/text.h"
#include "deductions/new_revenue_deduction.h"
#include "deductions/new_tax_deduction.h"
#include "../support/office_support.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace deductions::testing {
namespace {

namespace key = screen::key;
using core::Date;
constexpr int E = key::kEnter;

void feed(Office& o, const std::vector<int>& keys) {
  for (int k : keys) o.vt().add_key(k);
}

// Owners of the enterprise in 2024: 0, 1 or 2 of them.
void add_owners(Office& o, int n) {
  o.add_person("000001", "Kowalski", "Jan", "Piotr");
  o.add_person("000002", "Nowak", "Anna");
  for (int i = 1; i <= n; ++i) o.add_owner(2024, "00000" + std::to_string(i));
}

struct Entry {
  std::string status, owner, uwagi, nr_dow;
  bool zus = false, zdr = false;
  reg::EntryAmounts amounts{};
  Date data_przch, data_wpisu;
};
Entry current_entry(Office& o) {
  auto& z = o.area("ZAZIDOV");
  return {z.get_char("STATUS_POZ"), z.get_char("WLASCICIEL"), z.get_char("UWAGI"),
          std::string(core::rtrim(z.get_char("NR_DOW_SPR"))), z.get_logical("ZUS_WLAS"),
          z.get_logical("ZDR_WLAS"), reg::entry_amounts(z), z.get_date("DATA_PRZCH"),
          z.get_date("DATA_WPISU")};
}

TEST(OdlPrzych, SpreadsBooksAndStoresTheOwnerOfEachCase) {
  struct Case {
    const char* name;
    int owners;
    std::vector<int> keys;
    bool zus, zdr;
    std::string owner;
    std::string title;  // 7-bit notation
  };
  // Fields: date, kind (1 none, 2 social, 3 health), title, [owner], amount.
  const std::vector<Case> cases = {
      {"no owner, social", 0, cat({{E, '2', E, E}, typed("100"), {E}}), true, false, "      ",
       "Ubezp. spol`eczne"},
      {"one owner, none: the owner is kept", 1, cat({{E, '1', E}, typed("Czynsz"), {E}, typed("100"), {E}}),
       false, false, "000001", "Czynsz"},
      {"two owners, social, none chosen: the mark goes", 2, cat({{E, '2', E, E, E}, typed("100"), {E}}),
       false, false, "      ", "Ubezp. spol`eczne"},
      {"two owners, social, second chosen", 2, cat({{E, '2', E, E, '3', E}, typed("100"), {E}}), true,
       false, "000002", "Ubezp. spol`eczne"},
      {"two owners, health first chosen", 2, cat({{E, '3', E, E, '2', E}, typed("100"), {E}}), false,
       true, "000001", "Skl`ad. zdrowotna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    add_owners(o, c.owners);
    o.add_period(2024, 5, {{0, "9.00"}, {1, "1.00"}, {2, "1.00"}, {3, "1.00"}}, {{1, "5.00"}});
    o.browse(2024, 5);
    o.append_blank_entry();
    feed(o, c.keys);
    ASSERT_TRUE(ODL_PRZYCH(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    const Entry e = current_entry(o);
    EXPECT_EQ(e.status, "o");
    EXPECT_EQ(e.nr_dow, "ODLICZENIE OD PRZYCHODU");
    EXPECT_EQ(e.zus, c.zus);
    EXPECT_EQ(e.zdr, c.zdr);
    EXPECT_EQ(e.owner, c.owner);
    EXPECT_EQ(e.uwagi, core::padr(xmerlo::_P(o.s().base(), "z tytul`u ") +
                                      core::padr(xmerlo::_P(o.s().base(), c.title), 16), 60));
    EXPECT_EQ(e.data_przch, Date::from_ymd(2024, 5, 31));
    EXPECT_EQ(e.data_wpisu, Date::from_ymd(2024, 5, 1));
    EXPECT_EQ(e.amounts, amounts({{1, "33.34"}, {2, "33.33"}, {3, "33.33"}}));
    const reg::PeriodTotals p = o.period(2024, 5);
    EXPECT_EQ(p.odlicz, amounts({{1, "38.34"}, {2, "33.33"}, {3, "33.33"}}));
    EXPECT_EQ(p.przych[0], dec("9.00"));
  }
}

TEST(OdlPrzych, ZeroRevenueRefusesAndWritesNothing) {
  Office o;
  o.open_set();
  o.add_period(2024, 5, {{0, "500.00"}});
  o.browse(2024, 5);
  o.append_blank_entry();
  feed(o, cat({{E, '2', E, E}, typed("100"), {E, E /* the message */}}));
  EXPECT_FALSE(ODL_PRZYCH(o.s()));
  EXPECT_NE(o.vt().first_showing("Suma przychod"), nullptr);
  const Entry e = current_entry(o);
  EXPECT_EQ(e.status, " ");
  EXPECT_EQ(e.amounts, reg::EntryAmounts{});
  EXPECT_TRUE(o.period(2024, 5).odlicz == reg::EntryAmounts{});
}

TEST(OdlPrzych, F2ProposesTheChosenOwnersContributionOfTheMonthBefore) {
  struct Case {
    const char* name;
    int owners;
    int month;
    std::vector<int> owner_keys;  // the owner field, when there is one
    const char* expected;
  };
  const std::vector<Case> cases = {
      // January: December of the year before.
      {"two owners, the second chosen, January", 2, 1, {'3', E}, "150.00"},
      {"two owners, the first chosen, March", 2, 3, {'2', E}, "209.73"},
      {"one owner", 1, 3, {}, "209.73"},
      {"two owners, none chosen", 2, 3, {E}, "0.00"},
      {"one owner, no record of the month before", 1, 6, {}, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    add_owners(o, c.owners);
    o.add_health("000001", 2024, 2, "419.46");
    o.add_health("000002", 2023, 12, "300.00");
    o.add_health("000002", 2024, 2, "999.00");
    o.add_period(2024, c.month, {{2, "10.00"}});
    o.browse(2024, c.month);
    o.append_blank_entry();
    bool earlier_f2 = false;
    xtarnvik::SETKEY(o.s().base(), key::kF2, [&](const screen::HotKeyCall&) { earlier_f2 = true; });
    feed(o, cat({{E, '3', E, E}, c.owner_keys, {key::kF2, E}}));
    ASSERT_TRUE(ODL_PRZYCH(o.s()));
    const Entry e = current_entry(o);
    EXPECT_EQ(e.amounts[2] + e.amounts[1], dec(c.expected));
    EXPECT_FALSE(earlier_f2);
    // The earlier binding is back after the form.
    feed(o, {key::kF2, 'x'});
    xtarnvik::INKEY(o.s().base());
    EXPECT_TRUE(earlier_f2);
  }
}

TEST(NewDeductions, EscAbandonsAndAsksOnlyAboveQueryLevelOne) {
  struct Case {
    bool tax_form;
    int p_query;
    std::vector<int> keys;
    bool asked;
  };
  const std::vector<Case> cases = {
      {false, 1, {E, key::kEsc}, false},
      {false, 2, {E, key::kEsc, 'N'}, true},
      {true, 1, {key::kEsc}, false},
      // Yes goes back to the form; the second Esc is answered no.
      {true, 2, {E, key::kEsc, 'T', key::kEsc, 'N'}, true},
  };
  for (const Case& c : cases) {
    Office o;
    o.open_set();
    o.add_period(2024, 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.s().suite.p_query = c.p_query;
    o.append_blank_entry();
    feed(o, c.keys);
    EXPECT_FALSE(c.tax_form ? ODL_PODAT(o.s()) : ODL_PRZYCH(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_EQ(o.vt().first_showing("Czy kontynuowa") != nullptr, c.asked);
    EXPECT_EQ(current_entry(o).status, " ");
    EXPECT_TRUE(o.period(2024, 5) == reg::PeriodTotals{} + [] {
      reg::PeriodTotals t;
      t.przych[1] = dec("100.00");
      return t;
    }());
  }
}

// Owners that cannot be read are told and the form does not open: no
// deduction is written for a list that may lack its owner.
TEST(NewDeductions, OwnersThatCannotBeReadAreToldAndTheFormDoesNotOpen) {
  for (const bool tax_form : {false, true}) {
    SCOPED_TRACE(tax_form ? "from tax" : "from revenue");
    Office o;
    o.open_set();
    add_owners(o, 2);
    o.add_period(2024, 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.append_blank_entry();
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRead, "WLASNOSC.DBF", 1, EIO, /*sticky=*/true);
    feed(o, {E});  // the message
    EXPECT_FALSE(tax_form ? ODL_PODAT(o.s()) : ODL_PRZYCH(o.s()));
    faults.clear();
    EXPECT_GT(faults.injected(), 0);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing("odczytu bazy WLASNOSC"), nullptr);
    EXPECT_EQ(o.vt().first_showing("Kwota odliczenia"), nullptr);
    EXPECT_EQ(current_entry(o).status, " ");
    EXPECT_TRUE(o.period(2024, 5) == reg::PeriodTotals{} + [] {
      reg::PeriodTotals t;
      t.przych[1] = dec("100.00");
      return t;
    }());
  }
}

TEST(OdlPodat, StoresTheOwnerRuleAndBooksTheAmount) {
  struct Case {
    const char* name;
    int owners;
    std::vector<int> keys;  // date, ZUS yes/no, title, [owner], amount
    bool zus;
    std::string owner;
    std::string title;
  };
  const int Y = 'T', N = 'N';
  const std::vector<Case> cases = {
      {"no owner, ZUS", 0, cat({{E, Y, E, E}, typed("80"), {E}}), true, "      ", "odliczenie ZUS"},
      {"one owner, ZUS", 1, cat({{E, Y, E, E}, typed("80"), {E}}), true, "000001", "odliczenie ZUS"},
      {"one owner, no ZUS", 1, cat({{E, N, E, E}, typed("80"), {E}}), false, "      ", ""},
      {"two owners, ZUS, none chosen", 2, cat({{E, Y, E, E, E}, typed("80"), {E}}), false, "      ",
       "odliczenie ZUS"},
      {"two owners, chosen without ZUS", 2, cat({{E, N, E, E, '3', E}, typed("80"), {E}}), false,
       "      ", ""},
      {"two owners, ZUS, second chosen, typed title kept", 2,
       cat({{E, E}, typed("Skladka"), {key::kUp, Y, E, E, '3', E}, typed("80"), {E}}), true, "000002",
       "Skladka"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.open_set();
    add_owners(o, c.owners);
    o.set_quarterly(true);
    o.add_period(2024, 6, {{1, "100.00"}}, {}, 0);
    o.browse(2024, 5);  // the second quarter: `mc` is April
    o.append_blank_entry();
    feed(o, c.keys);
    ASSERT_TRUE(ODL_PODAT(o.s()));
    EXPECT_EQ(o.vt().keys_left(), 0u);
    const Entry e = current_entry(o);
    EXPECT_EQ(e.status, "z");
    EXPECT_EQ(e.nr_dow, "ODLICZENIE OD PODATKU");
    EXPECT_EQ(e.zus, c.zus);
    EXPECT_EQ(e.owner, c.owner);
    EXPECT_EQ(e.uwagi, core::padr(xmerlo::_P(o.s().base(), "z tytul`u ") + core::padr(c.title, 16), 60));
    EXPECT_EQ(e.data_przch, Date::from_ymd(2024, 4, 30));
    EXPECT_EQ(e.amounts, amounts({{1, "80.00"}}));
    EXPECT_EQ(o.period(2024, 6).odl_podat, dec("80.00"));
  }
}

// Another station holds the period record: the entry is not saved (it would
// be without its totals), the user is told, the totals stay as they were.
// A period record another station holds keeps the form's save out: told
// (the refusal, then that the entry was not saved), and the form stays with
// what was typed; saved again once the other station lets go, the entry is
// booked as typed.
TEST(NewDeductions, APeriodRecordHeldElsewhereKeepsTheFormWithWhatWasTyped) {
  for (bool tax_form : {false, true}) {
    SCOPED_TRACE(tax_form ? "ODL_PODAT" : "ODL_PRZYCH");
    Office o;
    o.open_set();
    o.add_period(2024, 5, {{1, "100.00"}});
    o.browse(2024, 5);
    o.append_blank_entry();
    const reg::PeriodTotals before = o.period(2024, 5);

    std::optional<OtherStation> other;
    other.emplace(xveldra::table_path(o.dir().string(), "RYCZAL_S"), o.area("RYCZAL_S").recno());
    ASSERT_TRUE(other->holds());
    // The first save tries twice; the other station lets go while the
    // second one waits.
    int waits = 0;
    xtarnvik::table_session(o.s().base()).lock_retry().sleep = [&](std::chrono::milliseconds) {
      if (++waits == 2) other.reset();
    };

    // Date, kind or mark, title, amount; the refusal and the form's
    // message; the amount as it stands, saved again.
    feed(o, cat({{E, tax_form ? 'N' : '1', E, E}, typed("25"), {E}}));
    feed(o, {E, E, E});
    const bool saved = tax_form ? ODL_PODAT(o.s()) : ODL_PRZYCH(o.s());

    EXPECT_TRUE(saved);
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_NE(o.vt().first_showing("Rekord bazy RYCZAL_S jest zablokowany"), nullptr);
    EXPECT_NE(o.vt().first_showing(core::polish("Wpis nie zostal` zapisany", core::CodePage::kCp852)), nullptr);
    const Entry e = current_entry(o);
    EXPECT_EQ(e.status, tax_form ? "z" : "o");
    core::Decimal total;
    for (const core::Decimal& a : e.amounts) total = total + a;
    EXPECT_EQ(total, dec("25.00"));
    EXPECT_FALSE(o.period(2024, 5) == before);
  }
}

}  // namespace
}  // namespace deductions::testing
