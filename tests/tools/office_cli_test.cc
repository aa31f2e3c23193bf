// The office tool's command line: creating an office, data locks and the
// service password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/suite_settings.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings.h"
#include "xveldra/tables.h"

namespace office {
namespace {

namespace fs = std::filesystem;

class OfficeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("office_cli_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove(err_file());
  }

  int run(const std::string& args, const std::string& input = "", const std::string& umask = "022") {
    std::string cmd = std::string(ZZ_BIN_DIR) + "/zazidov-office " + args + " 2>" + err_file() + " >/dev/null";
    cmd = "umask " + umask + "; printf '%s\\n' '" + input + "' | " + cmd;  // never the terminal
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string err_file() const { return dir_ + ".err"; }
  std::string errors() const {
    std::string out;
    if (FILE* f = std::fopen(err_file().c_str(), "r")) {
      char buf[512];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }
  xtarnvik::OfficeSettings settings() {
    auto s = xtarnvik::read_settings(dir_ + "/ZAZIDOV.CFG");
    EXPECT_TRUE(s);
    return s ? *s : xtarnvik::OfficeSettings{};
  }
  std::string dir_;
};

TEST_F(OfficeCliTest, InitCreatesEveryTableAndRefusesToOverwriteAnOffice) {
  ASSERT_EQ(run("init " + dir_ + " 3"), 0);
  for (const auto& def : xveldra::office_tables()) {
    EXPECT_TRUE(fs::exists(dir_ + "/DANE/" + def.name + ".DBF")) << def.name;
    EXPECT_TRUE(fs::exists(dir_ + "/DANE/" + def.name + ".CDX")) << def.name;
  }
  auto suite = read_suite_settings(dir_ + "/VELDRA.CFG");
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->polish_letters, core::CodePage::kWin1250);
  EXPECT_NE(run("init " + dir_), 0);
  EXPECT_NE(run("demo " + dir_), 0) << "the demo does not replace an office";
  EXPECT_NE(run("init " + dir_ + "-other 7"), 0) << "no such Polish-letter standard";
}

TEST_F(OfficeCliTest, LockSetsAndRemovesTheEnterprisesDataLock) {
  ASSERT_EQ(run("init " + dir_), 0);
  ASSERT_EQ(run("lock " + dir_ + " 'BIURO T' 2"), 0);
  auto s = settings();
  EXPECT_EQ(xtarnvik::lock_level(s, "BIURO T   "), 2);
  EXPECT_EQ(xtarnvik::lock_level(s, "BIURO"), 0);
  ASSERT_EQ(run("lock " + dir_ + " 'BIURO T' 0"), 0);
  EXPECT_EQ(xtarnvik::lock_level(settings(), "BIURO T"), 0);
  EXPECT_NE(run("lock " + dir_ + " 'BIURO T' 3"), 0);
}

TEST_F(OfficeCliTest, ServicePasswordIsStoredOnlyAsItsHash) {
  ASSERT_EQ(run("init " + dir_), 0);
  ASSERT_EQ(run("set-password " + dir_, "Tajne Hasło 7"), 0);
  const std::string stored = settings().service_password;
  EXPECT_EQ(stored.find("Tajne"), std::string::npos);
  EXPECT_EQ(xtarnvik::check_password(stored, "Tajne Hasło 7"), xtarnvik::PasswordCheck::kRight);
  EXPECT_EQ(xtarnvik::check_password(stored, "Tajne Haslo 7"), xtarnvik::PasswordCheck::kWrong);
  EXPECT_NE(run("set-password " + dir_, ""), 0) << "an empty password is refused";
  EXPECT_EQ(settings().service_password, stored);
}

TEST_F(OfficeCliTest, TablesTakeTheUmaskSoTheOfficesGroupCanWriteThem) {
  ASSERT_EQ(run("init " + dir_, "", "002"), 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_ + "/DANE")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".DBF" && ext != ".CDX" && ext != ".FPT") continue;
    ++files;
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read)
        << e.path();
  }
  EXPECT_GT(files, 0);
}

TEST_F(OfficeCliTest, ServicePasswordKeepsTheSettingsFilesMode) {
  ASSERT_EQ(run("init " + dir_), 0);
  const std::string cfg = dir_ + "/ZAZIDOV.CFG";
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(cfg, mode);
  ASSERT_EQ(run("set-password " + dir_, "Tajne 7"), 0);
  EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all, mode);
  EXPECT_FALSE(settings().service_password.empty());
}

TEST_F(OfficeCliTest, DemoOverALeftBehindOfficeSaysHowToStartAgain) {
  ASSERT_EQ(run("init " + dir_), 0);  // what a demo killed after its tables leaves
  EXPECT_NE(run("demo " + dir_), 0);
  const std::string said = errors();
  EXPECT_NE(said.find("already holds an office"), std::string::npos) << said;
  EXPECT_NE(said.find("remove " + dir_), std::string::npos) << said;
}

}  // namespace
}  // namespace office
