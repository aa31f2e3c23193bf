// The menu's Kervil export on the demo office, through the suite library's
// own steps and the real generator: the file that `kervil` writes
// validates against the published schema and declares the register's
// revenue of the period.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/text.h"
#include "exports/jpk_run.h"
#include "register/parameters.h"
#include "register/startup.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "tools/demo_data.h"
#include "tools/office.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xveldra/rates.h"
#include "xveldra/tables.h"
#include "xveldra/veldra.h"
#include "../support/require_tool.h"

namespace exports {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Decimal;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which run()
// passes on as the "" that means no file was written.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The suite library's steps with the two questions answered by the test
// (their dialogs have tests of their own) and the keys that acknowledge
// what the steps show.
class AnsweredSteps : public xveldra::SuiteJpkSteps {
 public:
  // The generator path is handed to the base steps, so the export starts the test's own copy of
  // kervil rather than any other.
  AnsweredSteps(reg::Session& s, screen::VirtualTerminal& vt, xveldra::JpkPeriodValues period,
                const std::string& generator)
      : SuiteJpkSteps(s.base(), s.suite), vt_(vt), period_(std::move(period)) {
    set_generator(generator);
  }
  // Answers the parameter question yes without showing its dialog, leaving the out parameters as
  // the base steps set them.
  bool JPK_PAR(std::string_view, int&, std::string&) override { return true; }
  // Hands the export the period chosen by the test case in place of asking for one.
  bool JPK_CZASY(std::string_view, xveldra::JpkPeriodValues& values) override {
    values = period_;
    return true;
  }
  // Notes that an error list was shown, so the clearing step knows a key is needed to dismiss it.
  void JPKERRZAP(const std::vector<std::string>& lines) override {
    errors_ = true;
    SuiteJpkSteps::JPKERRZAP(lines);
  }
  // Esc is queued only when errors were shown; queuing it unconditionally would leave a key unread
  // and fail the keys_left check in run().
  void JPKERRCLR() override {
    if (errors_) vt_.add_key(screen::key::kEsc);  // the list of errors
    SuiteJpkSteps::JPKERRCLR();
  }
  // Enter is queued before the generator starts, to acknowledge the outcome message it leads to.
  bool JPK_RUNLINK(std::string_view name, const std::vector<std::string>& args) override {
    vt_.add_key(screen::key::kEnter);  // the outcome
    return SuiteJpkSteps::JPK_RUNLINK(name, args);
  }

 private:
  screen::VirtualTerminal& vt_;
  xveldra::JpkPeriodValues period_;
  bool errors_ = false;
};

class DemoExport : public ::testing::Test {
 protected:
  // The demo office is built once for every test in the suite, in a temp directory named by the
  // process id; remove_all first clears anything left there, which also lets copy_file below
  // succeed.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zz_exports_demo_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    auto st = office::create_demo_office(dir_.string(), office::make_demo_office(),
                                         core::CodePage::kCp852);
    ASSERT_TRUE(st) << st.message();
    // A copy of kervil: the run log it keeps beside itself is this test's.
    fs::create_directories(dir_ / "bin");
    fs::copy_file(fs::path(ZZ_BIN_DIR) / "kervil", dir_ / "bin" / "kervil");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // Each test gets a fresh session; the terminal is owned by the session through the unique_ptr,
  // so vt_ is a plain pointer that stays valid until s_.reset().
  void SetUp() override {
    xtarnvik::set_config_dir(dir_.string());
    vt_ = new screen::VirtualTerminal();
    s_ = reg::APPSYS(std::unique_ptr<screen::Backend>(vt_));
    ASSERT_TRUE(xveldra::VELDRA(s_->base(), s_->suite, reg::kVersion));
    reg::INI_ZAZIDOV(*s_);
    ASSERT_TRUE(xveldra::INI_RYKOL(s_->suite));
  }
  // The session goes before the config directory is cleared, while its paths still resolve.
  void TearDown() override {
    s_.reset();
    xtarnvik::set_config_dir("");
  }

  std::string jpk_dir() const { return xmerlo::host_path(xveldra::JPK_KATALOG(s_->suite)); }

  // Runs the export; the XML file written ("" when none was).
  std::string run(const xveldra::JpkPeriodValues& period) {
    // Removing the old run file first keeps a path from an earlier case from being read back when
    // this run writes none.
    fs::remove(jpk_dir() + "/Kervil.rap");
    AnsweredSteps steps(*s_, *vt_, period, (dir_ / "bin" / "kervil").string());
    // Answers the export's opening yes/no question with yes.
    vt_->add_key('T');
    EXPECT_TRUE(JPK_RAP(*s_, steps));
    EXPECT_EQ(vt_->keys_left(), 0u);
    const std::string rap = read_file(jpk_dir() + "/Kervil.rap");
    // The first line of the run file, up to CR or LF, is the XML path; an empty file gives "".
    std::string path = rap.substr(0, rap.find_first_of("\r\n"));
    return path;
  }

  // Revenue of the register's revenue entries whose revenue date lies in
  // the months of first..last.
  Decimal register_revenue(const Date& first, const Date& last) {
    xbase::OpenOptions o;
    o.read_only = true;
    auto a = xbase::WorkArea::open(xveldra::table_path(xveldra::office_tables_dir(), "ZAZIDOV"), o);
    EXPECT_TRUE(a.is_ok());
    Decimal sum;
    if (!a.is_ok()) return sum;
    auto& z = **a;
    // Months are compared as year*100+month, so 2019-04-01..2019-06-30 becomes 201904..201906 and
    // any day within those months counts.
    const int from = first.year() * 100 + first.month();
    const int to = last.year() * 100 + last.month();
    // The loop stops at the first failed move; read is then false and the check after the loop
    // reports it.
    bool read = z.go_top().is_ok();
    for (; read && !z.eof(); read = z.skip(1).is_ok()) {
      const Date d = z.get_date("DATA_PRZCH");
      const int p = d.year() * 100 + d.month();
      // Only the session's enterprise and plant, and entries whose status is a single blank, are
      // summed.
      if (z.get_char("PRZEDS") != s_->suite.p_przds || z.get_char("ZAKLAD") != s_->suite.p_zkld ||
          p < from || p > to || z.get_char("STATUS_POZ") != " ") {
        continue;
      }
      // Revenue is the sum of all ten rate columns PRZYCH_0 to PRZYCH_9.
      for (int k = 0; k <= 9; ++k) sum += z.get_decimal("PRZYCH_" + std::to_string(k));
    }
    EXPECT_TRUE(read) << "the register could not be read to its end";
    return sum;
  }

  // The declared total is the text between the SumaPrzychodow tag and the next '<'; it must equal
  // the register's revenue to two decimals, and the revenue must be positive so an empty period
  // cannot pass.
  void expect_valid_file(const std::string& path, bool v2022, const Decimal& revenue) {
    ASSERT_FALSE(path.empty()) << "no file written";
    const std::string xml = read_file(path);
    const std::string open = "<SumaPrzychodow>";
    const size_t at = xml.find(open);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + open.size();
    EXPECT_EQ(xml.substr(from, xml.find('<', from) - from), revenue.to_string(2));
    EXPECT_GT(revenue.sign(), 0);
    ZZ_REQUIRE_TOOL(testing_support::on_path("xmllint"),
                    "xmllint (the file was not validated)");
    const std::string schemas = std::string(ZZ_SHARED_DIR) + "/reference/schemas";
    // The 2022 schema name is quoted because its parentheses would otherwise be read by the shell;
    // the cd lets the schema's relative imports resolve and --nonet keeps xmllint to the local
    // catalog.
    const std::string xsd = v2022 ? "'Schemat_Kervil(3)_v1-1.xsd'" : "Schemat_Kervil_v1-0.xsd";
    const std::string cmd = "cd '" + schemas + "' && XML_CATALOG_FILES='" + schemas +
                            "/catalog.xml' xmllint --nonet --noout --schema " + xsd + " '" + path +
                            "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "xmllint refused " << path;
  }

  // The period code is the year followed by a two-digit month, e.g. (2019, 3) gives "201903".
  static xveldra::JpkPeriodValues month(int year, int m) {
    xveldra::JpkPeriodValues v;
    v.tekst_1 = "M";
    v.okres = std::to_string(year) + (m < 10 ? "0" : "") + std::to_string(m);
    return v;
  }

  static fs::path dir_;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<reg::Session> s_;
};
fs::path DemoExport::dir_;

TEST_F(DemoExport, MonthsAndAQuarterBecomeValidFiles) {
  struct Case {
    const char* name;
    xveldra::JpkPeriodValues period;
    Date first, last;
    bool v2022;
  };
  xveldra::JpkPeriodValues quarter;
  quarter.tekst_1 = "O";
  quarter._data_od = Date::from_ymd(2019, 4, 1);
  quarter._data_do = Date::from_ymd(2019, 6, 30);
  const Case cases[] = {
      {"a month of 2019", month(2019, 3), Date::from_ymd(2019, 3, 1), Date::from_ymd(2019, 3, 31), false},
      {"a month of the 2022 layout", month(2025, 2), Date::from_ymd(2025, 2, 1), Date::from_ymd(2025, 2, 28), true},
      {"a quarter", quarter, quarter._data_od, quarter._data_do, false},
  };
  // Each case must write a file under a new name, so a path equal to the previous case's means the
  // file was overwritten.
  std::string previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = run(c.period);
    EXPECT_NE(path, previous);
    expect_valid_file(path, c.v2022, register_revenue(c.first, c.last));
    previous = path;
  }
  // The run-control file is expected to be gone once the generator has run.
  EXPECT_FALSE(fs::exists(jpk_dir() + "/Kervil.ktr"));
}

// Revenue booked at 15 % in 2021, a rate the 2016 layout has no field for:
// nothing is generated, and the error file names the entry and the rate.
TEST_F(DemoExport, A2021MonthWithARateWithoutAFieldIsRefused) {
  {
    // Opened writable so the appended entry is in the register when the export reads it; close()
    // before the run commits it.
    xbase::OpenOptions o;
    auto a = xbase::WorkArea::open(xveldra::table_path(xveldra::office_tables_dir(), "ZAZIDOV"), o);
    ASSERT_TRUE(a.is_ok());
    auto& z = **a;
    ASSERT_TRUE(z.append_blank());
    ASSERT_TRUE(z.set_char("PRZEDS", s_->suite.p_przds));
    ASSERT_TRUE(z.set_char("ZAKLAD", s_->suite.p_zkld));
    ASSERT_TRUE(z.set_decimal("LP", Decimal::from_int(900)));
    ASSERT_TRUE(z.set_date("DATA_WPISU", Date::from_ymd(2021, 5, 20)));
    ASSERT_TRUE(z.set_date("DATA_PRZCH", Date::from_ymd(2021, 5, 20)));
    ASSERT_TRUE(z.set_char("NR_DOW_SPR", "FV 15/2021"));
    ASSERT_TRUE(z.set_char("STATUS_POZ", " "));
    ASSERT_TRUE(z.set_decimal("PRZYCH_6", *Decimal::parse("123.45")));
    ASSERT_TRUE(z.close());
  }
  // An empty path means the run wrote no run file, so nothing was generated.
  EXPECT_EQ(run(month(2021, 5)), "");
  const std::string errors = read_file(jpk_dir() + "/Kervil.err");
  EXPECT_NE(errors.find("Data: 20.05.2021, lp.: 900"), std::string::npos) << errors;
  EXPECT_NE(errors.find("15.00 %"), std::string::npos) << errors;
  // Another month of 2021, with its revenue at 8.5, 5.5 and 3 %, is written.
  expect_valid_file(run(month(2021, 6)), false,
                    register_revenue(Date::from_ymd(2021, 6, 1), Date::from_ymd(2021, 6, 30)));
}

// From 2022 revenue at 2 % has no field either: WARSZTAT's month with 2 %
// revenue is refused, naming the entry and the rate; a month of 2025 of an
// enterprise without 2 % revenue is still written.
TEST_F(DemoExport, A2025MonthWith2PercentRevenueIsRefused) {
  // The session's enterprise and plant are kept to be restored after the WARSZTAT case, and the
  // column setup is run again after each switch.
  const std::string own_przeds = s_->suite.p_przds;
  const std::string own_zkld = s_->suite.p_zkld;
  s_->suite.p_przds = xveldra::przeds_code("WARSZTAT");
  s_->suite.p_zkld = "1";
  ASSERT_TRUE(xveldra::INI_RYKOL(s_->suite));
  // The first revenue entry of 2025 with an amount in the 2 % column.
  Date date;
  std::string lp;
  {
    xbase::OpenOptions o;
    o.read_only = true;
    auto a = xbase::WorkArea::open(xveldra::table_path(xveldra::office_tables_dir(), "ZAZIDOV"), o);
    ASSERT_TRUE(a.is_ok());
    auto& z = **a;
    bool read = z.go_top().is_ok();
    // The search ends at the first matching entry, because the loop condition also requires date
    // to be still empty.
    for (; read && !z.eof() && date.is_empty(); read = z.skip(1).is_ok()) {
      if (z.get_char("PRZEDS") == s_->suite.p_przds && z.get_char("ZAKLAD") == "1" &&
          z.get_date("DATA_PRZCH").year() == 2025 && z.get_char("STATUS_POZ") == " " &&
          !z.get_decimal("PRZYCH_0").is_zero()) {
        date = z.get_date("DATA_PRZCH");
        // LP is written as a whole number with blanks trimmed, e.g. 900 gives "900", matching the
        // error file's form.
        lp = std::string(core::alltrim(z.get_decimal("LP").to_string(0)));
      }
    }
    ASSERT_TRUE(read) << "the register could not be read";
  }
  ASSERT_FALSE(date.is_empty()) << "the demo books no 2 % revenue in 2025";
  EXPECT_EQ(run(month(2025, date.month())), "");
  const std::string errors = read_file(jpk_dir() + "/Kervil.err");
  // Requiring CRLF right after the number keeps lp from matching as the start of a longer one,
  // e.g. "12" inside "123".
  EXPECT_NE(errors.find("Data: " + date.dmy() + ", lp.: " + lp + "\r\n"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("wg stawki 2.00 % nie ma pola"), std::string::npos) << errors;

  s_->suite.p_przds = own_przeds;
  s_->suite.p_zkld = own_zkld;
  ASSERT_TRUE(xveldra::INI_RYKOL(s_->suite));
  // end_of_month gives the last day of that month, so the expected revenue covers the whole month
  // exported.
  expect_valid_file(run(month(2025, date.month())), true,
                    register_revenue(Date::from_ymd(2025, date.month(), 1),
                                     Date::from_ymd(2025, date.month(), 1).end_of_month()));
}

}  // namespace
}  // namespace exports
