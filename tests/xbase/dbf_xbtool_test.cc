// xbtool: the structure and tag listings, and a check that catches an
// index that disagrees with its records until a reindex mends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include "dbf_test_util.h"
#include "xbase/cdx.h"
#include "xbase/work_area.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;

std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

struct ToolRun {
  int code;
  std::string out;
};

ToolRun run(const std::string& args) {
  int status = 0;
  std::string out = testing::run_capture(xbtool() + " " + args + " 2>&1", &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Xbtool, CheckFindsAStaleTagAndReindexMendsIt) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  std::string path = dir.file("KLIENCI.DBF");
  ASSERT_TRUE(create_table(path, {{"NAZWA", 'C', 10, 0}, {"NR", 'N', 4, 0}}).is_ok());
  {
    OpenOptions o;
    o.exclusive = true;
    auto wa = WorkArea::open(path, o);
    ASSERT_TRUE(wa.is_ok());
    for (int i = 1; i <= 30; ++i) {
      ASSERT_TRUE(wa.value()->append_blank().is_ok());
      ASSERT_TRUE(wa.value()->set_char("NAZWA", "K" + std::to_string(i % 7)).is_ok());
      ASSERT_TRUE(wa.value()->set_decimal("NR", core::Decimal::from_int(i)).is_ok());
    }
    ASSERT_TRUE(wa.value()->index_on("NAZWA", "UPPER(NAZWA)", "NR > 3").is_ok());
    ASSERT_TRUE(wa.value()->index_on("PIERWSZY", "NAZWA", "", true).is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  ToolRun s = run("struct " + path);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(s.out.find("records 30"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("NAZWA      C    10"), std::string::npos) << s.out;
  ToolRun t = run("tags " + dir.file("klienci.dbf"));
  EXPECT_EQ(t.code, 0);
  EXPECT_NE(t.out.find("NAZWA\tC10\tUPPER(NAZWA)\tFOR NR > 3"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("PIERWSZY\tC10\tNAZWA\tUNIQUE"), std::string::npos) << t.out;
  ToolRun c = run("check " + path);
  EXPECT_EQ(c.code, 0) << c.out;
  EXPECT_NE(c.out.find("NAZWA: 27 entries, ok"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("PIERWSZY: 7 entries, ok"), std::string::npos) << c.out;

  // Damage both tags behind the table's back: one entry lost, one stale.
  {
    auto cdx = CdxFile::open(dir.file("KLIENCI.CDX"), core::CodePage::kCp852, false);
    ASSERT_TRUE(cdx.is_ok());
    CdxTag* tag = cdx.value()->tag("NAZWA");
    ASSERT_NE(tag, nullptr);
    ASSERT_TRUE(tag->remove(keys::encode_char("K5", 10), 5).is_ok());
    CdxTag* first = cdx.value()->tag("PIERWSZY");
    ASSERT_TRUE(first->remove(keys::encode_char("K1", 10), 1).is_ok());
    ASSERT_TRUE(first->insert(keys::encode_char("K1", 10), 8).is_ok());
    ASSERT_TRUE(cdx.value()->flush().is_ok());
  }
  c = run("check " + path);
  EXPECT_EQ(c.code, 1) << c.out;
  EXPECT_NE(c.out.find("record 5 has no entry"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("names record 8, not the first one 1"), std::string::npos) << c.out;
  ToolRun r = run("reindex " + path);
  EXPECT_EQ(r.code, 0) << r.out;
  c = run("check " + path);
  EXPECT_EQ(c.code, 0) << c.out;
  ToolRun l = run("list " + path + " NAZWA");
  EXPECT_EQ(l.code, 0);
  EXPECT_EQ(l.out.substr(0, l.out.find('\n')), "RECNO\tDEL\tNAZWA\tNR");
  EXPECT_EQ(run("list " + path + " NIEMA").code, 2);
  EXPECT_EQ(run("check " + dir.file("BRAK.DBF")).code, 2);
}

}  // namespace
}  // namespace xbase
