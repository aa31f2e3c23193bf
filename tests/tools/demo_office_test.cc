// The demo office as the office tool writes it: its tables read back
// through the table run time and the suite layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "core/text.h"
#include "exports/rows.h"
#include "exchange/jpk_exchange.h"
#include "tools/demo_data.h"
#include "tools/office.h"
#include "xbase/area/work_area.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"
#include "../support/require_tool.h"

namespace office {
namespace {

namespace fs = std::filesystem;
using core::Decimal;

// Shorthand for the decimal literals the rate checks compare against, such as "8.5".
Decimal dec(const char* t) { return *Decimal::parse(t); }

// One demo office for the whole suite: writing it is the expensive part.
class DemoOfficeTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The directory name carries the process id, so suites running
  // side by side each get their own office, and anything a killed earlier run left there is
  // removed first. The tool's status is stored, not asserted: a failure here would not fail any
  // test, so each test's SetUp asserts it instead.
  static void SetUpTestSuite() {
    dir_ = new std::string(fs::temp_directory_path() /
                           ("demo_office_" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    // Kept for the whole suite so that tests can compare what the tables hold with the data they
    // were written from.
    demo_ = new DemoOffice(make_demo_office());
    // Written in code page 852; the suite-layer test converts names back to UTF-8 from that same
    // code page.
    status_ = new core::Status(create_demo_office(*dir_, *demo_, core::CodePage::kCp852));
  }
  // The directory is removed before dir_ is freed, because removing it needs the path dir_ holds.
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete demo_;
    delete status_;
  }
  // Stops every test with the tool's own message when the office could not be written, instead of
  // failing later on tables that do not exist.
  void SetUp() override { ASSERT_TRUE(*status_) << status_->to_string(); }

  // Opens one of the office's tables read only. A failure is reported with the table's name, and
  // nullptr is returned, so each caller's ASSERT_NE ends that test.
  static std::unique_ptr<xbase::WorkArea> open(const char* table) {
    xbase::OpenOptions o;
    o.read_only = true;
    auto a = xbase::WorkArea::open(xveldra::table_path(tables_dir(*dir_), table), o);
    EXPECT_TRUE(a.is_ok()) << table << ": " << a.status().to_string();
    return a.is_ok() ? std::move(a.value()) : nullptr;
  }

  // Suite-wide state held behind pointers: it is created in SetUpTestSuite, freed in
  // TearDownTestSuite, and shared by every test between those two calls.
  static std::string* dir_;
  static DemoOffice* demo_;
  static core::Status* status_;
};
std::string* DemoOfficeTest::dir_ = nullptr;
DemoOffice* DemoOfficeTest::demo_ = nullptr;
core::Status* DemoOfficeTest::status_ = nullptr;

using PeriodKey = std::tuple<std::string, std::string, int, int>;
// One period's sums: the ten revenue columns PRZYCH_0..9, the deductions per column, and one sum
// of tax deductions.
struct Totals {
  Decimal przych[10], odlicz[10], odl_podat;
};

TEST_F(DemoOfficeTest, PeriodRecordsHoldTheTotalsOfTheirEntries) {
  std::map<std::string, bool> quarterly;
  for (const auto& e : demo_->enterprises) quarterly[xveldra::przeds_code(e.code)] = e.quarterly;

  // Totals from the register, read along its first order.
  auto z = open("ZAZIDOV");
  ASSERT_NE(z, nullptr);
  std::map<PeriodKey, Totals> expected;
  int entries = 0;
  for (bool ok = bool(z->go_top()); ok && !z->eof(); ok = bool(z->skip(1))) {
    ++entries;
    const std::string kind = z->get_char("STATUS_POZ");
    // Only three kinds of entry feed the totals: " " adds to revenue, "o" adds to deductions, and
    // "z" adds to the tax deduction. Entries of any other kind are still counted in `entries`.
    if (kind != " " && kind != "o" && kind != "z") continue;
    const core::Date d = z->get_date("DATA_PRZCH");
    const std::string przeds = z->get_char("PRZEDS");
    ASSERT_TRUE(quarterly.count(przeds)) << przeds;
    // A quarterly taxpayer's entries belong to the quarter's last month. For example, month 5
    // gives (4/3+1)*3 = 6, and month 12 gives (11/3+1)*3 = 12. A monthly taxpayer keeps the
    // entry's own month.
    const int m = quarterly[przeds] ? ((d.month() - 1) / 3 + 1) * 3 : d.month();
    Totals& t = expected[{przeds, z->get_char("ZAKLAD"), d.year(), m}];
    for (int k = 0; k <= 9; ++k) {
      const Decimal v = z->get_decimal("PRZYCH_" + std::to_string(k));
      if (kind == " ") t.przych[k] += v;
      if (kind == "o") t.odlicz[k] += v;
    }
    // A tax-deduction entry keeps its amount in the PRZYCH_1 field.
    if (kind == "z") t.odl_podat += z->get_decimal("PRZYCH_1");
  }
  // Counts every record, skipped kinds included, so it checks that each demo entry reached the
  // register exactly once.
  EXPECT_EQ(size_t(entries), demo_->entries.size());

  auto r = open("RYCZAL_S");
  ASSERT_NE(r, nullptr);
  std::set<PeriodKey> seen;
  for (bool ok = bool(r->go_top()); ok && !r->eof(); ok = bool(r->skip(1))) {
    const PeriodKey key{r->get_char("PRZEDS"), r->get_char("ZAKLAD"),
                        int(r->get_decimal("ROK").to_int64()),
                        int(r->get_decimal("MIESIAC").to_int64())};
    // A second record with the same enterprise, plant, year and month would be two records for one
    // period.
    EXPECT_TRUE(seen.insert(key).second) << "two records of one period";
    // A quarterly taxpayer's records may stand only on quarter-end months: 3, 6, 9 or 12.
    if (quarterly[std::get<0>(key)]) { EXPECT_EQ(std::get<3>(key) % 3, 0); }
    const auto it = expected.find(key);
    // A period record with no entries behind it stops the test.
    ASSERT_NE(it, expected.end()) << std::get<0>(key) << std::get<2>(key) << "/" << std::get<3>(key);
    for (int k = 0; k <= 9; ++k) {
      EXPECT_EQ(r->get_decimal("PRZYCH_" + std::to_string(k)), it->second.przych[k]);
      EXPECT_EQ(r->get_decimal("ODLICZ_" + std::to_string(k)), it->second.odlicz[k]);
    }
    EXPECT_EQ(r->get_decimal("ODL_PODAT"), it->second.odl_podat);
  }
  // Each record was unique and matched an expected period, so equal counts mean the records and
  // the periods pair up one to one.
  EXPECT_EQ(seen.size(), expected.size()) << "every period with entries has its record";
}

// A deduction from revenue falls only on rate columns with revenue in its
// period: what rounding leaves goes to a column with revenue too, never as
// a cent into a column the period has none in.
TEST_F(DemoOfficeTest, DeductionsFallOnlyOnColumnsWithRevenue) {
  std::map<std::string, bool> quarterly;
  for (const auto& e : demo_->enterprises) quarterly[xveldra::przeds_code(e.code)] = e.quarterly;
  // First gathers each period record's revenue per column, keyed the same way as the register's
  // entries.
  auto r = open("RYCZAL_S");
  ASSERT_NE(r, nullptr);
  std::map<PeriodKey, Totals> periods;
  for (bool ok = bool(r->go_top()); ok && !r->eof(); ok = bool(r->skip(1))) {
    Totals& t = periods[{r->get_char("PRZEDS"), r->get_char("ZAKLAD"),
                         int(r->get_decimal("ROK").to_int64()),
                         int(r->get_decimal("MIESIAC").to_int64())}];
    for (int k = 0; k <= 9; ++k) t.przych[k] = r->get_decimal("PRZYCH_" + std::to_string(k));
  }
  auto z = open("ZAZIDOV");
  ASSERT_NE(z, nullptr);
  int deductions = 0;
  for (bool ok = bool(z->go_top()); ok && !z->eof(); ok = bool(z->skip(1))) {
    // Only deductions from revenue are checked here.
    if (z->get_char("STATUS_POZ") != "o") continue;
    ++deductions;
    const core::Date d = z->get_date("DATA_PRZCH");
    const std::string przeds = z->get_char("PRZEDS");
    // The same month-to-quarter mapping as in the totals test, so a quarterly deduction finds its
    // quarter-end record.
    const int m = quarterly[przeds] ? ((d.month() - 1) / 3 + 1) * 3 : d.month();
    const auto it = periods.find({przeds, z->get_char("ZAKLAD"), d.year(), m});
    ASSERT_NE(it, periods.end()) << przeds << d.dmy();
    for (int k = 1; k <= 9; ++k) {
      const Decimal v = z->get_decimal("PRZYCH_" + std::to_string(k));
      if (v.is_zero()) continue;
      EXPECT_FALSE(it->second.przych[k].is_zero())
          << przeds << " " << d.dmy() << " LP " << z->get_decimal("LP").to_string(0) << ": "
          << v.to_string(2) << " in column " << k << ", which has no revenue";
    }
  }
  // Guards against passing vacuously on a register that holds no deductions.
  EXPECT_GT(deductions, 0);
}

TEST_F(DemoOfficeTest, FirstOrderListsEachYearsEntriesByPeriodAndNumber) {
  auto z = open("ZAZIDOV");
  ASSERT_NE(z, nullptr);
  std::string last_key;
  std::map<std::tuple<std::string, std::string, int>, std::set<int>> numbers;
  int last_lp = 0;
  for (bool ok = bool(z->go_top()); ok && !z->eof(); ok = bool(z->skip(1))) {
    const core::Date d = z->get_date("DATA_PRZCH");
    // The key uses the entry's own month, even for quarterly taxpayers, so the order checked is
    // month by month.
    const std::string key =
        xveldra::period_key(z->get_char("PRZEDS"), z->get_char("ZAKLAD"), d.year(), d.month());
    const int lp = int(z->get_decimal("LP").to_int64());
    // Keys are compared as strings, so this depends on period_key producing strings that sort in
    // period order.
    EXPECT_GE(key, last_key);
    // Within one period, entry numbers must strictly rise along the order.
    if (key == last_key) { EXPECT_GT(lp, last_lp) << key; }
    EXPECT_GT(lp, 0);
    EXPECT_FALSE(z->get_date("DATA_WPISU").is_empty());
    EXPECT_FALSE(std::string(core::alltrim(z->get_char("NR_DOW_SPR"))).empty());
    // Numbers must be unique across a whole year per enterprise and plant, not only within one
    // month.
    auto& year_numbers = numbers[{z->get_char("PRZEDS"), z->get_char("ZAKLAD"), d.year()}];
    EXPECT_TRUE(year_numbers.insert(lp).second) << "entry number twice in a year: " << key << " " << lp;
    last_key = key;
    last_lp = lp;
  }
  // Two years at least for every enterprise, both plants of the workshop.
  std::map<std::string, std::set<int>> years;
  // Enterprise code and plant are joined into one string, so each plant of an enterprise is
  // counted separately.
  for (const auto& [k, lps] : numbers) years[std::get<0>(k) + std::get<1>(k)].insert(std::get<2>(k));
  EXPECT_EQ(years.size(), 5u);
  for (const auto& [plant, ys] : years) EXPECT_GE(ys.size(), 2u) << plant;
}

TEST_F(DemoOfficeTest, RateTableFollowsTheRegimes) {
  auto r = open("RYCZ_STA");
  ASSERT_NE(r, nullptr);
  // Gives, for each year, the rates of the rate columns in column order; a column whose rate is
  // not positive is not counted as used.
  auto rates = xveldra::read_rate_table(*r);
  ASSERT_TRUE(rates);
  for (int y = 2002; y <= 2026; ++y) {
    ASSERT_TRUE(rates->count(y)) << y;
    int used = 0;
    for (const auto& v : rates->at(y)) used += v.sign() > 0;
    // The number of columns in use per year. For example, 2021 gives 8, 2010 gives 6, and 2002
    // gives 3.
    const int columns = y >= 2022 ? 10 : y == 2021 ? 8 : y >= 2016 ? 7 : y >= 2003 ? 6 : 3;
    EXPECT_EQ(used, columns) << y;
  }
  // From 2003 through 2020 the first six columns hold the same rates in the same positions.
  for (int y : {2003, 2016, 2020}) {
    const auto& v = rates->at(y);
    EXPECT_EQ(v[5], dec("20")) << y;
    EXPECT_EQ(v[4], dec("17")) << y;
    EXPECT_EQ(v[3], dec("8.5")) << y;
    EXPECT_EQ(v[2], dec("5.5")) << y;
    EXPECT_EQ(v[1], dec("3")) << y;
    EXPECT_EQ(v[0], dec("10")) << y;
  }
  // The ten rates from 2022 on are compared as a multiset: column order is not checked here, only
  // which rates appear. 2024 stands in for those years.
  std::multiset<Decimal> from_2022(rates->at(2024).begin(), rates->at(2024).end());
  std::multiset<Decimal> law;
  for (const char* t : {"17", "15", "14", "12.5", "12", "10", "8.5", "5.5", "3", "2"}) law.insert(dec(t));
  EXPECT_EQ(from_2022, law);
}

TEST_F(DemoOfficeTest, SuiteLayerReadsTheEnterprisesSettings) {
  xveldra::SuiteContext ctx;
  ctx.lib.tables_dir = tables_dir(*dir_);
  // Loads the suite-wide tables from the office's directory; this must come before any enterprise
  // is chosen.
  ASSERT_TRUE(xveldra::INI_ST_RYCZ(ctx));

  // The enterprise code goes through przeds_code, the same way the tables store it. After each
  // change of enterprise or plant, INI_RYKOL is run again to reload that plant's columns.
  ctx.p_przds = xveldra::przeds_code("BIURO T");
  ctx.p_zkld = "1";
  { auto st = xveldra::INI_RYKOL(ctx); ASSERT_TRUE(st) << st.to_string(); }
  EXPECT_TRUE(xveldra::CZY_KWARTAL(ctx));
  ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(ctx, 2025));
  EXPECT_TRUE(xveldra::RY_WER_KOL(ctx));
  ASSERT_EQ(xveldra::LEN_KOLEJ(ctx), 3);
  // The rates of its columns, in its order: 15, 12 and 8.5 percent.
  EXPECT_EQ(xveldra::RY_STAW(ctx, *xveldra::RY_KOLEJ(ctx, 1)), dec("15"));
  EXPECT_EQ(xveldra::RY_STAW(ctx, *xveldra::RY_KOLEJ(ctx, 2)), dec("12"));
  EXPECT_EQ(xveldra::RY_STAW(ctx, *xveldra::RY_KOLEJ(ctx, 3)), dec("8.5"));
  // Names are stored in code page 852, so they are converted before being compared with UTF-8
  // text.
  EXPECT_EQ(core::to_utf8(ctx.p_nazwa_p, core::CodePage::kCp852),
            "Biuro Tłumaczeń i Usług Informatycznych LINGUA-IT Anna Nowak");

  ctx.p_przds = xveldra::przeds_code("WARSZTAT");
  ctx.p_zkld = "2";
  { auto st = xveldra::INI_RYKOL(ctx); ASSERT_TRUE(st) << st.to_string(); }
  EXPECT_FALSE(xveldra::CZY_KWARTAL(ctx));
  EXPECT_EQ(xveldra::LEN_KOLEJ(ctx), 10);
  EXPECT_EQ(core::to_utf8(ctx.p_nazwa_z, core::CodePage::kCp852),
            "Stacja kontroli - Pruszcz Gdański");

  // The period records of the quarterly taxpayer are found by any month.
  ctx.p_przds = xveldra::przeds_code("BIURO T");
  ctx.p_zkld = "1";
  { auto st = xveldra::INI_RYKOL(ctx); ASSERT_TRUE(st) << st.to_string(); }
  auto r = xbase::WorkArea::open(xveldra::table_path(ctx.lib.tables_dir, "RYCZAL_S"), {});
  ASSERT_TRUE(r);
  // April belongs to the second quarter, so the record found must be the one stored under month 6.
  ASSERT_TRUE(xveldra::UST_MCPODS(ctx, **r, 2025, 4));
  EXPECT_EQ((*r)->get_decimal("MIESIAC"), Decimal::from_int(6));
  EXPECT_EQ((*r)->get_decimal("STATUS"), Decimal::from_int(2));
}

TEST_F(DemoOfficeTest, IdentifiersAreValidAndTaxOfficeCodesPublished) {
  // The published list of tax-office codes is an XSD. A code is taken as published when it appears
  // in it as a value="..." attribute.
  std::ifstream in(std::string(ZZ_SHARED_DIR) + "/reference/schemas/2020/KodyUrzedowSkarbowych_v6-0E.xsd");
  ASSERT_TRUE(in);
  std::stringstream xsd;
  xsd << in.rdbuf();
  for (const auto& t : demo_->tax_offices) {
    EXPECT_NE(xsd.str().find("value=\"" + t.code + "\""), std::string::npos) << t.code;
    EXPECT_TRUE(valid_nrb(t.account)) << t.account;
  }
  std::set<std::string> offices;
  for (const auto& t : demo_->tax_offices) offices.insert(t.code);
  for (const auto& e : demo_->enterprises) {
    EXPECT_TRUE(valid_nip(e.nip)) << e.code;
    EXPECT_TRUE(valid_regon(e.regon)) << e.code;
    EXPECT_TRUE(offices.count(e.tax_office)) << e.code;
  }
  for (const auto& p : demo_->persons) {
    EXPECT_TRUE(valid_pesel(p.pesel)) << p.id;
    if (!p.nip.empty()) { EXPECT_TRUE(valid_nip(p.nip)) << p.id; }
  }
  // These two numbers must be rejected, which shows that the validators above do not accept every
  // number.
  EXPECT_FALSE(valid_nip("5251234561"));
  EXPECT_FALSE(valid_pesel("68041213570"));
}

TEST_F(DemoOfficeTest, TablesPassTheTableToolsCheck) {
  const std::string xbtool = std::string(ZZ_BIN_DIR) + "/xbtool";
  // The test is skipped, not failed, when the table tool was not built.
  ZZ_REQUIRE_TOOL(fs::exists(xbtool), "xbtool");
  for (const auto& def : xveldra::office_tables()) {
    const std::string cmd = xbtool + " check '" +
                            xveldra::table_path(tables_dir(*dir_), def.name) + "' > /dev/null";
    // A nonzero status from the tool's check fails the test for that table.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << def.name;
  }
}

// Every month of the demo exports: each revenue amount lies in a rate
// column whose rate for the year has a field in that year's Kervil file,
// but in the one month kept to show the refusal, which has such an amount.
TEST_F(DemoOfficeTest, RevenueIsAtRatesTheKervilFileCarriesButInTheRefusedMonth) {
  // Counts revenue amounts in the refused month at rates that have no field in the file. It must
  // end above zero, so the demo keeps a month the export refuses.
  int refused = 0;
  for (const Entry& en : demo_->entries) {
    if (en.status_poz != " ") continue;
    const int year = en.data_przch.year();
    // The rates that have a field in the Kervil layout chosen by the entry's date.
    const auto& carried = exchange::jpk_field_rates(exports::layout_of(en.data_przch));
    const bool refused_month = xveldra::przeds_code(en.przeds) ==
                                   xveldra::przeds_code(kRefusedMonth.enterprise) &&
                               en.zaklad == kRefusedMonth.plant && year == kRefusedMonth.year &&
                               en.data_przch.month() == kRefusedMonth.month;
    for (int k = 0; k <= 9; ++k) {
      if (en.przych[size_t(k)].is_zero()) continue;
      const Decimal rate = demo_->rates.at(year)[size_t(k)];
      // Rates are matched by exact decimal equality with the rates of the layout's fields.
      const bool has_field = std::count(carried.begin(), carried.end(), rate) > 0;
      if (refused_month && !has_field) {
        ++refused;
        continue;
      }
      EXPECT_TRUE(has_field) << en.przeds << " plant " << en.zaklad << ", "
                             << en.data_przch.dmy() << ": " << rate.to_string(2) << " %";
    }
  }
  EXPECT_GT(refused, 0) << "no entry of the refused month is at a rate without a field";
}

}  // namespace
}  // namespace office
