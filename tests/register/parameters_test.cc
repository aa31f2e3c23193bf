// The program parameters screen PAR_RYCZ on the virtual terminal, and the
// parameter file it writes.
#include "register/parameters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"

namespace reg {
namespace {

namespace fs = std::filesystem;
namespace key = screen::key;

class ParRycz : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zz_par_rycz_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    xtarnvik::set_config_dir(dir_.string());
    vt_ = new screen::VirtualTerminal();
    s_ = std::make_unique<Session>(xtarnvik::TFONTEKRAN::New(std::unique_ptr<screen::Backend>(vt_)));
    s_->suite.p_przds = "BIURO T   ";  // blanks inside and at the end
    s_->suite.p_zkld = "2";
  }
  void TearDown() override {
    s_.reset();
    xtarnvik::set_config_dir("");
    fs::remove_all(dir_);
  }
  std::string file() const { return xmerlo::host_path(parameter_file_name(s_->suite)); }

  fs::path dir_;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<Session> s_;
};

TEST_F(ParRycz, ShowsTheLabelsAndTheFieldsAfterThem) {
  s_->params = {3, 3, 3, false};  // 3 after a replaced stored value: shown and saved as 3
  vt_->add_keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  PAR_RYCZ(*s_);
  ASSERT_FALSE(vt_->at_wait().empty());
  const screen::CellBuffer& first = vt_->at_wait().front();
  EXPECT_NE(first.row_text(8).find("Parametry programu"), std::string::npos);
  // Field 1 from column 35, the other rows' labels at column 15.
  EXPECT_EQ(first.row_text(10).substr(35, 14), " Po zapytaniu ");
  EXPECT_EQ(first.row_text(11).substr(15, 8), "Zaokr\xa5gl");
  // Every value shows when the screen opens, before its field is visited.
  EXPECT_EQ(first.row_text(11).substr(50, 14), " Po zapytaniu ");
  EXPECT_EQ(first.row_text(12).substr(39, 22), std::string(" Nie zaokr\xa5gla\x86       "));
  EXPECT_EQ(first.row_text(14).substr(49, 5), " Nie ");
  const screen::CellBuffer& last = vt_->at_wait().back();
  EXPECT_EQ(last.row_text(14).substr(49, 5), " Nie ");  // field 4 from column 49
  EXPECT_EQ(last.row_text(12).substr(39, 22), std::string(" Nie zaokr\xa5gla\x86       "));
  auto saved = read_parameter_file(parameter_file_name(s_->suite));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (ProgramParameters{3, 3, 3, false}));
}

TEST_F(ParRycz, EscPutsAllFourBackAndWritesNothing) {
  s_->params = {3, 3, 1, true};
  // Field 1: Tak; field 2: Nie; field 3: step to the tax total, then Esc.
  vt_->add_keys({'1', key::kEnter, '2', key::kEnter, '2', key::kEsc});
  PAR_RYCZ(*s_);
  EXPECT_EQ(s_->params, (ProgramParameters{3, 3, 1, true}));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(vt_->keys_left(), 0u);
}

TEST_F(ParRycz, LeavingSavesAllFourToTheFileOfThePair) {
  s_->params = {3, 3, 1, false};
  vt_->add_keys({'1', key::kEnter, '2', key::kEnter, '2', key::kEnter, 'T', key::kEnter});
  PAR_RYCZ(*s_);
  const ProgramParameters edited{1, 2, 2, true};
  EXPECT_EQ(s_->params, edited);  // in force at once
  EXPECT_EQ(fs::path(file()).filename(), "RYCBIURO_T___2.MEM");
  auto saved = read_parameter_file(parameter_file_name(s_->suite));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, edited);
  auto vars = xbase::load_memvars(file());
  ASSERT_TRUE(vars);
  ASSERT_EQ(vars->size(), 4u);
  EXPECT_EQ(xbase::find_memvar(*vars, "ryc_zdr_zdr")->value, xbase::Value(true));
}

TEST_F(ParRycz, CtrlWInAnEarlierFieldSavesToo) {
  s_->params = {3, 3, 1, false};
  vt_->add_keys({'2', key::kCtrlW});
  PAR_RYCZ(*s_);
  auto saved = read_parameter_file(parameter_file_name(s_->suite));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (ProgramParameters{2, 3, 1, false}));
}

TEST_F(ParRycz, AFailedSaveIsReportedAndTheValuesStayInForce) {
  // A file stands where the parameter-file directory should be.
  const fs::path data = xmerlo::host_path(xtarnvik::PRZEDS_PATH(s_->suite.p_przds));
  fs::create_directories(data);
  std::ofstream(data / xtarnvik::_KAT_MEM()) << "not a directory";
  vt_->add_keys({'1', key::kCtrlW, key::kEnter});
  PAR_RYCZ(*s_);
  EXPECT_EQ(s_->params.ryc_zaok, 1);
  EXPECT_FALSE(fs::is_directory(data / xtarnvik::_KAT_MEM()));
  EXPECT_NE(vt_->first_showing("Nie uda"), nullptr);
  // The reason is told in Polish too.
  EXPECT_NE(vt_->first_showing(" katalogu "), nullptr);
  EXPECT_EQ(vt_->first_showing("cannot"), nullptr);
  EXPECT_EQ(vt_->keys_left(), 0u);
}

}  // namespace
}  // namespace reg
