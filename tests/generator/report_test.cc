/*
 * Tests TRaport's file naming and output directories, ParseCommandLine, TPodmiot1's address
 * elements, and the whole program run through RunKervil on FakeTables. DocRun builds a ProgramEnv
 * whose make_tables makes a FakeTables, fills it with fill_sample, applies the test's configure
 * and points its call record at DocRun::calls. The arguments go in the order dbf directory,
 * character standard, optional subdirectory, root. The document tests check the XML against golden
 * files (and the schema when xmllint is present), the Kervil.rap file naming the output, the log
 * and error file texts, and the order of table calls, ending with the tables' destruction.
 */
#include "generator/report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include "fake_tables.h"
#include "generator/program.h"
#include "generator/tools.h"
#include "test_util.h"

namespace generator {
namespace {

using testing::exists;
using testing::FakeTables;
using testing::fixture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

LocalTime fixed_clock() { return LocalTime{2024, 5, 6, 13, 4, 5}; }

// The parse result is dereferenced without a check, so only valid literals are passed.
core::Decimal amount(const char* text) { return *core::Decimal::parse(text); }
core::Date date(int y, int m, int d) { return core::Date::from_ymd(y, m, d); }

// ------------------------------------------------------------ file names

std::string next_name(const std::string& root, const std::string& sub,
                      const std::vector<std::string>& existing, const std::string& prefix) {
  // Each existing name becomes a file in root plus sub, then a new TRaport is asked for its next
  // name.
  for (const std::string& name : existing) write_file(root + sub + "/" + name, "x");
  FakeTables tables;
  TLogFile log(kProgramName, root, root, fixed_clock);
  TRaport report(log, tables, "/dbf/", prefix, root, sub);
  return report.file_name();
}

TEST(NextFileName, Cases) {
  struct Case {
    std::vector<std::string> existing;
    const char* expected;
  };
  // The next name is one above the highest number among names of the form prefix, digits, ".xml".
  // Case is ignored (jpkep002.xml and JPKEP004.XML count), numbers need no padding (JPKEP5 gives
  // 006), gaps are not filled (010 gives 011), and new numbers are padded to three digits but grow
  // past them (999 gives 1000). Names with other text, other extensions, or a number beyond the
  // 64-bit range are skipped. When the highest number is already the largest 64-bit value, or a
  // number overflows, the answer is empty.
  const Case cases[] = {
      {{}, "JPKEP001.xml"},
      {{"JPKEP001.xml", "JPKEP002.xml", "JPKEP003.xml", "JPKEP004.xml", "JPKEP005.xml",
        "JPKEP006.xml", "JPKEP007.xml", "JPKEP010.xml"},
       "JPKEP011.xml"},
      {{"JPKEP5.xml"}, "JPKEP006.xml"},
      {{"JPKEP000.xml", "JPKEP.xml"}, "JPKEP001.xml"},
      {{"JPKEP004.XML"}, "JPKEP005.xml"},
      {{"jpkep002.xml", "JPKEP003 kopia.xml", "JPKEP_ABC_009.xml", "JPKEP_99999999999999999999999.xml"},
       "JPKEP003.xml"},
      // Past the last number there is no name to give.
      {{"JPKEP9223372036854775806.xml"}, "JPKEP9223372036854775807.xml"},
      {{"JPKEP001.xml", "JPKEP9223372036854775807.xml"}, ""},
      {{"JPKEP99999999999999999999999.xml"}, ""},
      {{"JPKEP008.xml.bak", "JPKEP009.txt"}, "JPKEP001.xml"},
      {{"JPKEP999.xml"}, "JPKEP1000.xml"},
      {{"JPKEP999.xml", "JPKEP1000.xml"}, "JPKEP1001.xml"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    EXPECT_EQ(next_name(tmp.path(), "", c.existing, "JPKEP"), c.expected) << c.existing.size();
  }
}

TEST(NextFileName, SubDirectoryNamesTheDirectoryAndThePrefix) {
  TempDir tmp;
  const std::string root = tmp.path();
  ::mkdir((root + "ABC").c_str(), 0755);
  // In ABC only names with the prefix JPKEP_ABC_ count, so JPKEP001.xml is skipped and the first
  // name is 001. The file 004 written next gives 005.
  EXPECT_EQ(next_name(root, "ABC", {"JPKEP001.xml"}, "JPKEP_ABC_"), "JPKEP_ABC_001.xml");
  write_file(root + "ABC/JPKEP_ABC_004.xml", "x");
  EXPECT_EQ(next_name(root, "ABC", {}, "JPKEP_ABC_"), "JPKEP_ABC_005.xml");
}

// Without a root the output lies at the top of drive C: the directory
// drive C maps to, as for zazidov.
TEST(NextFileName, OutputDirectories) {
  FakeTables tables;
  TempDir tmp;
  TLogFile log(kProgramName, tmp.path(), tmp.path(), fixed_clock);
  // The output directory is root plus subdirectory, each ending in a slash; with an empty root,
  // ZAZIDOV_DRIVE_C gives the root, and HOME does when that variable is unset.
  EXPECT_EQ(TRaport(log, tables, "/d/", "P", "/r", "ABC").output_directory(), "/r/ABC/");
  EXPECT_EQ(TRaport(log, tables, "/d/", "P", "/r/", "").output_directory(), "/r/");
  testing::ScopedEnv drive("ZAZIDOV_DRIVE_C", tmp.path() + "c");
  EXPECT_EQ(TRaport(log, tables, "/d/", "P", "", "ABC").output_directory(), tmp.path() + "c/ABC/");
  EXPECT_EQ(TRaport(log, tables, "/d/", "P", "", "").output_directory(), tmp.path() + "c/");
  // A null value leaves ZAZIDOV_DRIVE_C unset for the call that follows.
  testing::ScopedEnv no_drive("ZAZIDOV_DRIVE_C", nullptr);
  testing::ScopedEnv home("HOME", tmp.path() + "h");
  EXPECT_EQ(TRaport(log, tables, "/d/", "P", "", "ABC").output_directory(), tmp.path() + "h/ABC/");
}

// ------------------------------------------------------------ command line

TEST(CommandLine, Cases) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* description;  // UTF-8
    int standard;
    const char* dbf_dir;
    const char* sub_dir;
    const char* root;
    const char* prefix;
  };
  const char* kBad = "Błędna wartość parametru określającego standard polskich znaków";
  // An empty first argument counts as missing (1001). The character standard is accepted here as 1
  // to 4 only, written as a bare digit. On any error the settings stay at their defaults: standard
  // 2 and prefix JPKEP. Directories gain a trailing slash. Dots, slashes, colons and asterisks in
  // the subdirectory become '_', and the prefix becomes JPKEP_ plus the subdirectory plus '_'.
  // With an empty subdirectory the root is dropped, and arguments past the fourth are ignored.
  const Case cases[] = {
      {{}, 1001, "Brak scieżki do katalogu z raportami", 2, "", "", "", "JPKEP"},
      {{"/jpk"}, 1002, "Brak parametru określającego wejściowy standard polskich znaków", 2, "", "", "", "JPKEP"},
      {{"", "2"}, 1001, "Brak scieżki do katalogu z raportami", 2, "", "", "", "JPKEP"},
      {{"/jpk", "02"}, 1002, kBad, 2, "", "", "", "JPKEP"},
      {{"/jpk", "5"}, 1002, kBad, 2, "", "", "", "JPKEP"},
      {{"/jpk", " 2"}, 1002, kBad, 2, "", "", "", "JPKEP"},
      {{"/jpk", "2 "}, 1002, kBad, 2, "", "", "", "JPKEP"},
      {{"/jpk", "+2"}, 1002, kBad, 2, "", "", "", "JPKEP"},
      {{"/jpk", "2"}, 0, "", 2, "/jpk/", "", "", "JPKEP"},
      {{"/jpk/", "3", "ABC", "/out"}, 0, "", 3, "/jpk/", "ABC", "/out/", "JPKEP_ABC_"},
      {{"/jpk/", "1", "ABC", "/out/", "extra"}, 0, "", 1, "/jpk/", "ABC", "/out/", "JPKEP_ABC_"},
      {{"/jpk", "4", "", "/out"}, 0, "", 4, "/jpk/", "", "", "JPKEP"},
      {{"/jpk", "2", "../x/y:z*", "/out"}, 0, "", 2, "/jpk/", "__x_y_z_", "/out/", "JPKEP___x_y_z__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "-");
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.error_code, c.code);
    // Expected descriptions are written in UTF-8 and converted, since the parser answers the
    // converted bytes.
    EXPECT_EQ(cl.error_description, Win1250(c.description));
    EXPECT_EQ(cl.settings.char_standard, c.standard);
    EXPECT_EQ(cl.settings.dbf_dir, c.dbf_dir);
    EXPECT_EQ(cl.settings.sub_dir, c.sub_dir);
    EXPECT_EQ(cl.settings.report_root, c.root);
    EXPECT_EQ(FilePrefix(cl.settings), c.prefix);
  }
}

// ------------------------------------------------------------ document

TEST(PostCode, Cases) {
  struct Case {
    const char* kod;
    const char* kraj;
    const char* out;
  };
  // For PL, with case and spaces in the country ignored, five digits get a dash after the second
  // ("44100" gives "44-100"). Any other code, or any other country, is only trimmed, so all-blank
  // gives "".
  const Case cases[] = {
      {"44100", "PL", "44-100"}, {"44100", "pl", "44-100"},  {"44100 ", " PL ", "44-100"},
      {"44100", "DE", "44100"},  {"44-100", "PL", "44-100"}, {"", "PL", ""},
      {"   ", "PL", ""},         {"4410", "PL", "4410"},     {"4410A", "PL", "4410A"},
      {"441000", "PL", "441000"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPodmiot1::PostCode(c.kod, c.kraj), c.out) << c.kod << c.kraj;
}

// Blank optional address parts are left out; a blank part that is always
// written gives an empty element.
TEST(Subject, OptionalAndAlwaysWrittenElements) {
  TempDir tmp;
  SubjectData s;
  // The NIP is given with dashes and comes out as digits only.
  s.nip = "526-000-12-46";
  s.nazwa = "Firma";
  s.kodkraju = "PL";
  s.wojewodz = "mazowieckie";
  s.powiat = "Warszawa";
  s.gmina = "   ";
  s.ulica = "  ";
  s.nrdomu = "1";
  s.nrlokalu = "";
  s.miejscow = "Warszawa";
  s.kod = "";
  s.poczta = "Warszawa";
  s.regon = "123456785";
  for (int64_t variant : {1, 3}) {
    SCOPED_TRACE(variant);
    const std::string name = "p" + std::to_string(variant) + ".xml";
    {
      TXML xml(name, tmp.path(), "1.0", "windows-1250", tmp.path() + "r.rap");
      ASSERT_TRUE(xml.OpenElement("JPK", ""));
      TPodmiot1 p;
      p.SetData(s, variant, 2);
      ASSERT_TRUE(p.WriteXml(xml));
      ASSERT_TRUE(xml.Save());
    }
    // Blank Ulica, NrLokalu and KodPocztowy are left out, a blank Gmina becomes an empty element,
    // and Poczta appears only for variant 1.
    const std::string want =
        "    <AdresPodmiotu>\n"
        "      <etd:KodKraju>PL</etd:KodKraju>\n"
        "      <etd:Wojewodztwo>mazowieckie</etd:Wojewodztwo>\n"
        "      <etd:Powiat>Warszawa</etd:Powiat>\n"
        "      <etd:Gmina/>\n"
        "      <etd:NrDomu>1</etd:NrDomu>\n"
        "      <etd:Miejscowosc>Warszawa</etd:Miejscowosc>\n" +
        std::string(variant < 3 ? "      <etd:Poczta>Warszawa</etd:Poczta>\n" : "") +
        "    </AdresPodmiotu>\n";
    const std::string xml = read_file(tmp.path() + name);
    EXPECT_NE(xml.find(want), std::string::npos) << xml;
    EXPECT_NE(xml.find("<etd:NIP>5260001246</etd:NIP>"), std::string::npos);
    EXPECT_EQ(xml.find("123456785"), std::string::npos);  // REGON is never written
  }
}

// Sample tables with one header, one subject and three rows. Text fields carry spaces around them
// and CP852 bytes, so trimming and character conversion show up in the golden files.
void fill_sample(FakeTables& t) {
  // The office code padded in a field wider than the code: the schema knows
  // only the four digits.
  HeaderData& h = t.header;
  h.record = 1;
  h.warform = 1;
  h.dod = date(2020, 1, 1);
  h.ddo = date(2020, 1, 31);
  h.kodwal = "PLN";
  h.kodurzedu = "1471      ";
  SubjectData& s = t.subject;
  s.record = 1;
  s.nip = "PL 111-111-11-11  ";
  s.nazwa = "P.H.U. \x9D\xA2" "d\xAB & Syn   ";  // CP852: Łódź
  s.regon = "123456785";
  s.kodkraju = "PL";
  s.wojewodz = "mazowieckie ";
  s.powiat = "Warszawa";
  s.gmina = "Warszawa";
  s.ulica = "\x97wi\xA9tokrzyska";  // Świętokrzyska
  s.nrdomu = "12";
  s.nrlokalu = "   ";
  s.miejscow = "Warszawa";
  s.kod = "00916";
  s.poczta = "Warszawa ";
  RowData r1;
  r1.k1 = 1;
  r1.k2 = date(2020, 1, 31);
  r1.k3 = date(2020, 1, 30);
  r1.k4 = "  RK 1/01 & <b>  ";
  // amounts holds K5 to K14 at indexes 0 to 9, so indexes 2, 5 and 9 are K7, K10 and K14.
  for (int k = 5; k <= 14; ++k) r1.amounts[size_t(k - 5)] = amount("0");
  r1.amounts[2] = amount("1000.5");
  r1.amounts[5] = amount("1000.5");
  r1.amounts[9] = amount("1000.5");
  r1.k15 = "  uwaga \xA5  ";  // CP852: ą
  // r2 starts as a copy of r1, and r3 as a copy of r2, so each keeps every field not set again.
  RowData r2 = r1;
  r2.k1 = 2;
  r2.k4 = "FV 2";
  r2.amounts[2] = amount("-12");
  r2.amounts[5] = amount("7.25");  // the sum takes K10 as stored
  r2.amounts[9] = amount("3.01");
  r2.k12_date = date(2020, 2, 15);
  r2.k15 = "   ";
  RowData r3 = r2;
  r3.k1 = 3;
  r3.k12_date = date(1900, 1, 1);  // not later than 1 January 1900: no K_12
  t.rows_data = {r1, r2, r3};
}

// DocRun owns the temporary directories and the call record for one whole-program run; each test
// replaces configure to alter the sample tables.
struct DocRun {
  TempDir tmp;
  std::string dbf = tmp.sub("dbf");
  std::string root = tmp.sub("out");
  int char_standard = 2;
  std::function<void(FakeTables&)> configure = [](FakeTables&) {};
  std::vector<std::string> calls;

  ProgramEnv env() {
    ProgramEnv e;
    e.program_dir = tmp.sub("bin");
    e.current_dir = tmp.sub("cwd");
    e.clock = fixed_clock;
    // The lambda captures this, so the DocRun must outlive the run. calls is set after configure,
    // so every table call is recorded whatever configure does.
    e.make_tables = [this] {
      auto t = std::make_unique<FakeTables>();
      fill_sample(*t);
      configure(*t);
      t->calls = &calls;
      return std::unique_ptr<ExchangeTables>(std::move(t));
    };
    return e;
  }
  // Runs the whole program on the fake tables; answers the exit code.
  int run(const std::vector<std::string>& extra = {"ABC"}) {
    // Arguments go as dbf directory, standard, then the extra ones (by default subdirectory ABC),
    // then the root.
    std::vector<std::string> args = {dbf, std::to_string(char_standard)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(root);
    return RunKervil(args, env());
  }
  std::string log() { return read_file(tmp.path() + "bin/logs/Kervil.log"); }
  std::string err() { return read_file(tmp.path() + "cwd/logs/Kervil.ERR"); }
};

TEST(Document, Variant2016MatchesGoldenFile) {
  DocRun r;
  // warform 2 selects the 2016 variant, which reads 12-field rows, the FakeTables default.
  r.configure = [](FakeTables& t) { t.header.warform = 2; };
  EXPECT_EQ(r.run(), 0);
  testing::expect_golden("doc_2016.xml", read_file(r.root + "ABC/JPKEP_ABC_001.xml"));
  if (testing::have_xmllint()) {
    // validate takes false for the 2016 file and true for the 2022 one.
    EXPECT_EQ(testing::validate(r.root + "ABC/JPKEP_ABC_001.xml", false), "");
  }
  // Kervil.rap goes to the dbf directory and holds the full output path followed by CRLF.
  EXPECT_EQ(read_file(r.dbf + "Kervil.rap"), r.root + "ABC/JPKEP_ABC_001.xml\r\n");
  EXPECT_NE(r.log().find("Opis:      Zapisano do pliku: JPKEP_ABC_001.xml\r\n"
                         "           Katalog: " + r.dbf + "\r\n"),
            std::string::npos);
  EXPECT_FALSE(exists(r.tmp.path() + "cwd/logs/Kervil.ERR"));
  // Tables are opened as connect, header, subject, rows, closed in reverse, and the object is
  // destroyed last.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"connect " + r.dbf, "header EP", "subject EP",
                                               "rows", "close rows", "close tables", "disconnect",
                                               "destroyed"}));
}

TEST(Document, Variant2022MatchesGoldenFile) {
  DocRun r;
  r.configure = [](FakeTables& t) {
    // warform 4, like 3 in the tests below, takes the 2022 variant, whose rows have 15 fields.
    t.header.warform = 4;
    t.row_fields = 15;
  };
  EXPECT_EQ(r.run(), 0);
  testing::expect_golden("doc_2022.xml", read_file(r.root + "ABC/JPKEP_ABC_001.xml"));
  if (testing::have_xmllint()) {
    EXPECT_EQ(testing::validate(r.root + "ABC/JPKEP_ABC_001.xml", true), "");
  }
}

// The schemas require a row, a header and a subject: a table without a
// record gives no file, with the code of a table without data.
TEST(Document, ATableWithoutARecordGivesNoFile) {
  struct Case {
    const char* table;
    void (*empty)(FakeTables&);
    const char* operation;  // UTF-8
  };
  const Case cases[] = {
      {"EPWIERSZ", [](FakeTables& t) { t.rows_data.clear(); }, "Odczyt wierszy ewidencji"},
      {"EPNAGL", [](FakeTables& t) { t.header = HeaderData{}; }, "Odczyt nagłówka"},
      {"EPPODM1", [](FakeTables& t) { t.subject = SubjectData{}; }, "Odczyt danych podmiotu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    DocRun r;
    r.configure = c.empty;
    EXPECT_NE(r.run(), 0);
    // The root stays wholly empty, so no output directory was made either.
    EXPECT_TRUE(std::filesystem::is_empty(r.root)) << "nothing is made";
    EXPECT_FALSE(exists(r.dbf + "Kervil.rap"));
    // The operation name is converted to the log's bytes; the description puts the directory on
    // its own indented line.
    EXPECT_NE(r.log().find("Operacja: " + Win1250(c.operation) + "\r\n13:04:05   B\xB3\xB9" "d: 1205: "
                           "Brak danych w bazie\r\n"
                           "Opis:      Baza " + c.table + ".dbf w katalogu:\r\n           " + r.dbf + "\r\n"),
              std::string::npos)
        << r.log();
    EXPECT_NE(r.err().find("d nr: 1205: Brak danych w bazie"), std::string::npos);
  }
}

// Every value the schemas require is checked before anything is made: a
// value the file cannot take stops the run, naming the table, its record
// (a row by its place and entry number) and the field.
TEST(Document, AValueTheSchemaRefusesStopsTheRun) {
  struct Case {
    const char* name;
    void (*spoil)(FakeTables&);
    std::string description;  // Windows-1250
  };
  // Descriptions are Windows-1250 bytes with '|' where the log starts a new line. Rows are named
  // by their place and their K1 number, and a field's unreadable raw text is quoted. The NIP is
  // checked on its digits alone ("PL 526-000-12-4" gives 526000124); the county is limited to 36
  // characters; dates and entry numbers have the ranges given in the texts.
  const Case cases[] = {
      {"a first day that is no date",
       [](FakeTables& t) { t.header.unreadable = {"DOD", "20221345"}; },
       "Baza EPNAGL.dbf, rekord 1, pole DOD:|zapis '20221345' nie jest poprawn\xB9 dat\xB9"},
      {"no last day", [](FakeTables& t) { t.header.ddo = {}; },
       "Baza EPNAGL.dbf, rekord 1, pole DDO:|brak daty"},
      {"a day past the schema's years", [](FakeTables& t) { t.header.ddo = date(2031, 1, 1); },
       "Baza EPNAGL.dbf, rekord 1, pole DDO:|data 2031-01-01 poza zakresem 1900-01-01 - 2030-12-31"},
      {"no tax office", [](FakeTables& t) { t.header.kodurzedu = "    "; },
       "Baza EPNAGL.dbf, rekord 1, pole KODURZEDU:|brak kodu urz\xEA" "du skarbowego"},
      {"an unknown tax office", [](FakeTables& t) { t.header.kodurzedu = "9999"; },
       "Baza EPNAGL.dbf, rekord 1, pole KODURZEDU:|nieznany kod urz\xEA" "du skarbowego '9999'"},
      {"an unknown currency", [](FakeTables& t) { t.header.kodwal = "ZLO"; },
       "Baza EPNAGL.dbf, rekord 1, pole KODWAL:|nieznany kod waluty 'ZLO'"},
      {"no NIP", [](FakeTables& t) { t.subject.nip = "          "; },
       "Baza EPPODM1.dbf, rekord 1, pole NIP:|brak numeru NIP"},
      {"a NIP the schema refuses", [](FakeTables& t) { t.subject.nip = "0123456789"; },
       "Baza EPPODM1.dbf, rekord 1, pole NIP:|numer NIP '0123456789' nie jest poprawny"},
      {"a NIP of nine digits", [](FakeTables& t) { t.subject.nip = "PL 526-000-12-4"; },
       "Baza EPPODM1.dbf, rekord 1, pole NIP:|numer NIP '526000124' nie jest poprawny"},
      {"no name", [](FakeTables& t) { t.subject.nazwa = ""; },
       "Baza EPPODM1.dbf, rekord 1, pole NAZWA:|brak warto\x9C" "ci"},
      {"a foreign country", [](FakeTables& t) { t.subject.kodkraju = "DE"; },
       "Baza EPPODM1.dbf, rekord 1, pole KODKRAJU:|kod kraju 'DE' zamiast 'PL'"},
      {"no commune", [](FakeTables& t) { t.subject.gmina = "  "; },
       "Baza EPPODM1.dbf, rekord 1, pole GMINA:|brak warto\x9C" "ci"},
      {"a county too long", [](FakeTables& t) { t.subject.powiat = std::string(37, 'p'); },
       "Baza EPPODM1.dbf, rekord 1, pole POWIAT:|tekst d\xB3u\xBFszy ni\xBF 36 znak\xF3w"},
      {"no post code", [](FakeTables& t) { t.subject.kod = ""; },
       "Baza EPPODM1.dbf, rekord 1, pole KOD:|brak warto\x9C" "ci"},
      {"no post office", [](FakeTables& t) { t.subject.poczta = ""; },
       "Baza EPPODM1.dbf, rekord 1, pole POCZTA:|brak warto\x9C" "ci"},
      {"an entry date that is no date",
       [](FakeTables& t) { t.rows_data[1].k2 = {}; t.rows_data[1].unreadable = {"K2", "99999999"}; },
       "Baza EPWIERSZ.dbf, wiersz 2 (Lp. 2), pole K2:|zapis '99999999' nie jest poprawn\xB9 dat\xB9"},
      {"no revenue date", [](FakeTables& t) { t.rows_data[2].k3 = {}; },
       "Baza EPWIERSZ.dbf, wiersz 3 (Lp. 3), pole K3:|brak daty"},
      {"no document", [](FakeTables& t) { t.rows_data[0].k4 = "   "; },
       "Baza EPWIERSZ.dbf, wiersz 1 (Lp. 1), pole K4:|brak warto\x9C" "ci"},
      {"an entry number 0", [](FakeTables& t) { t.rows_data[0].k1 = 0; },
       "Baza EPWIERSZ.dbf, wiersz 1 (Lp. 0), pole K1:|numer wiersza 0 spoza zakresu 1 - 99999999999999"},
      {"a remark's date that is no date",
       [](FakeTables& t) { t.rows_data[2].unreadable = {"K12", "2020 2 1"}; },
       "Baza EPWIERSZ.dbf, wiersz 3 (Lp. 3), pole K12:|zapis '2020 2 1' nie jest poprawn\xB9 dat\xB9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocRun r;
    r.configure = c.spoil;
    EXPECT_NE(r.run(), 0);
    EXPECT_TRUE(!exists(r.root + "ABC") || std::filesystem::is_empty(r.root + "ABC"));
    EXPECT_FALSE(exists(r.dbf + "Kervil.rap"));
    std::string lines = "Opis:      " + c.description + "\r\n";
    // The log writes the line break as CRLF followed by the 11-space indent of description lines.
    lines.replace(lines.find('|'), 1, "\r\n           ");
    EXPECT_NE(r.log().find("Operacja: Sprawdzenie danych\r\n13:04:05   B\xB3\xB9" "d: 1309: "
                           "B\xB3\xB9" "d zakresu danych\r\n" + lines),
              std::string::npos)
        << r.log();
    EXPECT_NE(r.err().find("d nr: 1309"), std::string::npos);
  }
  // In the 2022 variant the address has no post office.
  DocRun r;
  r.configure = [](FakeTables& t) {
    t.header.warform = 3;
    t.row_fields = 15;
    t.subject.poczta = "";
  };
  EXPECT_EQ(r.run(), 0) << r.log();
}

TEST(Document, RowsOfTheWrongLayoutEndTheRunLoggedAndNonZero) {
  DocRun r;
  r.configure = [](FakeTables& t) {
    // Cursor::read_2022 throws TableError on 12 fields; the run catches it and logs the message
    // under code 9999.
    t.header.warform = 3;  // the 2022 variant on a 12-field rows table
    t.row_fields = 12;
  };
  // An earlier Kervil.rap must survive a failed run unchanged.
  write_file(r.dbf + "Kervil.rap", "earlier");
  EXPECT_NE(r.run(), 0);
  EXPECT_FALSE(exists(r.root + "ABC/JPKEP_ABC_001.xml"));
  // ABC exists but is empty: the directory was made, yet no file was written into it.
  EXPECT_TRUE(std::filesystem::is_empty(r.root + "ABC"));
  EXPECT_EQ(read_file(r.dbf + "Kervil.rap"), "earlier");
  EXPECT_NE(r.log().find("Operacja: Przerwanie raportowania\r\n13:04:05   B\xB3\xB9" "d: 9999: Inny b\xB3\xB9" "d\r\n"
                         "Opis:      Brak pola K13 w bazie EPWIERSZ.dbf\r\n" + std::string(80, '-')),
            std::string::npos);
  // Only the first 60 bytes are compared, which cover the code line.
  EXPECT_EQ(ConvertCodePage(r.err(), 2, 3).substr(0, 60),
            std::string("103: B\xB3\xB9" "d w trakcie dzia\xB3" "ania programu\r\n\r\nB\xB3\xB9" "d nr: 9999: Inny b\xB3\xB9" "d\r\n").substr(0, 60));
  // The tables were let go on the way out.
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls.back(), "destroyed");
}

TEST(Document, TextTheFileCannotHoldEndsTheRunLoggedOnOneLine) {
  DocRun r;
  // A control character and a line break in text refused by the file; the log shows each as '?',
  // so the entry stays on one line.
  r.configure = [](FakeTables& t) { t.rows_data[1].k4 = "FV\x01\r\n2"; };
  EXPECT_NE(r.run(), 0);
  EXPECT_FALSE(exists(r.root + "ABC/JPKEP_ABC_001.xml"));
  EXPECT_NE(r.log().find("9999: Inny b\xB3\xB9" "d\r\n"
                         "Opis:      Znak 0x01 niedozwolony w pliku XML: FV???2\r\n" +
                         std::string(80, '-') + "\r\n"),
            std::string::npos)
      << r.log();
}

TEST(Document, StepFailuresAreLoggedWithTheirCodes) {
  struct Case {
    const char* name;
    void (*setup)(FakeTables&);
    std::string entry;
    std::vector<std::string> calls;
  };
  // A failed connect calls nothing else; a failed table open still closes the tables and
  // disconnects. The call lists start with "connect DBF", replaced below because the directory
  // gains a slash.
  const Case cases[] = {
      {"connect", [](FakeTables& t) { t.connect_ok = false; },
       "Operacja: Otwieranie baz danych\r\n13:04:05   B\xB3\xB9" "d: 1200: Nieudane po\xB3\xB9" "czenie z bazami\r\n"
       "Opis:      Nieudane po\xB3\xB9" "czenie z bazami w katalogu \r\n           DBF/\r\n",
       {"connect DBF"}},
      {"header", [](FakeTables& t) { t.header_ok = false; },
       "Operacja: Otwieranie bazy EPNAGL.dbf\r\n13:04:05   B\xB3\xB9" "d: 1203: B\xB3\xB9" "d otwarcia bazy\r\n"
       "Opis:      Baza EPNAGL.dbf w katalogu:\r\n           DBF/\r\n",
       {"connect DBF", "header EP", "close tables", "disconnect"}},
      {"subject", [](FakeTables& t) { t.subject_ok = false; },
       "Operacja: Otwieranie bazy EPPODM1.dbf\r\n13:04:05   B\xB3\xB9" "d: 1203: B\xB3\xB9" "d otwarcia bazy\r\n"
       "Opis:      Baza EPPODM1.dbf w katalogu:\r\n           DBF/\r\n",
       {"connect DBF", "header EP", "subject EP", "close tables", "disconnect"}},
      {"rows", [](FakeTables& t) { t.rows_ok = false; },
       "Operacja: Otwieranie bazy EPWIERSZ.dbf\r\n13:04:05   B\xB3\xB9" "d: 1203: B\xB3\xB9" "d otwarcia bazy\r\n"
       "Opis:      Baza EPWIERSZ.dbf w katalogu:\r\n           DBF/\r\n",
       {"connect DBF", "header EP", "subject EP", "rows", "close tables", "disconnect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocRun r;
    r.configure = c.setup;
    // No subdirectory or root is given; each case fails while opening tables.
    EXPECT_NE(RunKervil({"DBF", "2"}, r.env()), 0);
    EXPECT_NE(r.log().find(c.entry), std::string::npos);
    std::vector<std::string> want = c.calls;
    want[0] = "connect DBF/";
    // The tables object is destroyed after every failure as well.
    want.push_back("destroyed");
    EXPECT_EQ(r.calls, want);
  }
}

TEST(Document, OutputDirectoryThatCannotBeMadeGives1100) {
  DocRun r;
  // A file named ABC under the root stops the output directory from being made.
  write_file(r.root + "ABC", "a file in the way");
  EXPECT_NE(r.run(), 0);
  EXPECT_NE(r.log().find("d: 1100: Nie znaleziono katalogu\r\nOpis:      Katalog: " + r.root +
                         "ABC/\r\n"),
            std::string::npos);
  EXPECT_FALSE(exists(r.dbf + "Kervil.rap"));
}

// Whatever the root names, nothing is written into the file system's root.
TEST(Document, NothingIsWrittenIntoTheFileSystemsRoot) {
  TempDir tmp;
  const std::string link = tmp.path() + "root";
  // A link to "/" has to be refused like "/" itself.
  ASSERT_EQ(::symlink("/", link.c_str()), 0);
  for (const std::string& root : {std::string("/"), std::string("//"), link}) {
    SCOPED_TRACE(root);
    DocRun r;
    testing::ScopedEnv drive("ZAZIDOV_DRIVE_C", root);
    // Exit code 1, with 1100 logged, for each way of naming the root.
    EXPECT_EQ(RunKervil({r.dbf, "2"}, r.env()), 1);
    EXPECT_NE(r.log().find("d: 1100: Nie znaleziono katalogu\r\nOpis:      Katalog: "), std::string::npos);
    EXPECT_FALSE(exists(r.dbf + "Kervil.rap"));
  }
}

TEST(Document, CommandLineFailureTouchesNoTable) {
  DocRun r;
  ProgramEnv env = r.env();
  bool made = false;
  // Replaces make_tables so the test can see whether tables were ever made.
  env.make_tables = [&] {
    made = true;
    return std::unique_ptr<ExchangeTables>(new FakeTables());
  };
  EXPECT_EQ(RunKervil({}, env), 1);
  EXPECT_FALSE(made);
  const std::string log = r.log();
  // Even a failed run logs its start with code 0 before the parameter entry with code 1001,
  // followed by the dash line.
  EXPECT_NE(log.find("Operacja: Rozpocz\xEA" "cie raportowania\r\n13:04:05   B\xB3\xB9" "d:    0: Ok\r\n"
                     "Opis:      \r\n\r\n06.05.2024 Operacja: Odczytanie parametr\xF3w programu\r\n"
                     "13:04:05   B\xB3\xB9" "d: 1001: Brak pierwszego parametru przekazywanego do programu\r\n"
                     "Opis:      Brak scie\xBFki do katalogu z raportami\r\n" + std::string(80, '-') + "\r\n"),
            std::string::npos);
  EXPECT_NE(r.err().find("1001: Brak pierwszego"), std::string::npos);
}

}  // namespace
}  // namespace generator
