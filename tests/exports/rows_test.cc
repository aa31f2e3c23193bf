// The rows exchange table: which entries become rows, where their amounts
// go by the rate of their column, the checks of an entry, and the run's
// stop by the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../support/fault_env.h"
#include "core/text.h"
#include "exports/rows.h"
#include "recording_steps.h"
#include "screen/keys.h"
#include "tests/support/office_support.h"
#include "tools/published_rates.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"

namespace exports {
namespace {

using core::Date;
using deductions::testing::Columns;
using deductions::testing::Office;
using testing::RecordingSteps;

constexpr const char* kJpkSet =
    "ZAKLAD_S | PODATNIK | PODATN_S | PRZEDS | KEDUZAKL | ZAKLAD | WLASNOSC | RYCZ_STA | "
    "ZAZIDOV | RYCZAL_S | SKARBOWY";

// A row read back: its number, document, the amounts that are not zero
// ("K5" -> "100.00"), the remark date and the remark.
struct Row {
  int k1 = 0;
  std::string k4;
  std::map<std::string, std::string> amounts;
  std::string k12;
  std::string k15;
};

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtarnvik::set_config_dir(office_.dir().string());
    ASSERT_TRUE(xtarnvik::MAKEPATH(xveldra::JPK_KATALOG(office_.s().suite)));
    office_.open_set(kJpkSet);
    for (int year : {2002, 2016, 2019, 2021, 2022}) add_rates(year);
    // A year whose 17 % sits in column 0 and 2 % in column 9.
    xveldra::YearRates swapped = office::published_rates(2022);
    std::swap(swapped[0], swapped[9]);
    add_rates(2023, swapped);
  }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  void add_rates(int year) { add_rates(year, office::published_rates(year)); }
  void add_rates(int year, const xveldra::YearRates& rates) {
    auto& r = office_.area("RYCZ_STA");
    ASSERT_TRUE(r.append_blank());
    ASSERT_TRUE(r.set_decimal("ROK", core::Decimal::from_int(year)));
    for (int k = 0; k <= 9; ++k) ASSERT_TRUE(r.set_decimal("RYCZ_" + std::to_string(k), rates[size_t(k)]));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
  }

  bool build(const Date& first, const Date& last) {
    ok_dok_ = true;
    return layout_of(first) == RowsLayout::k2016
               ? B_EPWIERSZ(office_.s(), steps_, first, last, ok_dok_, &outcome_)
               : B_EPWIER22(office_.s(), steps_, first, last, ok_dok_, &outcome_);
  }

  std::vector<Row> rows() {
    const std::string path =
        xmerlo::host_path(xveldra::JPK_KATALOG(office_.s().suite) + "\\EPWIERSZ.dbf");
    xbase::OpenOptions o;
    o.read_only = true;
    auto a = xbase::WorkArea::open(path, o);
    EXPECT_TRUE(a.is_ok()) << a.status().to_string();
    std::vector<Row> out;
    if (!a.is_ok()) return out;
    auto& t = **a;
    EXPECT_EQ(t.order_name(), "JEDEN");
    bool read = t.go_top().is_ok();
    for (; read && !t.eof(); read = t.skip(1).is_ok()) {
      Row r;
      r.k1 = int(t.get_decimal("K1").to_int64());
      r.k4 = std::string(core::rtrim(t.get_char("K4")));
      for (const auto& f : t.fields()) {
        if (f.type == 'N' && f.name != "K1" && !t.get_decimal(f.name).is_zero()) {
          r.amounts[f.name] = t.get_decimal(f.name).to_string(2);
        }
      }
      if (t.field_index("K12") >= 0 && t.fields()[size_t(t.field_index("K12"))].type == 'D') {
        r.k12 = t.get_date("K12").dtos();
      }
      if (t.field_index("K15") >= 0) r.k15 = std::string(core::rtrim(t.get_char("K15")));
      out.push_back(r);
    }
    EXPECT_TRUE(read) << "the rows table could not be read to its end";
    return out;
  }

  Office office_;
  RecordingSteps steps_{office_.s().suite};
  bool ok_dok_ = true;
  RowsOutcome outcome_;
};

// Amounts by rate: the revenue of each column lands in the field of its
// rate for the year, whatever number the column has.
TEST_F(RowsTest, AmountsGoToTheFieldOfTheirRate) {
  struct Case {
    const char* name;
    int year;
    Columns przych;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"2019: the fixed columns", 2019,
       {{5, "1.00"}, {4, "2.00"}, {3, "3.00"}, {2, "4.00"}, {1, "5.00"}, {0, "6.00"}},
       {{"K5", "1.00"}, {"K6", "2.00"}, {"K7", "3.00"}, {"K8", "4.00"}, {"K9", "5.00"},
        {"K10", "15.00"}, {"K11", "6.00"}}},
      {"2002: three columns", 2002, {{3, "30.00"}, {2, "20.00"}, {1, "10.00"}},
       {{"K7", "30.00"}, {"K8", "20.00"}, {"K9", "10.00"}, {"K10", "60.00"}}},
      {"2021: eight columns at other rates", 2021,
       {{7, "17.00"}, {5, "10.00"}, {4, "8.50"}, {3, "5.50"}, {2, "3.00"}},
       {{"K6", "17.00"}, {"K11", "10.00"}, {"K7", "8.50"}, {"K8", "5.50"}, {"K9", "3.00"},
        {"K10", "34.00"}}},
      {"2022: by rate, the total of the fields", 2022,
       {{9, "17.00"}, {6, "12.50"}, {4, "10.00"}, {1, "3.00"}},
       {{"K5", "17.00"}, {"K8", "12.50"}, {"K10", "10.00"}, {"K13", "3.00"}, {"K14", "42.50"}}},
      {"2023: 17 % in column 0 counts in the total", 2023, {{0, "17.00"}, {1, "3.00"}},
       {{"K5", "17.00"}, {"K13", "3.00"}, {"K14", "20.00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    office_.add_entry(Date::from_ymd(c.year, 3, 5), 1, " ", c.przych, "FV 1");
    ASSERT_TRUE(build(Date::from_ymd(c.year, 3, 1), Date::from_ymd(c.year, 3, 31)));
    EXPECT_TRUE(ok_dok_);
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].amounts, c.expected);
    EXPECT_TRUE(steps_.errors.empty());
    ASSERT_TRUE(office_.area("ZAZIDOV").rlock());
    ASSERT_TRUE(office_.area("ZAZIDOV").delete_record());
  }
}

// A rate that the layout has no field for is refused, naming the entry
// and the rate: such a file would misstate the revenue.
TEST_F(RowsTest, RevenueAtARateWithoutAFieldIsRefused) {
  struct Case {
    int year;
    int column;
    const char* rate;
  };
  for (const Case& c : {Case{2021, 6, "15.00"}, Case{2021, 0, "12.50"}, Case{2021, 1, "2.00"},
                        Case{2016, 6, "2.00"}, Case{2022, 0, "2.00"}}) {
    SCOPED_TRACE(std::to_string(c.year) + " column " + std::to_string(c.column));
    steps_.errors.clear();
    office_.add_entry(Date::from_ymd(c.year, 4, 7), 3, " ", {{c.column, "100.00"}, {2, "1.00"}},
                      "FV 3");
    EXPECT_TRUE(build(Date::from_ymd(c.year, 4, 1), Date::from_ymd(c.year, 4, 30)));
    EXPECT_FALSE(ok_dok_);
    ASSERT_EQ(steps_.errors.size(), 1u);
    EXPECT_EQ(steps_.errors[0],
              (std::vector<std::string>{"Data: 07.04." + std::to_string(c.year) + ", lp.: 3",
                                        "Przycho`d wg stawki " + std::string(c.rate) +
                                            " % nie ma pola w pliku JPK!"}));
    ASSERT_TRUE(office_.area("ZAZIDOV").rlock());
    ASSERT_TRUE(office_.area("ZAZIDOV").delete_record());
  }
}

// A year without rates: no amount can be placed by its rate, so revenue
// of that year is refused in both layouts; the year is named once.
TEST_F(RowsTest, RevenueOfAYearWithoutRatesIsRefused) {
  for (int year : {2010, 2024}) {
    SCOPED_TRACE(year);
    steps_.errors.clear();
    office_.add_entry(Date::from_ymd(year, 6, 3), 1, " ", {{1, "5.00"}}, "FV 1");
    office_.add_entry(Date::from_ymd(year, 6, 4), 2, " ", {{2, "7.00"}}, "FV 2");
    EXPECT_TRUE(build(Date::from_ymd(year, 6, 1), Date::from_ymd(year, 6, 30)));
    EXPECT_FALSE(ok_dok_);
    EXPECT_EQ(steps_.errors, (std::vector<std::vector<std::string>>{
                                 {"Nie zdefiniowano stawek zazido`vu na rok: " +
                                  std::to_string(year) + "!"}}));
  }
}

// Only revenue entries are rows; the other kinds are the program's own
// bookkeeping in the same amount fields.
TEST_F(RowsTest, OnlyRevenueEntriesBecomeRows) {
  const Date d = Date::from_ymd(2019, 5, 10);
  office_.add_entry(d, 1, " ", {{1, "100.00"}}, "FV 1");
  office_.add_entry(d, 2, "o", {{1, "10.00"}}, "ODLICZENIE OD PRZYCHODU");
  office_.add_entry(d, 3, "p", {{1, "2.70"}}, "NALEZNY PODATEK");
  office_.add_entry(d, 4, "z", {{1, "1.00"}}, "ODLICZENIE OD PODATKU");
  office_.add_entry(d, 5, "s", {{1, "1.70"}}, "PODATEK PO ODLICZENIU");
  office_.add_entry(d, 6, "r", {{3, "500.00"}}, "REMANENT");
  office_.add_entry(d, 7, " ", {{2, "50.00"}}, "FV 2");
  // Another month and another plant stay out.
  office_.add_entry(Date::from_ymd(2019, 6, 1), 1, " ", {{1, "9.00"}}, "FV 9");
  ASSERT_TRUE(build(Date::from_ymd(2019, 5, 1), Date::from_ymd(2019, 5, 31)));
  EXPECT_TRUE(ok_dok_);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].k1, 1);
  EXPECT_EQ(r[0].amounts.at("K10"), "100.00");
  EXPECT_EQ(r[1].k1, 7);
  EXPECT_EQ(r[1].k4, "FV 2");
  EXPECT_EQ(outcome_.rows, 2);
}

// The rows are the entries whose revenue date lies in the declared days,
// whatever the kind of period; a period without entries leaves an empty
// table with its tag.
TEST_F(RowsTest, RowsAreTheEntriesOfThePeriodsDays) {
  office_.add_entry(Date::from_ymd(2019, 5, 3), 1, " ", {{1, "1.00"}}, "A");
  office_.add_entry(Date::from_ymd(2019, 5, 30), 2, " ", {{1, "2.00"}}, "B");
  office_.add_entry(Date::from_ymd(2019, 5, 15), 3, " ", {{1, "3.00"}}, "C");
  office_.add_entry(Date::from_ymd(2019, 6, 1), 1, " ", {{1, "4.00"}}, "D");
  office_.add_entry(Date::from_ymd(2019, 6, 20), 2, " ", {{1, "5.00"}}, "E");
  struct Case {
    const char* name;
    Date first, last;
    std::vector<std::string> documents;
  };
  const Case cases[] = {
      {"a day", Date::from_ymd(2019, 5, 15), Date::from_ymd(2019, 5, 15), {"C"}},
      {"a day without entries", Date::from_ymd(2019, 5, 16), Date::from_ymd(2019, 5, 16), {}},
      {"a month", Date::from_ymd(2019, 5, 1), Date::from_ymd(2019, 5, 31), {"A", "B", "C"}},
      {"days across two months", Date::from_ymd(2019, 5, 15), Date::from_ymd(2019, 6, 10),
       {"B", "C", "D"}},
      {"a month without entries", Date::from_ymd(2019, 7, 1), Date::from_ymd(2019, 7, 31), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(build(c.first, c.last));
    EXPECT_TRUE(ok_dok_);
    std::vector<std::string> documents;
    for (const Row& r : rows()) documents.push_back(r.k4);
    EXPECT_EQ(documents, c.documents);
    EXPECT_EQ(outcome_.rows, int(c.documents.size()));
  }
}

// The checks of an entry: every faulty entry of the period is reported
// in one run; once one failed, no further record is written.
TEST_F(RowsTest, FaultyEntriesAreAllReported) {
  const Date d = Date::from_ymd(2019, 8, 12);
  office_.add_entry(d, 1, " ", {{1, "1.00"}}, "FV 1");
  office_.add_entry(d, 0, " ", {{1, "2.00"}}, "FV 2");
  office_.add_entry(d, 3, " ", {{1, "3.00"}}, "");
  office_.add_entry(d, 4, " ", {{1, "4.00"}}, "FV 4");
  ASSERT_TRUE(office_.area("ZAZIDOV").rlock());
  ASSERT_TRUE(office_.area("ZAZIDOV").set_date("DATA_WPISU", Date()));
  ASSERT_TRUE(office_.area("ZAZIDOV").commit());
  ASSERT_TRUE(build(Date::from_ymd(2019, 8, 1), Date::from_ymd(2019, 8, 31)));
  EXPECT_FALSE(ok_dok_);
  EXPECT_EQ(steps_.errors,
            (std::vector<std::vector<std::string>>{
                {"Brak Lp. w jednym z wpiso`w w zadanym okresie!"},
                {"Data: 12.08.2019, lp.: 3", "Niewypel`niony numer dowodu sprzedax`y!"},
                {"Niewypel`niona data wpisu w ewidencji w zadanym okresie!"}}));
  // An entry without a number sorts first: the record appended for it is
  // the only one, with nothing in it.
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].k1, 0);
  EXPECT_TRUE(r[0].amounts.empty());
}

// An entry that cannot be read, or a move to the next that fails, ends the
// walk and is told: no entry is left out or made into a row twice without a
// word.
TEST_F(RowsTest, AnEntryThatCannotBeReadEndsTheRunAndIsTold) {
  for (int lp = 1; lp <= 4; ++lp) {
    office_.add_entry(Date::from_ymd(2019, 11, lp), lp, " ", {{1, "1.00"}}, "FV");
  }
  // The read that fails: at the first entry, at a move within the month,
  // at the move past its last entry.
  for (const int nth : {2, 3, 5}) {
    SCOPED_TRACE(nth);
    steps_.errors.clear();
    testing_support::FaultEnv faults;
    xbase::ScopedEnv use(faults);
    faults.fail(testing_support::FaultEnv::Op::kRead, "ZAZIDOV.DBF", nth, EIO);
    EXPECT_TRUE(build(Date::from_ymd(2019, 11, 1), Date::from_ymd(2019, 11, 30)));
    faults.clear();
    EXPECT_EQ(faults.injected(), 1);
    EXPECT_FALSE(ok_dok_);
    ASSERT_EQ(steps_.errors.size(), 1u);
    EXPECT_EQ(steps_.errors[0][0].rfind("Bl`a`d odczytu bazy ZAZIDOV: ", 0), 0u) << steps_.errors[0][0];
    std::vector<int> numbers;
    for (const Row& r : rows()) numbers.push_back(r.k1);
    EXPECT_LE(numbers.size(), 4u);
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
  }
}

// The remark's date before 2022, the remark itself from 2022.
TEST_F(RowsTest, RemarkDateAndRemark) {
  struct Case {
    const char* uwagi;
    const char* k12;
  };
  for (const Case& c : {Case{"02.07.2016", "20160702"}, Case{"01.07.2016", "        "},
                        Case{"wpis", "        "}}) {
    SCOPED_TRACE(c.uwagi);
    office_.add_entry(Date::from_ymd(2019, 9, 2), 1, " ", {{1, "1.00"}}, "FV");
    ASSERT_TRUE(office_.area("ZAZIDOV").rlock());
    ASSERT_TRUE(office_.area("ZAZIDOV").set_char("UWAGI", c.uwagi));
    ASSERT_TRUE(office_.area("ZAZIDOV").commit());
    ASSERT_TRUE(build(Date::from_ymd(2019, 9, 1), Date::from_ymd(2019, 9, 30)));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].k12, c.k12);
    ASSERT_TRUE(office_.area("ZAZIDOV").rlock());
    ASSERT_TRUE(office_.area("ZAZIDOV").delete_record());
  }
  const std::string remark(60, 'u');
  office_.add_entry(Date::from_ymd(2022, 9, 2), 1, " ", {{1, "1.00"}}, std::string(25, 'N'));
  ASSERT_TRUE(office_.area("ZAZIDOV").rlock());
  ASSERT_TRUE(office_.area("ZAZIDOV").set_char("UWAGI", remark));
  ASSERT_TRUE(office_.area("ZAZIDOV").commit());
  ASSERT_TRUE(build(Date::from_ymd(2022, 9, 1), Date::from_ymd(2022, 9, 30)));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].k15, remark);
  EXPECT_EQ(rows()[0].k4, std::string(25, 'N'));
}

// Esc stops the run at the next look at the keyboard (every fifth entry):
// the rows so far stay in a closed table.
TEST_F(RowsTest, TheUserStopsTheRun) {
  for (int lp = 1; lp <= 7; ++lp) {
    office_.add_entry(Date::from_ymd(2019, 10, 1), lp, " ", {{1, "1.00"}}, "FV");
  }
  office_.vt().add_key(screen::key::kEsc);
  EXPECT_FALSE(build(Date::from_ymd(2019, 10, 1), Date::from_ymd(2019, 10, 31)));
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(xtarnvik::find_area(office_.s().base(), "EPWIERSZ"), nullptr);
}

// The rate lookup: the column whose rate for the year matches, the
// highest one when two do, 0 for a year without rates or a rate no column
// has.
TEST_F(RowsTest, RevenueByRate) {
  office_.add_entry(Date::from_ymd(2022, 1, 5), 1, " ", {{4, "10.00"}, {3, "8.50"}}, "FV");
  auto& rycz = office_.area("RYCZ_STA");
  auto& entry = office_.area("ZAZIDOV");
  const auto dec = deductions::testing::dec;
  EXPECT_EQ(DAJ_PRZYCH(rycz, entry, dec("10"), 2022, 2026), dec("10.00"));
  EXPECT_EQ(DAJ_PRZYCH(rycz, entry, dec("8.5"), std::nullopt, 2022), dec("8.50"));
  EXPECT_EQ(DAJ_PRZYCH(rycz, entry, dec("8.5"), 2030, 2022), dec("0"));
  EXPECT_EQ(DAJ_PRZYCH(rycz, entry, dec("9"), 2022, 2022), dec("0"));
  // 2021 has 10 % in column 5, which holds nothing here.
  EXPECT_EQ(DAJ_PRZYCH(rycz, entry, dec("10"), 2021, 2022), dec("0"));
}

}  // namespace
}  // namespace exports
