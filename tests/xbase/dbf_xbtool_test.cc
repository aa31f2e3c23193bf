// xbtool: the structure and tag listings, and a check that catches an
// index that disagrees with its records until a reindex mends it; on
// damaged files, check names every kind of damage of a memo file, list
// fails on a text it cannot read, and reindex rebuilds an index whose tag
// names and expressions can be read, whatever else of it is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/byte_order.h"
#include "dbf_test_util.h"
#include "xbase/index/cdx.h"
#include "xbase/format/cdx_format.h"
#include "xbase/format/cdx_page.h"
#include "xbase/area/work_area.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// Tests use the binary from the build's bin directory and skip, through ZZ_REQUIRE_TOOL, when it
// has not been built.
std::string xbtool() { return std::string(ZZ_BIN_DIR) + "/xbtool"; }

// One run of the tool: its exit code and everything it printed, standard error included.
struct ToolRun {
  int code;
  std::string out;
};

// Appends "2>&1" so that error and usage messages land in `out` beside the normal output. The code
// is the process's exit status, or -1 when it did not exit normally, such as when killed by a
// signal. The tests read 0 as clean, 1 as findings and 2 as refused.
ToolRun run(const std::string& args) {
  int status = 0;
  std::string out = testing::run_capture(xbtool() + " " + args + " 2>&1", &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The letter standard is one digit 1 to 4; anything else is the usage,
// never a standard read from its first digit.
TEST(Xbtool, ALetterStandardThatDoesNotReadIsRefused) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(create_table(path, {{"NAZWA", 'C', 10, 0}}).is_ok());
  // Each value must be refused: a trailing letter ("3x"), out of range ("0", "5"), empty, a
  // shell-quoted leading space, and a leading zero ("03"). Each refusal needs exit code 2 and the
  // usage text.
  for (const char* standard : {"3x", "0", "5", "", "' 3'", "03"}) {
    const ToolRun r = run(std::string("-p ") + standard + " struct " + path);
    EXPECT_EQ(r.code, 2) << standard;
    EXPECT_NE(r.out.find("usage: xbtool"), std::string::npos) << standard << ": " << r.out;
  }
  // Control run: a valid standard on the same table succeeds, so the refusals above come from the
  // option, not from struct.
  EXPECT_EQ(run("-p 3 struct " + path).code, 0);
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
    // NAZWA cycles through seven values K0 to K6 (i % 7), and NR equals the record number. The
    // counts checked below follow from these two rules.
    for (int i = 1; i <= 30; ++i) {
      ASSERT_TRUE(wa.value()->append_blank().is_ok());
      ASSERT_TRUE(wa.value()->set_char("NAZWA", "K" + std::to_string(i % 7)).is_ok());
      ASSERT_TRUE(wa.value()->set_decimal("NR", core::Decimal::from_int(i)).is_ok());
    }
    // The filter NR > 3 leaves out records 1 to 3, so this tag holds 30 - 3 = 27 entries.
    ASSERT_TRUE(wa.value()->index_on("NAZWA", "UPPER(NAZWA)", "NR > 3").is_ok());
    // A unique tag keeps one entry per distinct name, so it holds 7 entries, each naming the first
    // record with that name: K1 is record 1, K0 is record 7.
    ASSERT_TRUE(wa.value()->index_on("PIERWSZY", "NAZWA", "", true).is_ok());
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  ToolRun s = run("struct " + path);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(s.out.find("records 30"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("NAZWA      C    10"), std::string::npos) << s.out;
  // The lower-case name still has to succeed against KLIENCI.DBF, so the tool must find the table
  // whatever the case of the name.
  ToolRun t = run("tags " + dir.file("klienci.dbf"));
  EXPECT_EQ(t.code, 0);
  // The listing is tab-separated: tag name, key type and length, expression, then the FOR filter
  // or UNIQUE.
  EXPECT_NE(t.out.find("NAZWA\tC10\tUPPER(NAZWA)\tFOR NR > 3"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("PIERWSZY\tC10\tNAZWA\tUNIQUE"), std::string::npos) << t.out;
  ToolRun c = run("check " + path);
  EXPECT_EQ(c.code, 0) << c.out;
  EXPECT_NE(c.out.find("NAZWA: 27 entries, ok"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("PIERWSZY: 7 entries, ok"), std::string::npos) << c.out;

  // Damage both tags behind the table's back: one entry lost, one stale.
  {
    // Opened with the last argument false, where owed_repair passes true for a read-only open. The
    // edits below therefore reach the file without the table knowing.
    auto cdx = CdxFile::open(dir.file("KLIENCI.CDX"), core::CodePage::kCp852, false);
    ASSERT_TRUE(cdx.is_ok());
    CdxTag* tag = cdx.value()->tag("NAZWA");
    ASSERT_NE(tag, nullptr);
    // Keys are padded to the tag's length of 10. Record 5 is named K5 and has NR 5 > 3, so it
    // belongs in NAZWA, and removing its entry leaves it with none.
    ASSERT_TRUE(tag->remove(keys::encode_char("K5", 10), 5).is_ok());
    CdxTag* first = cdx.value()->tag("PIERWSZY");
    // Records 1 and 8 are both K1 (8 % 7 = 1). Swapping one for the other keeps 7 entries but
    // makes the unique tag name a later record instead of the first.
    ASSERT_TRUE(first->remove(keys::encode_char("K1", 10), 1).is_ok());
    ASSERT_TRUE(first->insert(keys::encode_char("K1", 10), 8).is_ok());
    // Without the flush the damage might not reach the disk before the tool reads the file.
    ASSERT_TRUE(cdx.value()->flush().is_ok());
  }
  c = run("check " + path);
  EXPECT_EQ(c.code, 1) << c.out;
  EXPECT_NE(c.out.find("record 5 has no entry"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("names record 8, not the first one 1"), std::string::npos) << c.out;
  // A repair a recovery noted is told; an index marked damaged is told
  // and compared all the same, naming the tags and records that differ.
  const std::string cdx_path = dir.file("KLIENCI.CDX");
  std::string cdx_bytes = testing::read_file(cdx_path);
  // Built from the already damaged bytes, so record 5 really lacks its entry. The note marks a
  // repair as owed and lists that one record.
  std::string noted = cdx_bytes;
  noted[cdx::kRepairAt] = static_cast<char>(cdx::kRepairOwed);
  noted[cdx::kRepairCountAt] = 1;
  noted[cdx::kRepairListAt] = 5;
  testing::write_file(cdx_path, noted);
  c = run("check " + path);
  EXPECT_EQ(c.code, 1) << c.out;
  EXPECT_NE(c.out.find("owes a repair of records 5"), std::string::npos) << c.out;
  // Also built from the damaged bytes, with only the commit mark changed. Check must both advise a
  // reindex and still compare the tags, so the missing entry for record 5 is reported too.
  std::string marked = cdx_bytes;
  marked[cdx::kCommitMarkAt] = static_cast<char>(cdx::kDamagedMark);
  testing::write_file(cdx_path, marked);
  c = run("check " + path);
  EXPECT_EQ(c.code, 1) << c.out;
  EXPECT_NE(c.out.find("xbtool reindex"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("record 5 has no entry"), std::string::npos) << c.out;
  // Reindex rebuilds from the records, so the check that follows finds nothing and exits 0.
  ToolRun r = run("reindex " + path);
  EXPECT_EQ(r.code, 0) << r.out;
  c = run("check " + path);
  EXPECT_EQ(c.code, 0) << c.out;
  ToolRun l = run("list " + path + " NAZWA");
  EXPECT_EQ(l.code, 0);
  // List prints a header of RECNO, DEL and then the table's fields in order.
  EXPECT_EQ(l.out.substr(0, l.out.find('\n')), "RECNO\tDEL\tNAZWA\tNR");
  // An unknown tag and a missing table are both refusals (code 2), not findings.
  EXPECT_EQ(run("list " + path + " NIEMA").code, 2);
  EXPECT_EQ(run("check " + dir.file("BRAK.DBF")).code, 2);
}

// ------------------------------------------------------------------ memo

// NOTATKI: four records, each with a text in the memo file (64-byte
// blocks); record 4's takes several blocks and ends the file.
void make_memo_table(const std::string& path) {
  ASSERT_TRUE(create_table(path, {{"K", 'C', 6, 0}, {"M", 'M', 10, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    ASSERT_TRUE(wa.value()->set_char("K", "R" + std::to_string(i)).is_ok());
    std::string text = "notatka " + std::to_string(i);
    // Record 4's text is 9 + 300 = 309 bytes. It needs several 64-byte blocks and, being written
    // last, ends the memo file.
    if (i == 4) text.append(300, 'x');
    ASSERT_TRUE(wa.value()->set_char("M", text).is_ok());
  }
  ASSERT_TRUE(wa.value()->close().is_ok());
}

// The table's bytes, with its records' memo fields at hand.
struct Table {
  std::string bytes;
  size_t memo_field(uint32_t recno) const {
    // The header length sits at bytes 8–9 and the record length at bytes 10–11, both
    // little-endian. For record 2 the field starts at header + length + 7: one byte for the
    // deleted flag, then six for K.
    const size_t header = core::get_le16(bytes.data() + 8), length = core::get_le16(bytes.data() + 10);
    return header + (recno - 1) * length + 1 + 6;  // past the deleted flag and K
  }
  // The memo field is 10 ASCII characters right-aligned with spaces. stoul skips the leading
  // spaces and throws if no digits follow.
  uint32_t block(uint32_t recno) const { return std::stoul(bytes.substr(memo_field(recno), 10)); }
  void set_field(uint32_t recno, const std::string& text) {
    // Right-aligns `text` in the 10-character field; `text` must be at most 10 characters long.
    bytes.replace(memo_field(recno), 10, std::string(10 - text.size(), ' ') + text);
  }
};

struct MemoDamage {
  const char* name;
  // Changes the table's and the memo file's bytes.
  std::function<void(Table& dbf, std::string& fpt)> damage;
  std::string finding;  // in check's output
  bool unreadable;      // a record's text can no longer be read
};

TEST(XbtoolMemo, CheckFindsEachDamageOfTheMemoFile) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(make_memo_table(dir.file("NOTATKI.DBF")));
  Table dbf{testing::read_file(dir.file("NOTATKI.DBF"))};
  const std::string fpt = testing::read_file(dir.file("NOTATKI.FPT"));
  // Numbers in the memo file header are big-endian; the block size at byte 6 must be 64 for the
  // offsets below (block * 64) to hold.
  ASSERT_EQ(core::get_be16(fpt.data() + 6), 64u);
  const uint32_t block2 = dbf.block(2), block4 = dbf.block(4);
  // These asserts pin the layout the cases rely on: record 2's text lies at or past block 8, and
  // record 4's text runs beyond its first block. The "cut short" case then ends the file 40 bytes
  // into that block, partway through the text.
  ASSERT_GE(block2, 8u);
  ASSERT_GT(fpt.size(), uint64_t{block4} * 64 + 64);  // record 4's text spans blocks

  auto set_be32 = [](std::string& bytes, size_t at, uint32_t v) { core::put_be32(bytes.data() + at, v); };
  // Pointer cases edit the table's memo field; the rest edit the memo file. Offset 0 holds the
  // next free block, and block * 64 + 4 holds a text's length, so 16u << 20 claims 16777216 bytes.
  const std::vector<MemoDamage> cases = {
      {"cut short", [&](Table&, std::string& f) { f.resize(uint64_t{block4} * 64 + 40); },
       "record 4 field M: memo block", true},
      {"block size 1", [](Table&, std::string& f) { core::put_be16(f.data() + 6, 1); },
       "lies in the header", true},
      {"length of 16 MiB", [&](Table&, std::string& f) { set_be32(f, block2 * 64 + 4, 16u << 20); },
       "holds 16777216 bytes, past the end of the file", true},
      {"length 0xFFFFFFF0", [&](Table&, std::string& f) { set_be32(f, block2 * 64 + 4, 0xFFFFFFF0u); },
       "has a length no text has", true},
      {"next free block 0", [&](Table&, std::string& f) { set_be32(f, 0, 0); },
       "the next free block 0 lies in the header", false},
      {"next free block 1", [&](Table&, std::string& f) { set_be32(f, 0, 1); },
       "the next free block 1 lies in the header", false},
      {"next free block far past the end", [&](Table&, std::string& f) { set_be32(f, 0, 0x7FFFFFFF); },
       "NOTATKI.FPT: the next free block 2147483647 lies past the end of the file (block " +
           std::to_string(fpt.size() / 64) + ", " + std::to_string(fpt.size()) + " bytes)",
       false},
      {"next free block one past the end",
       [&](Table&, std::string& f) { set_be32(f, 0, static_cast<uint32_t>(f.size() / 64 + 1)); },
       "the next free block " + std::to_string(fpt.size() / 64 + 1) + " lies past the end of the file", false},
      {"pointer into the header", [](Table& d, std::string&) { d.set_field(2, "3"); },
       "record 2 field M: memo block 3 lies in the header", true},
      {"pointer beyond the file", [](Table& d, std::string&) { d.set_field(2, "99999"); },
       "record 2 field M: memo block 99999 lies beyond the end of the file", true},
      {"negative pointer", [](Table& d, std::string&) { d.set_field(2, "-8"); },
       "record 2 field M: the memo pointer is not a block number", true},
      {"block shared by two records",
       [&](Table& d, std::string&) { d.set_field(3, std::to_string(block2)); },
       "record 2 field M and record 3 field M share memo block", false},
  };
  // Each case starts from fresh copies in its own directory, so no damage carries over into the
  // next case.
  for (const MemoDamage& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir copy;
    Table damaged = dbf;
    std::string memo = fpt;
    c.damage(damaged, memo);
    const std::string path = copy.file("NOTATKI.DBF");
    testing::write_file(path, damaged.bytes);
    testing::write_file(copy.file("NOTATKI.FPT"), memo);
    ToolRun check = run("check " + path);
    EXPECT_EQ(check.code, 1) << check.out;
    EXPECT_NE(check.out.find(c.finding), std::string::npos) << check.out;
    // Damage to the free-block pointer or a shared block still lets every text be read, so list
    // succeeds (0). The other cases make list fail with 2.
    ToolRun list = run("list " + path);
    EXPECT_EQ(list.code, c.unreadable ? 2 : 0) << list.out;
  }
  // The files as written check clean and list whole.
  ToolRun check = run("check " + dir.file("NOTATKI.DBF"));
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(check.out.find("memo: ok"), std::string::npos) << check.out;
  ToolRun list = run("list " + dir.file("NOTATKI.DBF"));
  EXPECT_EQ(list.code, 0) << list.out;
  EXPECT_NE(list.out.find("notatka 3"), std::string::npos) << list.out;
}

// --------------------------------------------------------------- reindex

constexpr uint64_t kCut = 12800;

// KLIENCI: three tags made on the empty table, so that their headers
// come first in the index file, then 3000 records, so that the file runs
// well past kCut.
void make_indexed_table(const std::string& path) {
  ASSERT_TRUE(create_table(path, {{"NAZWA", 'C', 20, 0}, {"NR", 'N', 6, 0}}).is_ok());
  OpenOptions o;
  o.exclusive = true;
  auto wa = WorkArea::open(path, o);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  // The tags are made before any record so their headers come first in the file, ahead of the
  // pages the 3000 records add.
  ASSERT_TRUE(wa.value()->index_on("NAZWA", "UPPER(NAZWA)").is_ok());
  ASSERT_TRUE(wa.value()->index_on("NR", "NR", "NR > 10", false, true).is_ok());
  ASSERT_TRUE(wa.value()->index_on("PIERWSZY", "LEFT(NAZWA,8)", "", true).is_ok());
  for (int i = 1; i <= 3000; ++i) {
    ASSERT_TRUE(wa.value()->append_blank().is_ok());
    // i * 7919 % 1000 scatters the names over Klient 0 to Klient 999, so consecutive records land
    // far apart in the NAZWA tree.
    ASSERT_TRUE(wa.value()->set_char("NAZWA", "Klient " + std::to_string(i * 7919 % 1000)).is_ok());
    ASSERT_TRUE(wa.value()->set_decimal("NR", core::Decimal::from_int(i)).is_ok());
  }
  ASSERT_TRUE(wa.value()->close().is_ok());
}

// The tag headers' offsets by tag name, read from the directory's root
// leaf by the layout alone.
std::vector<std::pair<std::string, uint32_t>> tag_headers(const std::string& cdx) {
  std::vector<std::pair<std::string, uint32_t>> out;
  // The file header gives the offset of the tag directory's root. Its keys are tag names padded
  // with spaces to kTagNameLength, and its record numbers are the offsets of the tag headers.
  const uint32_t root = core::get_le32(cdx.data() + cdx::kRootAt);
  cdx::Node dir;
  // The file size is passed as a bound, so a node that runs past the end is reported through `st`
  // rather than read.
  core::Status st = cdx::decode_node(reinterpret_cast<const uint8_t*>(cdx.data()) + root, root,
                                     cdx::kTagNameLength, ' ', cdx.size(), &dir);
  EXPECT_TRUE(st.is_ok()) << st.to_string();
  EXPECT_TRUE(dir.is_leaf());
  for (size_t i = 0; i < dir.size(); ++i) {
    std::string name(dir.key(i));
    // Strips the padding. An all-space name gives npos + 1 = 0 and becomes empty.
    name.erase(name.find_last_not_of(' ') + 1);
    out.emplace_back(name, dir.recnos[i]);
  }
  return out;
}

struct IndexDamage {
  const char* name;
  std::function<void(std::string& cdx, uint32_t second_tag)> damage;
};

TEST(XbtoolReindex, RebuildsAnIndexWhoseNamesAndExpressionsCanBeRead) {
  ZZ_REQUIRE_TOOL(std::filesystem::exists(xbtool()), "xbtool");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(make_indexed_table(dir.file("KLIENCI.DBF")));
  const std::string table = testing::read_file(dir.file("KLIENCI.DBF"));
  const std::string cdx = testing::read_file(dir.file("KLIENCI.CDX"));
  // The file must reach at least one page past kCut, so that the cut case really drops pages.
  ASSERT_GT(cdx.size(), kCut + cdx::kPageSize);
  const auto headers = tag_headers(cdx);
  ASSERT_EQ(headers.size(), 3u);
  // Every tag header lies before kCut, so even the cut file keeps all the names and expressions
  // that reindex rebuilds from.
  for (const auto& [name, off] : headers) ASSERT_LE(off + cdx::kHeaderSize, kCut) << name;
  // Listings and check output from the intact file; every rebuilt copy must reproduce them
  // exactly.
  const ToolRun tags = run("tags " + dir.file("KLIENCI.DBF"));
  ASSERT_EQ(tags.code, 0) << tags.out;
  const ToolRun intact = run("check " + dir.file("KLIENCI.DBF"));
  ASSERT_EQ(intact.code, 0) << intact.out;

  auto set_le16 = [](std::string& b, size_t at, uint16_t v) { core::put_le16(b.data() + at, v); };
  auto set_le32 = [](std::string& b, size_t at, uint32_t v) { core::put_le32(b.data() + at, v); };
  // An offset 40 pages past the end of the file.
  const uint32_t beyond = static_cast<uint32_t>(cdx.size() + 40 * cdx::kPageSize);
  // Tag-level cases damage the header of the second tag in the directory's order. The free-list
  // cases and the cut damage the file as a whole. In every case the names and expressions stay
  // readable.
  const std::vector<IndexDamage> cases = {
      {"key length 0", [&](std::string& c, uint32_t t) { set_le16(c, t + cdx::kKeyLengthAt, 0); }},
      {"key length 241", [&](std::string& c, uint32_t t) { set_le16(c, t + cdx::kKeyLengthAt, 241); }},
      {"key length 3", [&](std::string& c, uint32_t t) { set_le16(c, t + cdx::kKeyLengthAt, 3); }},
      {"tag root beyond the file", [&](std::string& c, uint32_t t) { set_le32(c, t + cdx::kRootAt, beyond); }},
      {"tag root off the pages", [&](std::string& c, uint32_t t) { set_le32(c, t + cdx::kRootAt, 1500); }},
      {"free page pointer beyond the file", [&](std::string& c, uint32_t) { set_le32(c, cdx::kFreeListAt, beyond); }},
      {"free page pointer off the pages", [&](std::string& c, uint32_t) { set_le32(c, cdx::kFreeListAt, 777); }},
      {"cut at 12,800 bytes", [&](std::string& c, uint32_t) { c.resize(kCut); }},
  };
  for (const IndexDamage& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir copy;
    const std::string path = copy.file("KLIENCI.DBF");
    testing::write_file(path, table);
    std::string damaged = cdx;
    c.damage(damaged, headers[1].second);
    testing::write_file(copy.file("KLIENCI.CDX"), damaged);
    ToolRun r = run("reindex " + path);
    EXPECT_EQ(r.code, 0) << r.out;
    // A rebuild of all three tags, with the same tags listing and a check output identical to the
    // intact file's.
    EXPECT_NE(r.out.find("reindexed 3 tags"), std::string::npos) << r.out;
    EXPECT_EQ(run("tags " + path).out, tags.out);
    ToolRun check = run("check " + path);
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(check.out, intact.out);
  }

  // Names that cannot be read leave nothing to rebuild from: the file is
  // refused and left as it is.
  ScratchDir copy;
  const std::string path = copy.file("KLIENCI.DBF");
  testing::write_file(path, table);
  std::string damaged = cdx;
  // Pointing the directory's root past the end leaves no tag names to read, so nothing can be
  // rebuilt.
  set_le32(damaged, cdx::kRootAt, beyond);
  testing::write_file(copy.file("KLIENCI.CDX"), damaged);
  ToolRun r = run("reindex " + path);
  EXPECT_EQ(r.code, 2) << r.out;
  // A refused reindex must not write to the index: its bytes stay exactly as damaged.
  EXPECT_EQ(testing::read_file(copy.file("KLIENCI.CDX")), damaged);
}

}  // namespace
}  // namespace xbase
