#include "xtarnvik/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "xmerlo/paths.h"
#include "vt_support.h"

namespace xtarnvik {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HostPath, MapsSeparatorsAndDrives) {
  ::setenv("ZAZIDOV_DRIVE_C", "/srv/office", 1);
  ::setenv("ZAZIDOV_DRIVE_D", "/mnt/d/", 1);
  ::unsetenv("ZAZIDOV_DRIVE_E");
  ::setenv("HOME", "/home/ksiegowa", 1);
  struct Case {
    const char* text;
    const char* host;
  };
  const Case cases[] = {
      {"C:\\TARN_VIK", "/srv/office/TARN_VIK"},
      {"c:\\TARN_VIK\\DANE\\", "/srv/office/TARN_VIK/DANE/"},
      {"D:\\JPK\\\\OUT", "/mnt/d/JPK/OUT"},
      {"E:\\TARN_VIK", "/home/ksiegowa/TARN_VIK"},  // no variable: home
      {"C:", "/srv/office"},
      {"C:\\", "/srv/office"},
      {"C:REL", "/srv/office/REL"},
      {"xpfrlorb.dov", "xpfrlorb.dov"},
      {"JPKTMP_1\\EPNAGL.DBF", "JPKTMP_1/EPNAGL.DBF"},
      {"/var/tmp/x", "/var/tmp/x"},
      {"\\TARN_VIK", "/TARN_VIK"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmerlo::host_path(c.text), c.host) << c.text;
}

// Messages show a path in one form, the host's, with the file's name whole.
TEST(ShownPath, OneFormAndTheNameKept) {
  ::setenv("ZAZIDOV_DRIVE_C", "/srv/office", 1);
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"/home/ksiegowa/off2\\DANE\\TEST%20Z\\JPKTMP_1\\", "/home/ksiegowa/off2/DANE/TEST%20Z/JPKTMP_1/"},
      {"C:\\TARN_VIK\\RAPORTY\\\\zazidov.txt", "/srv/office/TARN_VIK/RAPORTY/zazidov.txt"},
      {"C:\\", "/srv/office/"},
      // 70 characters are shown whole; 71: "..." and the last 67.
      {"/home/ksiego/biuro/DANE/PRZEDSIEBIORSTWO_A/EKSPORT/2024_03/zazidov.ini",
       "/home/ksiego/biuro/DANE/PRZEDSIEBIORSTWO_A/EKSPORT/2024_03/zazidov.ini"},
      {"/home/ksiegow/biuro/DANE/PRZEDSIEBIORSTWO_A/EKSPORT/2024_03/zazidov.ini",
       "...e/ksiegow/biuro/DANE/PRZEDSIEBIORSTWO_A/EKSPORT/2024_03/zazidov.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmerlo::shown_path(c.text), c.shown) << c.text;
}

TEST(CleanName, DataNeverEscapesItsComponent) {
  struct Case {
    std::string name;
    const char* clean;
  };
  const Case cases[] = {
      {"FIRMA1", "FIRMA1"},
      {"AB C  ", "AB%20C"},        // padding dropped, inner blank encoded
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"..\\..\\etc", "..%5C..%5Cetc"},  // dots beside other bytes are harmless
      {"../x", "..%2Fx"},
      {"C:", "C%3A"},
      {"a%b", "a%25b"},
      {std::string("x\ny\x7F", 4), "x%0Ay%7F"},
      {"", "%20"},
      {"   ", "%20"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    const std::string cleaned = xmerlo::clean_name(c.name);
    EXPECT_EQ(cleaned, c.clean) << c.name;
    EXPECT_EQ(cleaned.find('/'), std::string::npos);
    EXPECT_EQ(cleaned.find('\\'), std::string::npos);
    EXPECT_NE(cleaned, "..");
  }
  // Distinct codes keep distinct directories.
  EXPECT_NE(xmerlo::clean_name("A B"), xmerlo::clean_name("A_B"));
  EXPECT_NE(xmerlo::clean_name("A B"), xmerlo::clean_name("A%20B"));
}

TEST(OfficePaths, EnterpriseDirectoriesStayInsideTheOffice) {
  ::setenv("ZAZIDOV_DRIVE_C", "/srv/office", 1);
  _KAT_INI("");  // started without an argument
  EXPECT_EQ(config_dir(), "C:\\TARN_VIK\\");
  set_config_dir("C:\\BIURO");
  EXPECT_EQ(PRZEDS_PATH("FIRMA1"), "C:\\BIURO\\DANE\\FIRMA1\\");
  EXPECT_EQ(xmerlo::host_path(PRZEDS_PATH("..\\..")), "/srv/office/BIURO/DANE/..%5C../");
  EXPECT_EQ(xmerlo::host_path(PRZEDS_PATH("AB C  ") + _KAT_MEM() + "\\RYCAB_C__1" + MEMORXPF()),
            "/srv/office/BIURO/DANE/AB%20C/PARAM/RYCAB_C__1.MEM");
  // One export directory per plant, as the JPK work directory.
  EXPECT_EQ(INTEXPORTPATH("FIRMA1", "2", core::Date::from_ymd(2024, 3, 1)),
            "C:\\BIURO\\DANE\\FIRMA1\\EKSPORT_2\\2024_03\\");
  EXPECT_EQ(settings_file(), "C:\\BIURO\\ZAZIDOV.CFG");
  set_config_dir("/data/office/");
  EXPECT_EQ(PRZEDS_PATH("F"), "/data/office/DANE\\F\\");
  EXPECT_EQ(xmerlo::host_path(PRZEDS_PATH("F")), "/data/office/DANE/F/");
}

TEST(Files, CaseInsensitiveLookupOfExistingNames) {
  TempDir t;
  ASSERT_EQ(::mkdir((t.path() + "/DANE").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((t.path() + "/DANE/FIRMA1").c_str(), 0777), 0);
  std::ofstream(t.path() + "/DANE/FIRMA1/ZAZIDOV.DBF") << "x";
  EXPECT_EQ(xmerlo::find_existing(t.path() + "\\dane\\firma1\\zazidov.dbf"),
            t.path() + "/DANE/FIRMA1/ZAZIDOV.DBF");
  // Missing components keep the case asked for (a file to create).
  EXPECT_EQ(xmerlo::find_existing(t.path() + "\\dane\\Nowy\\plik.txt"), t.path() + "/DANE/Nowy/plik.txt");
  EXPECT_TRUE(xmerlo::ISDIR(t.path() + "\\dane\\FIRMA1"));
  EXPECT_FALSE(xmerlo::ISDIR(t.path() + "\\dane\\firma1\\zazidov.dbf"));
  EXPECT_FALSE(xmerlo::ISDIR(t.path() + "\\nic"));
}

TEST(Files, MakedirMakepathAndArray2file) {
  TempDir t;
  EXPECT_TRUE(xmerlo::MAKEDIR(t.path() + "\\JPKTMP_1"));
  EXPECT_TRUE(xmerlo::MAKEDIR(t.path() + "\\jpktmp_1"));  // exists already (other case)
  EXPECT_FALSE(xmerlo::MAKEDIR(t.path() + "\\A\\B"));      // one level only
  EXPECT_TRUE(MAKEPATH(t.path() + "\\A\\B\\C\\"));
  EXPECT_TRUE(xmerlo::ISDIR(t.path() + "/A/B/C"));
  EXPECT_TRUE(MAKEPATH(t.path() + "\\A\\B\\C\\"));
  std::ofstream(t.path() + "/PLIK") << "x";
  EXPECT_FALSE(MAKEPATH(t.path() + "\\PLIK\\X\\"));  // a file in the way

  const std::string file = t.path() + "\\xpfrlorb.dov";
  ASSERT_TRUE(ARRAY2FILE(file, {"linia 1", "", "linia \xA5"}));
  EXPECT_EQ(read_all(t.path() + "/xpfrlorb.dov"), "linia 1\n\nlinia \xA5\n");
  ASSERT_TRUE(ARRAY2FILE(file, {"krotszy"}));
  EXPECT_EQ(read_all(t.path() + "/xpfrlorb.dov"), "krotszy\n");
  EXPECT_FALSE(ARRAY2FILE(t.path() + "\\brak\\x.dov", {"a"}));
}

}  // namespace
}  // namespace xtarnvik
