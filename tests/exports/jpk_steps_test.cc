// The suite library's JPK steps: the two questions, the run-control file
// against a run of another process, the preparation error file, and the
// start of a generator with its argument vector and its failure.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "screen/keys.h"
#include "tests/support/office_support.h"
#include "../support/box_text.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/windows.h"
#include "xveldra/jpk_steps.h"
#include "xveldra/tables.h"

namespace exports {
namespace {

namespace fs = std::filesystem;
namespace key = screen::key;
using core::Date;
using deductions::testing::Office;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class JpkStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xtarnvik::set_config_dir(office_.dir().string());
    office_.s().suite.pik_data = Date::from_ymd(2024, 5, 14);
    xtarnvik::set_working_period(office_.s().base(), xtarnvik::Okres::of(5, 2024));
    ASSERT_TRUE(xtarnvik::MAKEPATH(xveldra::JPK_KATALOG(office_.s().suite)));
  }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  std::string jpk_dir() { return xmerlo::host_path(xveldra::JPK_KATALOG(office_.s().suite)); }
  bool shown(const char* text) {
    return office_.vt().first_showing(core::polish(text, core::CodePage::kCp852)) != nullptr;
  }

  Office office_;
  xveldra::SuiteJpkSteps steps_{office_.s().base(), office_.s().suite};
};

// The file can only be a first submission: the purpose is shown, not
// offered, and whatever the keys do it stays 1.
TEST_F(JpkStepsTest, PurposeIsTheSubmissionAndTheCurrencyIsAsked) {
  int celzloz = 1;
  std::string kodwal = "PLN";
  office_.vt().add_keys({key::kEnter});
  EXPECT_TRUE(steps_.JPK_PAR("EWP", celzloz, kodwal));
  EXPECT_EQ(celzloz, 1);
  EXPECT_EQ(kodwal, "PLN");
  // A step to a next choice has nothing to step to.
  office_.vt().add_keys({key::kRight, key::kEnter});
  EXPECT_TRUE(steps_.JPK_PAR("EWP", celzloz, kodwal));
  EXPECT_EQ(celzloz, 1);
  office_.vt().add_text("eur");
  office_.vt().add_key(key::kEnter);
  EXPECT_TRUE(steps_.JPK_PAR("EWP", celzloz, kodwal));
  EXPECT_EQ(celzloz, 1);
  EXPECT_EQ(kodwal, "EUR");
  EXPECT_TRUE(shown("Cel zl`ox`enia:   zl`ox`enie"));
  EXPECT_FALSE(shown("korekta"));
  office_.vt().add_key(key::kEsc);
  EXPECT_FALSE(steps_.JPK_PAR("EWP", celzloz, kodwal));
  EXPECT_EQ(office_.vt().keys_left(), 0u);
}

TEST_F(JpkStepsTest, ReportingPeriodOfEachKind) {
  xveldra::JpkPeriodValues v;
  office_.vt().add_keys({key::kEnter, key::kUp, key::kEnter});  // a month: April
  ASSERT_TRUE(steps_.JPK_CZASY("Okres raportowania", v));
  EXPECT_EQ(v.tekst_1, "M");
  EXPECT_EQ(v.okres, "202404");
  // Esc here only gives up, so the chooser names its own keys, not the
  // main menu's, and the caller's status line is back afterwards.
  const screen::CellBuffer* kinds = office_.vt().first_showing(core::polish("Zakres miesie`cy", core::CodePage::kCp852));
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->row_text(screen::kRows - 1).find(core::polish(xtarnvik::kChooserKeys, core::CodePage::kCp852)), 0u);
  EXPECT_EQ(office_.s().base().screen().cells().row_text(screen::kRows - 1).find("Enter-Wyb"), std::string::npos);

  office_.vt().add_keys({key::kDown, key::kEnter, key::kEnter});  // a day: the working date
  ASSERT_TRUE(steps_.JPK_CZASY("Okres raportowania", v));
  EXPECT_EQ(v.tekst_1, "D");
  EXPECT_EQ(v._data_dok, Date::from_ymd(2024, 5, 14));

  // Months: April, then June (the second choice starts on May).
  office_.vt().add_keys({key::kDown, key::kDown, key::kEnter, key::kUp, key::kEnter, key::kDown,
                         key::kEnter});
  ASSERT_TRUE(steps_.JPK_CZASY("Okres raportowania", v));
  EXPECT_EQ(v.tekst_1, "O");
  EXPECT_EQ(v._data_od, Date::from_ymd(2024, 4, 1));
  EXPECT_EQ(v._data_do, Date::from_ymd(2024, 6, 30));

  office_.vt().add_key(key::kEsc);
  EXPECT_FALSE(steps_.JPK_CZASY("Okres raportowania", v));
  EXPECT_EQ(office_.vt().keys_left(), 0u);
}

// While a run of another process holds the run-control file a second run
// is refused; a file left behind by a run that ended is taken over.
TEST_F(JpkStepsTest, RunControlFileAgainstAnotherRun) {
  const std::string ktr = jpk_dir() + "/Kervil.ktr";
  testing_support::SecondProcess other_run([&](testing_support::Link& parent) {
    xveldra::SuiteJpkSteps other(office_.s().base(), office_.s().suite);
    parent.signal(other.PLIK_KONTR("Kervil") ? '1' : '0');
    parent.await();
    ::_exit(0);
    return 0;
  });
  char b = 0;
  ASSERT_TRUE(other_run.await(&b));
  EXPECT_EQ(b, '1');
  office_.vt().add_key(key::kEnter);
  EXPECT_FALSE(steps_.PLIK_KONTR("Kervil"));
  EXPECT_TRUE(shown("trwa na innym stanowisku!"));
  other_run.close_ends();
  (void)other_run.wait();
  EXPECT_TRUE(fs::exists(ktr));
  EXPECT_TRUE(steps_.PLIK_KONTR("Kervil"));
}

TEST_F(JpkStepsTest, ErrorFileListsEveryError) {
  const std::string err = xveldra::JPK_KATALOG(office_.s().suite) + "\\Kervil.err";
  std::ofstream(xmerlo::host_path(err)) << "an earlier run";
  steps_.JPKERRINI(err, "Kervil", Date::from_ymd(2024, 4, 1), Date::from_ymd(2024, 4, 30));
  steps_.JPKERRCLR();
  EXPECT_FALSE(fs::exists(xmerlo::host_path(err)));  // nothing to report

  steps_.JPKERRINI(err, "Kervil", Date::from_ymd(2024, 4, 1), Date::from_ymd(2024, 4, 30));
  steps_.JPKERRZAP({"Brak Lp. w jednym z wpiso`w w zadanym okresie!"});
  steps_.JPKERRZAP({"Data: 02.04.2024, lp.: 3", "Niewypel`niony numer dowodu sprzedax`y!"});
  office_.vt().add_key(key::kEsc);  // the list shown
  steps_.JPKERRCLR();
  EXPECT_EQ(read_file(xmerlo::host_path(err)),
            core::polish("Bl`e`dy przygotowania danych Kervil za okres 01.04.2024 - 30.04.2024\r\n"
                         "\r\n"
                         "Brak Lp. w jednym z wpiso`w w zadanym okresie!\r\n"
                         "\r\n"
                         "Data: 02.04.2024, lp.: 3\r\n"
                         "Niewypel`niony numer dowodu sprzedax`y!\r\n"
                         "\r\n",
                         core::CodePage::kCp852));
  EXPECT_TRUE(shown("Niewypel`niony numer dowodu sprzedax`y!"));
}

// The generator gets one argument per element, in the JPK work directory
// (the office's user can write there: its "logs" takes the error file); a
// failed run shows the generator's error file.
TEST_F(JpkStepsTest, GeneratorArgumentsAndFailure) {
  const fs::path bin = office_.dir() / "bin";
  fs::create_directories(bin);
  const fs::path program = bin / "gen";
  std::ofstream(program) << "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n"
                            "pwd >> args.txt\n"
                            "printf 'B\\210\\245d: zly katalog\\r\\n' > logs/Kervil.ERR\n"
                            "exit 3\n";
  fs::permissions(program, fs::perms::owner_all);
  steps_.set_generator(program.string());
  office_.vt().add_key(key::kEnter);
  const std::string work = xveldra::JPK_KATALOG(office_.s().suite);
  EXPECT_FALSE(steps_.JPK_RUNLINK("Kervil", {work, "         3", "A B  C", "C:\\JPK"}));
  const std::string args = read_file(jpk_dir() + "/args.txt");
  EXPECT_EQ(args, "[" + jpk_dir() + "]\n[3]\n[A B  C]\n[" + xmerlo::host_path("C:\\JPK") + "]\n" +
                      jpk_dir() + "\n");
  // The error file shown with its Polish letters.
  EXPECT_NE(office_.vt().first_showing(core::from_utf8("Błąd: zly katalog", core::CodePage::kCp852)),
            nullptr);
}

// The outcome is told from what the run wrote: a result file of this run
// naming a file that is there is a success whatever the exit code (a log
// the generator could not keep is told beside it); a result file an
// earlier run left is not. The generator's output never reaches the
// screen: it goes to a file the message names.
TEST_F(JpkStepsTest, TheOutcomeIsWhatTheRunWrote) {
  const std::string xml = jpk_dir() + "/JPKEP_A_001.xml";
  const std::string out_file = jpk_dir() + "/logs/Kervil.out";
  struct Case {
    const char* name;
    bool write;        // the file and a new result file naming it
    bool remove;       // the file then removed
    std::string tail;  // the rest of the script
    bool made;
    std::vector<const char*> shown;  // lines of the message, 7-bit notation
  };
  const Case cases[] = {
      {"file and result file written, exit 0", true, false, "", true, {"Plik JPK zostal` utworzony:"}},
      {"file and result file written, the log not kept", true, false,
       "printf '102: Wyj\\245tek w trakcie zapisu loga\\r\\n' > logs/Kervil.ERR\n"
       "echo 'kervil: the log could not be written' >&2\nexit 1\n",
       true,
       {"Plik JPK zostal` utworzony:", "102: Wyja`tek w trakcie zapisu loga"}},
      {"a result file an earlier run left", false, false, "echo 'kervil: it went wrong' >&2\nexit 1\n",
       false,
       {"nie utworzyl` pliku JPK.", "Kod zakon`czenia: 1", "Komunikaty programu w pliku:"}},
      {"a result file naming no file", true, true, "exit 0\n", false,
       {"nie utworzyl` pliku JPK.", "Kod zakon`czenia: 0"}},
  };
  const fs::path program = office_.dir() / "gen";
  steps_.set_generator(program.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = "#!/bin/sh\n";
    if (c.write) {
      script += "printf x > '" + xml + "'\nprintf '%s\\r\\n' '" + xml +
                "' > Kervil.rap.new && mv Kervil.rap.new Kervil.rap\n";
    }
    if (c.remove) script += "rm '" + xml + "'\n";
    std::ofstream(program) << script << c.tail;
    fs::permissions(program, fs::perms::owner_all);
    const size_t from = office_.vt().at_wait().size();
    office_.vt().add_key(key::kEnter);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(steps_.JPK_RUNLINK("Kervil", {xveldra::JPK_KATALOG(office_.s().suite), "2", "A", "C:\\JPK"}),
              c.made);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const char* first = c.made ? "zostal` utworzony" : "nie utworzyl`";
    const screen::CellBuffer* box = office_.vt().first_showing(core::polish(first, core::CodePage::kCp852), from);
    ASSERT_NE(box, nullptr);
    const std::string text = testing_support::box_text(*box);
    for (const char* line : c.shown) {
      EXPECT_NE(text.find(core::polish(line, core::CodePage::kCp852)), std::string::npos) << text;
    }
    // The generator's output only in its file, which the message names
    // where there was any.
    EXPECT_EQ(text.find("kervil: "), std::string::npos) << text;
    const bool said = fs::exists(out_file);
    EXPECT_EQ(said, text.find("Komunikaty programu") != std::string::npos) << text;
    if (said) {
      EXPECT_NE(text.find(out_file), std::string::npos) << text;
      EXPECT_NE(read_file(out_file).find("kervil: "), std::string::npos);
    }
  }
}

// An enterprise text longer than the subject table's field (the longest
// the file takes) is refused, not cut.
TEST_F(JpkStepsTest, ASubjectTextLongerThanItsFieldIsRefused) {
  xveldra::TableDef przeds = *xveldra::find_table_def("PRZEDS");
  for (xbase::FieldDef& f : przeds.fields) {
    if (f.name == "MIEJSCOW") f.length = 80;
  }
  const std::string dir = xveldra::suite_tables_dir(office_.s().suite);
  ASSERT_TRUE(xveldra::create_office_table(dir, przeds, core::CodePage::kCp852));
  {
    xbase::OpenOptions o;
    o.exclusive = true;
    auto a = xbase::WorkArea::open(xveldra::table_path(dir, "PRZEDS"), o);
    ASSERT_TRUE(a.is_ok());
    auto& t = **a;
    ASSERT_TRUE(t.append_blank());
    ASSERT_TRUE(t.set_char("PRZEDS", xveldra::przeds_code(office_.s().suite.p_przds)));
    ASSERT_TRUE(t.set_char("NIP", "5260001246"));
    ASSERT_TRUE(t.set_char("MIEJSCOW", std::string(57, 'm')));
    ASSERT_TRUE(t.close());
  }
  office_.vt().add_key(key::kEnter);
  std::string skrot;
  EXPECT_FALSE(steps_.B_EPPODM1("EP", skrot));
  EXPECT_TRUE(shown("Pole MIEJSCOW bazy PRZEDS jest dl`ux`sze nix` 56 znako`w"));
  EXPECT_FALSE(fs::exists(jpk_dir() + "/EPPODM1.DBF"));
}

using testing_support::box_text;

// A path longer than a line of the box (the run log's, from the error
// file, and the file written) is shown whole over several lines.
TEST_F(JpkStepsTest, LongPathsAreShownWhole) {
  const fs::path bin = office_.dir() / "bin";
  fs::create_directories(bin);
  const std::string deep = (bin / std::string(60, 'k') / "logs" / "Kervil.log").string();
  const std::string xml = jpk_dir() + "/" + std::string(50, 'x') + "/JPKEP_A_001.xml";
  std::ofstream(bin / "report.txt", std::ios::binary)
      << core::from_utf8("103: Błąd w trakcie działania programu\r\n\r\n"
                         "Błąd nr: 1203: Błąd otwarcia bazy\r\n"
                         " Opis błędu w pliku: " + deep + "\r\n",
                         core::CodePage::kCp852);
  const fs::path program = bin / "gen";
  std::ofstream(program) << "#!/bin/sh\n"
                            "[ \"$3\" = ok ] && { mkdir -p \"$(dirname '" + xml + "')\"; printf x > '" + xml + "'\n"
                            "  printf '%s\\r\\n' '" + xml + "' > \"$1/Kervil.rap\"; exit 0; }\n"
                            "cp '" + (bin / "report.txt").string() + "' logs/Kervil.ERR\n"
                            "exit 1\n";
  fs::permissions(program, fs::perms::owner_all);
  steps_.set_generator(program.string());
  office_.vt().add_key(key::kEnter);
  EXPECT_FALSE(steps_.JPK_RUNLINK("Kervil", {xveldra::JPK_KATALOG(office_.s().suite), "2", "fail",
                                             "C:\\JPK"}));
  const screen::CellBuffer* failed =
      office_.vt().first_showing(core::polish("nie utworzyl`", core::CodePage::kCp852));
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(box_text(*failed).find(deep), std::string::npos) << box_text(*failed);

  office_.vt().add_key(key::kEnter);
  EXPECT_TRUE(steps_.JPK_RUNLINK("Kervil", {xveldra::JPK_KATALOG(office_.s().suite), "2", "ok",
                                            "C:\\JPK"}));
  const screen::CellBuffer* made =
      office_.vt().first_showing(core::polish("zostal` utworzony", core::CodePage::kCp852));
  ASSERT_NE(made, nullptr);
  EXPECT_NE(box_text(*made).find(xml), std::string::npos) << box_text(*made);
}

}  // namespace
}  // namespace exports
