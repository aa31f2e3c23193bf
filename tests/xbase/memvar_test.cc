/*
 * Tests the memory-variable file routines: save_memvars writes the variables whose names match a
 * prefix, and load_memvars reads them back with name, type and value, or returns a status code.
 * The fixture gives each test a fresh temporary directory and raw byte helpers, so a test can
 * inspect the written text or forge a damaged file. Together the cases cover the round trip,
 * replacing a file without a leftover temporary, a failed save keeping the old file, and missing,
 * corrupt or truncated files. They also cover lookup through find_memvar by name in any case.
 */
#include "xbase/table/memvar.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace xbase {
namespace {

using core::Date;
using core::Decimal;
using core::Status;

class MemVarFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's own writable buffer;
    // the result becomes dir_.
    std::string tmpl = ::testing::TempDir() + "memvarXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/RYCFIRMA__1.MEM";
  }
  void TearDown() override {
    // rmdir only removes an empty directory, so every entry files() reports is unlinked first; the
    // tests create only flat files here.
    for (const std::string& f : files()) ::unlink((dir_ + "/" + f).c_str());
    ::rmdir(dir_.c_str());
  }
  // Lists the directory's entries except "." and ".."; the tests use it to prove a save leaves no
  // temporary file behind.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      ::closedir(d);
    }
    return out;
  }
  void write_raw(const std::string& bytes) const {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::string read_raw() const {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string path_;
};

// Dereferences the parse result unchecked, so it must only be given valid number literals.
Decimal num(const char* t) { return *Decimal::parse(t); }

// "other" lacks the "ryc_" prefix, so a save with that prefix leaves it out.
std::vector<MemVar> parameters() {
  return {{"ryc_zaok", Value(num("2"))},
          {"ryc_zpodst", Value(num("3"))},
          {"other", Value("not saved")},
          {"ryc_zprzegl", Value(num("1"))},
          {"ryc_zdr_zdr", Value(true)}};
}

TEST_F(MemVarFile, SavesByPrefixAndRestoresNamesTypesAndValues) {
  std::vector<MemVar> vars = parameters();
  vars.push_back({"RYC_TEXT", Value(std::string("a\\b\nc\r\x01\x7F \xA5\xB9 end  "))});
  vars.push_back({"ryc_empty", Value("")});
  vars.push_back({"ryc_amount", Value(num("-1234.50"))});
  vars.push_back({"ryc_day", Value(Date::from_ymd(2024, 2, 29))});
  vars.push_back({"ryc_noday", Value(Date())});
  vars.push_back({"ryc_no", Value(false)});
  vars.push_back({"ryc_nil", Value()});
  // The save keeps "RYC_TEXT" despite its upper case, while "other" and the empty "ryc_nil" never
  // reach the file.
  ASSERT_TRUE(save_memvars(path_, vars, "ryc_").is_ok());

  auto loaded = load_memvars(path_);
  ASSERT_TRUE(loaded.is_ok()) << loaded.status().to_string();
  std::vector<MemVar> want;
  // The expected list is the input minus the two variables the save drops, in the same order.
  for (const MemVar& v : vars) {
    if (v.name != "other" && v.name != "ryc_nil") want.push_back(v);
  }
  ASSERT_EQ(loaded->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ((*loaded)[i].name, want[i].name);
    EXPECT_EQ((*loaded)[i].value.type(), want[i].value.type());
    EXPECT_TRUE((*loaded)[i].value == want[i].value);
  }
  // The scale of a number survives.
  EXPECT_EQ(find_memvar(*loaded, "RYC_AMOUNT")->value.as_numeric().to_string(), "-1234.50");
  // One line per value: the text's line breaks are escaped.
  std::string raw = read_raw();
  // rfind(..., 0) == 0 checks that the file begins with the header line and the first two
  // variables in their given order.
  EXPECT_EQ(raw.rfind("ZZMEM 1\nryc_zaok N 2\nryc_zpodst N 3\n", 0), 0u) << raw;
  // The backslash, line breaks and control bytes become \xNN escapes, while bytes 0xA5 and 0xB9
  // and the trailing spaces stay raw.
  EXPECT_NE(raw.find("RYC_TEXT C a\\x5Cb\\x0Ac\\x0D\\x01\\x7F \xA5\xB9 end  \n"),
            std::string::npos) << raw;
}

TEST_F(MemVarFile, WritingReplacesTheFileAndLeavesNoTemporary) {
  ASSERT_TRUE(save_memvars(path_, parameters(), "ryc_").is_ok());
  ASSERT_TRUE(save_memvars(path_, {{"ryc_zaok", Value(num("1"))}}, "ryc_").is_ok());
  auto loaded = load_memvars(path_);
  ASSERT_TRUE(loaded.is_ok());
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].value, Value(num("1")));
  EXPECT_EQ(files(), std::vector<std::string>{"RYCFIRMA__1.MEM"});
}

TEST_F(MemVarFile, AFailedSaveKeepsTheOldFile) {
  ASSERT_TRUE(save_memvars(path_, parameters(), "ryc_").is_ok());
  std::string before = read_raw();
  // A name with spaces fails as kInvalid, and the earlier file is left byte for byte.
  Status st = save_memvars(path_, {{"ryc bad name", Value(true)}}, "ryc");
  EXPECT_EQ(st.code(), Status::Code::kInvalid);
  EXPECT_EQ(read_raw(), before);
  // A missing directory fails as kIo, and files() shows that nothing was left behind in dir_.
  st = save_memvars(dir_ + "/no/such/dir/X.MEM", parameters(), "ryc_");
  EXPECT_EQ(st.code(), Status::Code::kIo);
  EXPECT_EQ(files(), std::vector<std::string>{"RYCFIRMA__1.MEM"});
}

TEST_F(MemVarFile, MissingFileIsNotFound) {
  EXPECT_EQ(load_memvars(path_).status().code(), Status::Code::kNotFound);
}

TEST_F(MemVarFile, CorruptFilesAreErrors) {
  // Each entry is malformed: a bad header or version, a missing, short or miscounted #END, a line
  // after #END, a bad type letter, value, escape or name, or missing fields.
  const char* cases[] = {
      "",
      "garbage\n",
      "ZZMEM 2\n#END 0\n",
      "ZZMEM 1\n",
      "ZZMEM 1\nryc_zaok N 2\n",
      "ZZMEM 1\nryc_zaok N 2\n#END 2\n",
      "ZZMEM 1\nryc_zaok N 2\n#END 1",
      "ZZMEM 1\n#END 0\nryc_zaok N 2\n",
      "ZZMEM 1\nryc_zaok X 2\n#END 1\n",
      "ZZMEM 1\nryc_zaok N 1.2.3\n#END 1\n",
      "ZZMEM 1\nryc_zaok N \n#END 1\n",
      "ZZMEM 1\nryc_zaok N 1 \n#END 1\n",
      "ZZMEM 1\nryc_day D 20241301\n#END 1\n",
      "ZZMEM 1\nryc_day D 2024\n#END 1\n",
      "ZZMEM 1\nryc_zdr_zdr L X\n#END 1\n",
      "ZZMEM 1\nryc_t C ab\\x4\n#END 1\n",
      "ZZMEM 1\nryc_t C ab\\q41\n#END 1\n",
      "ZZMEM 1\nry-c N 1\n#END 1\n",
      "ZZMEM 1\nryc_zaok\n#END 1\n",
      "ZZMEM 1\nryc_zaok N2\n#END 1\n",
      "ZZMEM 1\n N 2\n#END 1\n",
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    write_raw(bytes);
    auto loaded = load_memvars(path_);
    ASSERT_FALSE(loaded.is_ok());
    EXPECT_EQ(loaded.status().code(), Status::Code::kCorruption) << loaded.status().to_string();
  }
}

TEST_F(MemVarFile, EveryTruncationIsDetected) {
  std::vector<MemVar> vars = parameters();
  vars.push_back({"ryc_text", Value("x\ny")});
  ASSERT_TRUE(save_memvars(path_, vars).is_ok());
  std::string whole = read_raw();
  // Every proper prefix, from empty to one byte short, must be kCorruption, so the trailer and
  // final newline must make any cut visible.
  for (size_t n = 0; n < whole.size(); ++n) {
    write_raw(whole.substr(0, n));
    EXPECT_EQ(load_memvars(path_).status().code(), Status::Code::kCorruption) << n;
  }
  write_raw(whole);
  EXPECT_TRUE(load_memvars(path_).is_ok());
}

// Start-up looks each parameter up by name over its defaults, whatever the
// case it was stored in; a stored value of another type comes back as
// stored for the caller to judge.
TEST_F(MemVarFile, AStoredValueIsFoundByNameInAnyCaseWithTheTypeItWasStoredWith) {
  // The lines store ryc_zaok as text in upper case and ryc_unknown as a logical, so the checks
  // below can show lookup ignores case and keeps the stored type.
  write_raw("ZZMEM 1\nRYC_ZAOK C 2\nryc_zprzegl N 4\nryc_unknown L T\n#END 3\n");
  auto loaded = load_memvars(path_);
  ASSERT_TRUE(loaded.is_ok()) << loaded.status().to_string();
  const std::vector<MemVar>& vars = *loaded;
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].name, "RYC_ZAOK");
  EXPECT_EQ(find_memvar(vars, "ryc_zaok"), &vars[0]);
  EXPECT_EQ(vars[0].value, Value("2"));
  EXPECT_EQ(find_memvar(vars, "RYC_ZPRZEGL"), &vars[1]);
  EXPECT_EQ(vars[1].value, Value(num("4")));
  EXPECT_EQ(find_memvar(vars, "Ryc_Unknown"), &vars[2]);
  EXPECT_EQ(vars[2].value, Value(true));
  EXPECT_EQ(find_memvar(vars, "ryc_none"), nullptr);
}

}  // namespace
}  // namespace xbase
