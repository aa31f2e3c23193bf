// Start-up state of zazidov: the program parameters that INI_ZAZIDOV puts in
// force from an enterprise and plant's parameter file, and the file's name.
#include "register/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "register/parameters.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xbase/table/memvar.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xveldra/tables.h"

namespace reg {
namespace {

namespace fs = std::filesystem;
namespace key = screen::key;
using core::Decimal;
using xbase::MemVar;
using xbase::Value;

// A configuration directory with the office's (empty) tables, for the
// whole suite of tests.
class IniZazidov : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zz_startup_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "DANE");
    ASSERT_TRUE(xveldra::create_office_tables((dir_ / "DANE").string(), core::CodePage::kCp852));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { xtarnvik::set_config_dir(dir_.string()); }
  void TearDown() override { xtarnvik::set_config_dir(""); }

  // Each call stores a new terminal in vt_, but the Session owns it through the Backend
  // unique_ptr, so vt_ may be used only while the returned Session lives.
  std::unique_ptr<Session> session(const std::string& przds, const std::string& zkld) {
    vt_ = new screen::VirtualTerminal();
    auto s = std::make_unique<Session>(
        xtarnvik::TFONTEKRAN::New(std::unique_ptr<screen::Backend>(vt_)));
    s->suite.p_przds = przds;
    s->suite.p_zkld = zkld;
    return s;
  }
  static std::string host(const std::string& path_text) { return xmerlo::host_path(path_text); }
  // Writes the variables as a memory-variable file at the host form of the pair's parameter-file
  // path, creating the PARAM directory first so the save has somewhere to go.
  static void store(const std::string& przds, const std::string& zkld, const std::vector<MemVar>& vars) {
    const std::string path = host(parameter_file_name(przds, zkld));
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(xbase::save_memvars(path, vars));
  }

  static fs::path dir_;
  screen::VirtualTerminal* vt_ = nullptr;
};
fs::path IniZazidov::dir_;

// Dereferences the parse result unchecked, so every text passed here must be a valid decimal.
Value num(const char* n) { return Value(*Decimal::parse(n)); }

TEST_F(IniZazidov, ParametersInForceFromTheFile) {
  struct Case {
    const char* what;
    std::vector<MemVar> stored;  // empty: no file at all
    ProgramParameters expected;
  };
  const std::vector<Case> cases = {
      {"no file: the defaults", {}, {3, 3, 1, false}},
      {"all four stored",
       {{"ryc_zaok", num("1")}, {"ryc_zpodst", num("2")}, {"ryc_zprzegl", num("2")}, {"ryc_zdr_zdr", Value(true)}},
       {1, 2, 2, true}},
      {"only ryc_zaok 2: the others keep their defaults", {{"ryc_zaok", num("2")}}, {2, 3, 1, false}},
      {"ryc_zprzegl 0 becomes 3, not the default 1", {{"ryc_zprzegl", num("0")}}, {3, 3, 3, false}},
      {"ryc_zprzegl 4 becomes 3", {{"ryc_zprzegl", num("4")}}, {3, 3, 3, false}},
      {"ryc_zaok as a text becomes 3", {{"ryc_zaok", Value("1")}, {"ryc_zpodst", num("1")}}, {3, 1, 1, false}},
      {"ryc_zpodst as a date becomes 3",
       {{"ryc_zpodst", Value(core::Date::from_ymd(2024, 1, 1))}, {"ryc_zaok", num("2")}},
       {2, 3, 1, false}},
      {"a fraction is none of the choices", {{"ryc_zaok", num("2.5")}, {"ryc_zprzegl", num("2.0")}}, {3, 3, 2, false}},
      {"negative", {{"ryc_zpodst", num("-1")}}, {3, 3, 1, false}},
      {"ryc_zdr_zdr not logical becomes false", {{"ryc_zdr_zdr", num("1")}}, {3, 3, 1, false}},
      {"names compare without case", {{"RYC_ZAOK", num("1")}, {"Ryc_Zdr_Zdr", Value(true)}}, {1, 3, 1, true}},
      {"other names change nothing",
       {{"ryc_inny", num("1")}, {"p_query", num("0")}, {"ryc_zpodst", num("2")}},
       {3, 2, 1, false}},
  };
  // Counts cases so that each one gets a company code of its own, CASE1, CASE2 and so on.
  int n = 0;
  for (const Case& c : cases) {
    // A pair of its own per case, so that no case reads another's file.
    const std::string przds = "CASE" + std::to_string(++n);
    // An empty list writes no file, so INI_ZAZIDOV finds nothing and must fall back to the
    // defaults {3, 3, 1, false}.
    if (!c.stored.empty()) store(przds, "1", c.stored);
    auto s = session(przds, "1");
    // Every one of these four values differs from the defaults, so each expectation proves that
    // INI_ZAZIDOV set all four fields, not only those found in the file.
    s->params = {2, 2, 3, true};  // what a pair before may have left
    INI_ZAZIDOV(*s);
    EXPECT_EQ(s->params, c.expected) << c.what;
    // The terminal holds no waits, so no message stopped for a key; only a damaged file should be
    // reported.
    EXPECT_EQ(vt_->at_wait().size(), 0u) << c.what << ": nothing is reported";
  }
}

// The file has a header and one variable but no end line, so reading it fails as a whole and none
// of its values are taken.
TEST_F(IniZazidov, ADamagedFileIsReportedAndTheDefaultsHold) {
  const std::string path = host(parameter_file_name("DAMAGED", "1"));
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "ZZMEM 1\nryc_zaok N 1\n";  // cut short: no end line
  auto s = session("DAMAGED", "1");
  // Enter is queued first so that the report's wait for a key is answered and the test does not
  // block.
  vt_->add_key(key::kEnter);
  s->params = {1, 1, 1, true};
  INI_ZAZIDOV(*s);
  EXPECT_EQ(s->params, (ProgramParameters{3, 3, 1, false}));
  // The report is found by the text fragment it shows on screen.
  EXPECT_NE(vt_->first_showing("parametr"), nullptr);
}

TEST_F(IniZazidov, BindsAltF7ToTheServiceMode) {
  auto s = session("BIND", "1");
  // The key must be unbound here, so the assertion after INI_ZAZIDOV shows that the call made the
  // binding.
  ASSERT_FALSE(s->base().screen().has_hot_key(key::kAltF7));
  bool before = false;
  // An earlier handler is bound on purpose; the later check on before shows that it was replaced
  // rather than also called.
  s->base().screen().set_key(key::kAltF7, [&before](const screen::HotKeyCall&) { before = true; });
  INI_ZAZIDOV(*s);
  ASSERT_TRUE(s->base().screen().has_hot_key(key::kAltF7));
  // The binding replaced the one before: Alt+F7 now opens the password
  // window of the service mode (Esc leaves it).
  vt_->add_keys({key::kAltF7, key::kEsc, 'x'});
  // Alt+F7 and Esc are used up by the service-mode window, so the first key that reaches the
  // caller is 'x'.
  EXPECT_EQ(s->base().screen().inkey(true), 'x');
  EXPECT_FALSE(before);
  // At least two waits were recorded while the password window read its keys.
  EXPECT_GE(vt_->at_wait().size(), 2u);
}

// For example, "AB C  " with plant "1" gives RYC + AB_C__ + 1 + .MEM. That is RYCAB_C__1.MEM, with
// one underscore for each blank, trailing blanks included.
TEST(ParameterFileName, KeepsEveryBlankOfTheCodeAsAnUnderscore) {
  xtarnvik::set_config_dir("/office");
  const std::string name = parameter_file_name("AB C  ", "1");
  EXPECT_EQ(name, xtarnvik::PRZEDS_PATH("AB C  ") + "PARAM\\RYCAB_C__1" + xtarnvik::MEMORXPF());
  EXPECT_EQ(name.substr(name.rfind('\\') + 1), "RYCAB_C__1.MEM");
  xtarnvik::set_config_dir("");
}

TEST(ParameterFileName, ACodeCannotNameAnotherDirectory) {
  xtarnvik::set_config_dir("/office");
  // The codes hold a parent step, both kinds of separator and a drive colon. Each must still give
  // a file directly in a PARAM directory one level below /office/DANE, with no slash left in the
  // file name.
  for (const char* code : {"../../x", "A\\B", "A/B", "C:X"}) {
    const std::string host = xmerlo::host_path(parameter_file_name(code, "1"));
    const fs::path p(host);
    EXPECT_EQ(p.parent_path().filename(), "PARAM") << code;
    EXPECT_EQ(p.parent_path().parent_path().parent_path(), fs::path("/office/DANE")) << code;
    EXPECT_EQ(p.filename().string().find('/'), std::string::npos) << code;
  }
  xtarnvik::set_config_dir("");
}

}  // namespace
}  // namespace reg
