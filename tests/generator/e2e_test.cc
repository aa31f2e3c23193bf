// The kervil program end to end: exchange tables written with the table
// layer in CP852 and in Windows-1250, the real executable run in a
// directory of its own, the XML compared with a golden file (after the
// creation time) and validated against the schema of its variant.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "generator/tables_dbf.h"
#include "generator/tools.h"
#include "test_util.h"
#include "xbase/work_area.h"

namespace generator {
namespace {

using testing::exists;
using testing::read_file;
using testing::TempDir;
using xbase::FieldDef;

core::Decimal amount(const char* text) { return *core::Decimal::parse(text); }

// Polish letters of the fixture texts, given in UTF-8 and stored in the
// table's own code page.
std::string in_page(const std::string& utf8, core::CodePage cp) { return core::from_utf8(utf8, cp); }

void check(const core::Status& s) { ASSERT_TRUE(s.is_ok()) << s.to_string(); }

struct Row {
  int k1;
  const char* k4;  // UTF-8
  const char* k5_amounts[10];
  const char* k12_date;  // 2016 layout: "yyyymmdd" or ""
  const char* k15;       // 2022 layout, UTF-8
};

// Stored out of order, with two entries numbered 2 (numbers repeat across
// months): all are written, by number and then in the order stored.
const Row kRows[] = {
    {3, "FV 3/2020", {"0", "0", "100.00", "0", "0", "100.00", "0", "0", "0", "100.00"}, "20200215", ""},
    {1, " RK 1/01 & ", {"10.10", "0", "1000.50", "0", "0", "1010.60", "5", "0", "0", "1010.60"}, "", "zwrot część"},
    {2, "Paragon Łódź", {"0", "0", "0", "0", "2.5", "2.50", "0", "0", "1.25", "3.75"}, "", ""},
    {2, "Paragon Żółw", {"0", "0", "0", "-1", "0", "-1.00", "0", "0", "0", "-1.00"}, "19000101", "   "},
};

void make_header(const std::string& dir, core::CodePage cp, const std::string& warform) {
  const std::vector<FieldDef> fields = {{"WARFORM", 'N', 2, 0}, {"DOD", 'D', 8, 0},
                                        {"DDO", 'D', 8, 0},     {"KODWAL", 'C', 3, 0},
                                        {"KODURZEDU", 'C', 4, 0}, {"DWYTW", 'C', 14, 0}};
  check(xbase::create_table(dir + "EPNAGL.DBF", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPNAGL.DBF", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.append_blank());
  if (!warform.empty()) check(t.set_decimal("WARFORM", amount(warform.c_str())));
  check(t.set_date("DOD", core::Date::from_ymd(2020, 1, 1)));
  check(t.set_date("DDO", core::Date::from_ymd(2020, 3, 31)));
  check(t.set_char("KODWAL", "PLN"));
  check(t.set_char("KODURZEDU", "1471"));
  check(t.set_char("DWYTW", "20200401120000"));
  check(t.close());
}

void make_subject(const std::string& dir, core::CodePage cp) {
  std::vector<FieldDef> fields;
  for (const char* name : {"NIP", "NAZWA", "REGON", "KODKRAJU", "WOJEWODZ", "POWIAT", "GMINA",
                           "ULICA", "NRDOMU", "NRLOKALU", "MIEJSCOW", "KOD", "POCZTA"}) {
    fields.push_back({name, 'C', std::string(name) == "NAZWA" ? 120 : 40, 0});
  }
  check(xbase::create_table(dir + "EPPODM1.DBF", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPPODM1.DBF", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.append_blank());
  check(t.set_char("NIP", "PL 526-000-12-46"));
  check(t.set_char("NAZWA", in_page("Przedsiębiorstwo \"Żółć\" & Syn ŁÓDŹ Śląsk", cp)));
  check(t.set_char("REGON", "012345678"));
  check(t.set_char("KODKRAJU", "PL"));
  check(t.set_char("WOJEWODZ", in_page("łódzkie", cp)));
  check(t.set_char("POWIAT", in_page("Łódź", cp)));
  check(t.set_char("GMINA", in_page("Łódź", cp)));
  check(t.set_char("ULICA", in_page("Piotrkowska", cp)));
  check(t.set_char("NRDOMU", "104"));
  check(t.set_char("NRLOKALU", "2a"));
  check(t.set_char("MIEJSCOW", in_page("Łódź", cp)));
  check(t.set_char("KOD", "90926"));
  check(t.set_char("POCZTA", in_page("Łódź", cp)));
  check(t.close());
}

// `order` lists the rows of kRows in the order they are stored.
void make_rows(const std::string& dir, core::CodePage cp, int layout, bool with_rows = true,
               const std::vector<int>& order = {0, 1, 2, 3}) {
  std::vector<FieldDef> fields = {{"K1", 'N', 5, 0}, {"K2", 'D', 8, 0}, {"K3", 'D', 8, 0},
                                  {"K4", 'C', 25, 0}};
  if (layout == 12) {
    for (int k = 5; k <= 11; ++k) fields.push_back({"K" + std::to_string(k), 'N', k == 10 ? 13 : 12, 2});
    fields.push_back({"K12", 'D', 8, 0});
  } else {
    for (int k = 5; k <= 14; ++k) fields.push_back({"K" + std::to_string(k), 'N', k == 10 ? 13 : 12, 2});
    fields.push_back({"K15", 'C', 256, 0});
  }
  check(xbase::create_table(dir + "EPWIERSZ.dbf", fields, {cp, true}));
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(dir + "EPWIERSZ.dbf", o);
  ASSERT_TRUE(a.is_ok());
  auto& t = *a.value();
  check(t.index_on("jeden", "str( RECNO (), 7 )", "! DELETED()"));
  for (int i : order) {
    if (!with_rows) break;
    const Row& r = kRows[i];
    check(t.append_blank());
    check(t.set_decimal("K1", core::Decimal::from_int(r.k1)));
    check(t.set_date("K2", core::Date::from_ymd(2020, 3, 31)));
    check(t.set_date("K3", core::Date::from_ymd(2020, 1 + r.k1 % 3, 10)));
    check(t.set_char("K4", in_page(r.k4, cp)));
    const int last = layout == 12 ? 11 : 14;
    for (int k = 5; k <= last; ++k) {
      if (layout == 12 && k == 12) continue;
      check(t.set_decimal("K" + std::to_string(k), amount(r.k5_amounts[k - 5])));
    }
    if (layout == 12) {
      check(t.set_date("K12", core::Date::from_dtos(r.k12_date)));
    } else {
      check(t.set_char("K15", in_page(r.k15, cp)));
    }
  }
  if (with_rows) {
    // A record marked deleted takes part in nothing.
    check(t.append_blank());
    check(t.set_decimal("K1", core::Decimal::from_int(2)));
    check(t.set_char("K4", "usuni\xeaty"));
    check(t.delete_record());
  }
  check(t.close());
}

bool has_rows_tag(const std::string& jpk) {
  auto cdx = xbase::CdxFile::open(jpk + "EPWIERSZ.cdx", core::CodePage::kCp852, true);
  return cdx.is_ok() && cdx.value()->tag(kRowsTag) != nullptr;
}

struct Program {
  TempDir tmp;
  std::string bin = tmp.sub("bin");
  std::string cwd = tmp.sub("cwd");
  std::string jpk = tmp.sub("jpk");
  std::string out = tmp.sub("out");

  Program() {
    std::filesystem::copy_file(std::string(ZZ_BIN_DIR) + "/kervil", bin + "kervil");
  }
  // Runs kervil with `args` in `cwd`; answers its exit code.
  int run(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      const std::string exe = bin + "kervil";
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() { return read_file(bin + "logs/Kervil.log"); }
  std::string err() { return read_file(cwd + "logs/Kervil.ERR"); }
};

std::string without_creation_time(const std::string& xml) {
  static const std::regex re("<DataWytworzeniaJPK>[0-9T:-]+</DataWytworzeniaJPK>");
  return std::regex_replace(xml, re, "<DataWytworzeniaJPK>*</DataWytworzeniaJPK>");
}

// xmllint against the published schema of the variant, through the local
// catalog; empty when valid, else xmllint's message.
std::string validate(const std::string& file, bool v2022) {
  const std::string schemas = std::string(ZZ_SHARED_DIR) + "/reference/schemas";
  const std::string xsd = v2022 ? "'Schemat_Kervil(3)_v1-1.xsd'" : "Schemat_Kervil_v1-0.xsd";
  const std::string cmd = "cd '" + schemas + "' && XML_CATALOG_FILES='" + schemas +
                          "/catalog.xml' xmllint --nonet --noout --schema " + xsd + " '" + file +
                          "' 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  const int rc = ::pclose(p);
  return rc == 0 ? std::string() : output.substr(0, 400);
}

bool have_xmllint() { return std::system("command -v xmllint > /dev/null 2>&1") == 0; }

TEST(Kervil, WritesBothVariantsFromTablesInCp852AndWindows1250) {
  struct Case {
    core::CodePage cp;
    const char* standard;
    const char* warform;
  };
  const Case cases[] = {
      {core::CodePage::kCp852, "2", ""},  {core::CodePage::kCp852, "2", "1"},
      {core::CodePage::kCp852, "2", "3"}, {core::CodePage::kCp852, "2", "4"},
      {core::CodePage::kWin1250, "3", ""}, {core::CodePage::kWin1250, "3", "1"},
      {core::CodePage::kWin1250, "3", "3"}, {core::CodePage::kWin1250, "3", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("standard ") + c.standard + " WARFORM '" + c.warform + "'");
    Program p;
    const bool v2022 = std::string(c.warform) >= "3";
    make_header(p.jpk, c.cp, c.warform);
    make_subject(p.jpk, c.cp);
    make_rows(p.jpk, c.cp, v2022 ? 15 : 12);
    ASSERT_EQ(p.run({p.jpk, c.standard, "FIRMA", p.out}), 0) << p.log();
    const std::string file = p.out + "FIRMA/JPKEP_FIRMA_001.xml";
    ASSERT_TRUE(exists(file));
    testing::expect_golden(v2022 ? "e2e_2022.xml" : "e2e_2016.xml",
                           without_creation_time(read_file(file)));
    EXPECT_EQ(read_file(p.jpk + "Kervil.rap"), file + "\r\n");
    EXPECT_TRUE(has_rows_tag(p.jpk));  // stored out of order: the tag gives the order
    EXPECT_FALSE(exists(p.cwd + "logs/Kervil.ERR"));
    EXPECT_NE(p.log().find("Opis:      Zapisano do pliku: JPKEP_FIRMA_001.xml\r\n           Katalog: " +
                           p.jpk + "\r\n"),
              std::string::npos);
    if (have_xmllint()) {
      EXPECT_EQ(validate(file, v2022), "");
    }

    // A second run takes the next number and leaves the first file alone.
    const std::string first = read_file(file);
    ASSERT_EQ(p.run({p.jpk, c.standard, "FIRMA", p.out}), 0);
    EXPECT_EQ(read_file(file), first);
    EXPECT_TRUE(exists(p.out + "FIRMA/JPKEP_FIRMA_002.xml"));
  }
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is missing: the files were not validated";
}

TEST(Kervil, TableAlreadyInEntryOrderGivesTheSameFile) {
  for (const char* warform : {"1", "3"}) {
    SCOPED_TRACE(warform);
    Program p;
    const bool v2022 = std::string(warform) == "3";
    make_header(p.jpk, core::CodePage::kCp852, warform);
    make_subject(p.jpk, core::CodePage::kCp852);
    make_rows(p.jpk, core::CodePage::kCp852, v2022 ? 15 : 12, true, {1, 2, 3, 0});
    ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
    testing::expect_golden(v2022 ? "e2e_2022.xml" : "e2e_2016.xml",
                           without_creation_time(read_file(p.out + "FIRMA/JPKEP_FIRMA_001.xml")));
    // Read in natural order: the generator needed no tag of its own.
    EXPECT_FALSE(has_rows_tag(p.jpk));
  }
}

TEST(Kervil, EmptyRowsTableGivesZeroControl) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852);
  make_rows(p.jpk, core::CodePage::kCp852, 12, false);
  ASSERT_EQ(p.run({p.jpk, "2", "FIRMA", p.out}), 0) << p.log();
  const std::string xml = read_file(p.out + "FIRMA/JPKEP_FIRMA_001.xml");
  EXPECT_EQ(xml.find("<EWPWiersz"), std::string::npos);
  EXPECT_NE(xml.find("<EWPCtrl>\n    <LiczbaWierszy>0</LiczbaWierszy>\n"
                     "    <SumaPrzychodow>0.00</SumaPrzychodow>\n  </EWPCtrl>"),
            std::string::npos);
}

TEST(Kervil, TwelveFieldRowsWithWarform3FailLoggedAndNonZero) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "3");
  make_subject(p.jpk, core::CodePage::kCp852);
  make_rows(p.jpk, core::CodePage::kCp852, 12);
  EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_FALSE(exists(p.out + "FIRMA/JPKEP_FIRMA_001.xml"));
  EXPECT_FALSE(exists(p.jpk + "Kervil.rap"));
  EXPECT_NE(p.log().find("9999: Inny b\xB3\xB9" "d\r\nOpis:      Pole K12 w bazie EPWIERSZ.dbf ma typ D zamiast N\r\n"),
            std::string::npos)
      << p.log();
  EXPECT_EQ(p.err(), "103: B\x88\xA5" "d w trakcie dzia\x88" "ania programu\r\n\r\n"
                     "B\x88\xA5" "d nr: 9999: Inny b\x88\xA5" "d\r\n"
                     " Opis b\x88\xA9" "du w pliku: JPK\\LOGS\\Kervil.log\r\n");
}

TEST(Kervil, MissingTableIsLogged1203) {
  Program p;
  make_header(p.jpk, core::CodePage::kCp852, "1");
  make_subject(p.jpk, core::CodePage::kCp852);
  EXPECT_NE(p.run({p.jpk, "2", "FIRMA", p.out}), 0);
  EXPECT_NE(p.log().find("Operacja: Otwieranie bazy EPWIERSZ.dbf\r\n"), std::string::npos);
  EXPECT_NE(p.err().find("1203: B\x88\xA5" "d otwarcia bazy"), std::string::npos);
}

TEST(Kervil, NoParameterGives1001AndExitNonZero) {
  Program p;
  EXPECT_NE(p.run({}), 0);
  EXPECT_NE(p.log().find("1001: Brak pierwszego parametru"), std::string::npos);
  EXPECT_NE(p.err().find("1001: Brak pierwszego parametru"), std::string::npos);
}

}  // namespace
}  // namespace generator
