// The annual correction of deductions on tables: the entry, its number and
// its booking; the refusals that write nothing; a period record that
// another station holds.
#include "deductions/annual_correction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "../support/fault_env.h"
#include "../support/require_tool.h"
#include "../support/tmux_session.h"
#include "core/text.h"
#include "../support/office_support.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace deductions::testing {
namespace {

namespace key = screen::key;
using core::Date;
constexpr int E = key::kEnter;

struct Period {
  int month;
  Columns revenue, deductions;
  int status = 0;  // 2: closed
};
struct Lp {
  Date date;
  int lp;
};

void prepare(Office& o, const std::vector<Period>& periods, const std::vector<Lp>& entries) {
  o.open_set("RYCZ_STA | ZAZIDOV | RYCZAL_S");
  auto& r = o.area("RYCZ_STA");
  ASSERT_TRUE(r.append_blank().is_ok());
  ASSERT_TRUE(r.set_decimal("ROK", core::Decimal::from_int(2024)).is_ok());
  ASSERT_TRUE(r.set_decimal("RYCZ_1", dec("3.00")).is_ok());
  ASSERT_TRUE(r.unlock_all().is_ok());
  for (const Period& p : periods) o.add_period(2024, p.month, p.revenue, p.deductions, p.status);
  for (const Lp& e : entries) o.add_entry(e.date, e.lp, "", {{1, "1.00"}}, "FV");
  o.s().suite.pik_data = Date::from_ymd(2024, 12, 15);
}

// The correction entry, if one was written.
struct Written {
  int lp;
  Date date;
  reg::EntryAmounts amounts;
};
std::optional<Written> correction_entry(Office& o) {
  auto& z = o.area("ZAZIDOV");
  const std::string text = xmerlo::_P(o.s().base(), "KOREKTA ODLICZEN`");
  for (auto st = z.go_top(); st.is_ok() && !z.eof(); st = z.skip(1)) {
    if (std::string(core::rtrim(z.get_char("NR_DOW_SPR"))) == text) {
      EXPECT_EQ(z.get_char("STATUS_POZ"), "o");
      EXPECT_EQ(z.get_date("DATA_WPISU"), z.get_date("DATA_PRZCH"));
      return Written{int(z.get_decimal("LP").to_int64()), z.get_date("DATA_PRZCH"),
                     reg::entry_amounts(z)};
    }
  }
  return std::nullopt;
}

TEST(OdlKor, WritesAndBooksTheCorrection) {
  struct Case {
    const char* name;
    bool quarterly;
    std::vector<Period> periods;
    std::vector<Lp> entries;
    std::vector<int> date_keys;  // typed over the offered 31.12.2024
    int p_query;                 // 3: the final message; 2: none
    int lp;
    Date date;
    Columns correction;
    int booked_month;
    Columns booked_before;  // ODLICZ of the receiving record before
  };
  const std::vector<Case> cases = {
      {"proportional year: zeros, month without entries gets 1", false,
       {{1, {{1, "1000.00"}, {2, "1000.00"}}, {{1, "100.00"}, {2, "100.00"}}},
        {12, {}, {}}},
       {},
       {},
       2,
       1,
       Date::from_ymd(2024, 12, 31),
       {},
       12,
       {}},
      {"moved between columns, December record appended, LP after the month's last", false,
       {{1, {{1, "1000.00"}}, {{1, "100.00"}}}, {2, {{2, "1000.00"}, {0, "500.00"}}, {{0, "7.00"}}}},
       {{Date::from_ymd(2024, 12, 5), 7}, {Date::from_ymd(2024, 11, 5), 40}},
       {},
       3,
       8,
       Date::from_ymd(2024, 12, 31),
       {{1, "-50.00"}, {2, "50.00"}},
       12,
       {}},
      {"thirds: column 1 takes the rounding", false,
       {{3, {{1, "1.00"}, {2, "1.00"}, {3, "1.00"}}, {{1, "100.00"}}}},
       {},
       {},
       3,
       1,
       Date::from_ymd(2024, 12, 31),
       {{1, "-66.66"}, {2, "33.33"}, {3, "33.33"}},
       12,
       {}},
      {"quarterly, dated in November: numbered over the quarter, booked into December (closed)",
       true,
       {{3, {{1, "1000.00"}, {8, "1000.00"}}, {{8, "100.00"}}}, {12, {{1, "1.00"}}, {{1, "2.00"}}, 2}},
       {{Date::from_ymd(2024, 10, 2), 3}, {Date::from_ymd(2024, 11, 2), 2},
        {Date::from_ymd(2024, 12, 2), 9}, {Date::from_ymd(2025, 1, 2), 30}},
       {'3', '0', '1', '1', '2', '0', '2', '4'},
       3,
       10,
       Date::from_ymd(2024, 11, 30),
       {{1, "49.03"}, {8, "-49.03"}},
       12,
       {{1, "2.00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    o.set_quarterly(c.quarterly);
    prepare(o, c.periods, c.entries);
    o.s().suite.p_query = c.p_query;
    for (int k : c.date_keys) o.vt().add_key(k);
    o.vt().add_key(E);                       // the date
    if (c.p_query > 2) o.vt().add_key(E);    // the final message
    const reg::PeriodTotals other_before = o.period(2024, c.periods.front().month);
    ODL_KOR(o.s());
    EXPECT_EQ(o.vt().keys_left(), 0u);
    EXPECT_EQ(o.vt().first_showing("zapisana") != nullptr, c.p_query > 2);
    const std::optional<Written> w = correction_entry(o);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->lp, c.lp);
    EXPECT_EQ(w->date, c.date);
    EXPECT_EQ(w->amounts, amounts(c.correction));
    reg::EntryAmounts booked = amounts(c.booked_before);
    for (int k = 0; k < 10; ++k) booked[size_t(k)] += w->amounts[size_t(k)];
    EXPECT_EQ(o.period(2024, c.booked_month).odlicz, booked);
    if (c.periods.front().month != c.booked_month) {
      EXPECT_TRUE(o.period(2024, c.periods.front().month) == other_before);
    }
  }
}

TEST(OdlKor, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<Period> periods;
    std::vector<int> keys;
    const char* message;  // "" = none
  };
  const std::vector<Case> cases = {
      {"zero revenue over columns 1 to 9", {{5, {{0, "900.00"}}, {{1, "10.00"}}}}, {E, E},
       "Suma przychod"},
      {"no period record of the year", {}, {E, E}, "Brak zapis"},
      {"Esc on the date", {{5, {{1, "900.00"}}, {{1, "10.00"}}}}, {key::kEsc}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Office o;
    prepare(o, c.periods, {});
    const int entries = o.entry_count();
    const reg::PeriodTotals before = o.period(2024, 5);
    for (int k : c.keys) o.vt().add_key(k);
    ODL_KOR(o.s());
    EXPECT_EQ(o.vt().keys_left(), 0u);
    if (*c.message) {
      EXPECT_NE(o.vt().first_showing(c.message), nullptr);
    }
    EXPECT_EQ(o.entry_count(), entries);
    EXPECT_TRUE(o.period(2024, 5) == before);
    EXPECT_FALSE(correction_entry(o).has_value());
  }
}

// Period records that cannot be read are told as such, not as a year
// without records, and no correction is written from part of them.
TEST(OdlKor, PeriodRecordsThatCannotBeReadAreToldAndNothingIsWritten) {
  Office o;
  prepare(o, {{5, {{1, "900.00"}}, {{1, "10.00"}}}}, {});
  const int entries = o.entry_count();
  testing_support::FaultEnv faults;
  xbase::ScopedEnv use(faults);
  // The period table fails once the correction's date is being typed.
  o.s().base().screen().set_key(key::kAltF7, [&](const screen::HotKeyCall&) {
    faults.fail(testing_support::FaultEnv::Op::kRead, "RYCZAL_S.DBF", 1, EIO, /*sticky=*/true);
  });
  o.vt().add_keys({key::kAltF7, E, E});
  ODL_KOR(o.s());
  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_GT(faults.injected(), 0);
  EXPECT_NE(o.vt().first_showing("odczytu bazy RYCZAL_S"), nullptr);
  EXPECT_EQ(o.vt().first_showing("Brak zapis"), nullptr);
  faults.clear();
  EXPECT_EQ(o.entry_count(), entries);
  EXPECT_FALSE(correction_entry(o).has_value());
}

// Another station holds the receiving period record: no entry is written
// (none would be booked), the user is told, the totals stay.
TEST(OdlKor, PeriodRecordHeldElsewhereWritesNothing) {
  Office o;
  prepare(o, {{1, {{1, "1000.00"}}, {{1, "100.00"}}}, {12, {{2, "1000.00"}}, {}}}, {});
  const reg::PeriodTotals before = o.period(2024, 12);
  const int entries = o.entry_count();
  uint32_t december = 0;
  {
    auto& r = o.area("RYCZAL_S");
    ASSERT_TRUE(r.seek(xbase::Value(reg::period_key(o.s(), 2024, 12))).value());
    december = r.recno();
  }
  std::optional<OtherStation> other;
  other.emplace(xveldra::table_path(o.dir().string(), "RYCZAL_S"), december);
  ASSERT_TRUE(other->holds());

  o.vt().add_keys({E, E, E});  // the date; the lock refusal; "not saved"
  ODL_KOR(o.s());
  other.reset();

  EXPECT_EQ(o.vt().keys_left(), 0u);
  EXPECT_NE(o.vt().first_showing("nie zosta"), nullptr);
  EXPECT_EQ(o.entry_count(), entries);
  EXPECT_FALSE(correction_entry(o).has_value());
  EXPECT_TRUE(o.period(2024, 12) == before);
}

// Books the correction into a month without a period record (the date
// offered: 31.12.2024), closes the tables and prints, for each record of
// `table` that `pick` selects, `show` as another DBF reader (dbfread, run
// by `python`) finds the record (`r`).
std::string read_after_correction(const std::string& python, const char* table, const char* pick,
                                  const char* show) {
  Office o;
  prepare(o, {{1, {{1, "1000.00"}}, {{1, "100.00"}}}, {2, {{2, "1000.00"}}, {}}}, {});
  o.vt().add_key(E);
  ODL_KOR(o.s());
  EXPECT_TRUE(correction_entry(o).has_value());
  EXPECT_TRUE(xtarnvik::table_session(o.s().base()).tables().close_all());
  const std::string cmd = python + " -c \"import dbfread\n"
                          "for r in dbfread.DBF('" + xveldra::table_path(o.dir().string(), table) +
                          "', load=False).records:\n"
                          "  if " + pick + ": print(sorted(k for k, v in r.items() if v is None), " + show +
                          ")\" 2>&1";
  return tmux_support::run(cmd);
}

// A correction into a month without a period record appends the record as
// every period record is appended: another DBF reader sees 0, not a blank
// (null) number, in its state and every amount it does not book.
TEST(OdlKor, TheAppendedPeriodRecordHoldsZerosForOtherReaders) {
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  EXPECT_EQ(read_after_correction(python, "RYCZAL_S", "r['MIESIAC'] == 12",
                                  "r['STATUS'], r['ODL_PODAT'], r['PRZYCH_0'], r['ODLICZ_0']"),
            "[] 0 0.0 0.0 0.0\n");
}

// The correction entry is booked as every new entry is: another DBF reader
// sees a value in each of its fields, false ('F') in the owner's marks.
TEST(OdlKor, TheCorrectionEntryHoldsAValueInEveryFieldForOtherReaders) {
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  EXPECT_EQ(read_after_correction(python, "ZAZIDOV", "r['NR_DOW_SPR'].startswith('KOREKTA')",
                                  "r['ZUS_WLAS'], r['ZDR_WLAS']"),
            "[] False False\n");
}

}  // namespace
}  // namespace deductions::testing
