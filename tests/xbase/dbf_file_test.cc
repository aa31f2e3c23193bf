// The DBF layer: the fixture written by another xBase run time reads, the
// tables we write read in independent readers, damaged files are refused.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "core/byte_order.h"
#include "core/codepage.h"
#include "dbf_test_util.h"
#include "xbase/format/dbf.h"
#include "xbase/table/memo.h"
#include "xbase/area/work_area.h"
#include "../support/require_tool.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// Parses a decimal literal and dereferences the result unchecked, so every text passed here must
// be a valid number.
core::Decimal dec(const char* s) { return *core::Decimal::parse(s); }

// Options that open a table for exclusive use; the writing tests pass these to every open that
// sets fields or appends.
OpenOptions exclusive_options() {
  OpenOptions o;
  o.exclusive = true;
  return o;
}
// Options that open a table read-only, for the tests that only check what was written.
OpenOptions read_only_options() {
  OpenOptions o;
  o.read_only = true;
  return o;
}

TEST(DbfFixture, HarbourTableReads) {
  OpenOptions opt;
  opt.read_only = true;
  // The structural index is not opened, so navigation and key_count below run in plain record
  // order.
  opt.open_structural_index = false;
  auto wa = WorkArea::open(testing::fixture("harbour-dbfcdx/rej.dbf"), opt);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  EXPECT_EQ(t.alias(), "REJ");
  ASSERT_EQ(t.fields().size(), 6u);
  EXPECT_EQ(t.fields()[0], (FieldDef{"NAZWA", 'C', 20, 0}));
  EXPECT_EQ(t.fields()[1], (FieldDef{"KWOTA", 'N', 12, 2}));
  EXPECT_EQ(t.fields()[2], (FieldDef{"DATA", 'D', 8, 0}));
  EXPECT_EQ(t.fields()[3], (FieldDef{"NR", 'N', 6, 0}));
  EXPECT_EQ(t.fields()[4], (FieldDef{"OK", 'L', 1, 0}));
  EXPECT_EQ(t.fields()[5], (FieldDef{"UWAGI", 'M', 10, 0}));
  // Every name is found in either case; near names are not.
  for (int i = 0; i < t.field_count(); ++i) {
    // ASCII-lowercases each stored name byte by byte; the cast to unsigned char keeps std::tolower
    // defined for bytes above 127.
    std::string lower = t.fields()[i].name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(t.field_index(lower), i);
    EXPECT_EQ(t.field_index(t.fields()[i].name), i);
  }
  // A prefix, an extension by one letter, the empty name and a name longer than any field must all
  // miss and return -1.
  for (const char* name : {"NAZW", "NAZWAA", "", "UWAGI_I_JESZCZE_WIECEJ"}) {
    EXPECT_EQ(t.field_index(name), -1) << name;
  }
  // record_count includes the deleted record 5, while key_count further down leaves it out: 3000
  // against 2999.
  EXPECT_EQ(t.record_count().value(), 3000u);
  EXPECT_EQ(t.code_page(), core::CodePage::kCp852);  // no mark: the configured one

  ASSERT_TRUE(t.go_top().is_ok());
  EXPECT_EQ(t.recno(), 1u);
  // get_char returns the raw CP852 bytes padded to the field width of 20, so the expected text
  // keeps its trailing spaces after conversion.
  EXPECT_EQ(core::to_utf8(t.get_char("nazwa"), core::CodePage::kCp852),
            "łódź    1           ");
  EXPECT_EQ(t.get_decimal("KWOTA"), dec("-263.25"));
  EXPECT_EQ(t.get_date("DATA"), core::Date::from_ymd(2022, 1, 2));
  EXPECT_EQ(t.get_decimal("NR"), dec("1"));
  EXPECT_FALSE(t.get_logical("OK"));
  // UWAGI is a memo field, yet get_char returns its text and not the pointer stored in the record.
  EXPECT_EQ(core::to_utf8(t.get_char("UWAGI"), core::CodePage::kCp852),
            "notatka ąę          1");

  // Record 5 is deleted: skipped, counted out, still reachable by number.
  ASSERT_TRUE(t.go_to(4).is_ok());
  // From record 4, one step forward lands on 6 and one step back lands on 4, because deleted
  // record 5 is hidden from skip.
  ASSERT_TRUE(t.skip(1).is_ok());
  EXPECT_EQ(t.recno(), 6u);
  ASSERT_TRUE(t.skip(-1).is_ok());
  EXPECT_EQ(t.recno(), 4u);
  EXPECT_EQ(t.key_count().value(), 2999u);
  // go_to reaches a deleted record by number, and its fields still read.
  ASSERT_TRUE(t.go_to(5).is_ok());
  EXPECT_TRUE(t.deleted());
  EXPECT_EQ(t.get_decimal("NR"), dec("5"));

  ASSERT_TRUE(t.go_bottom().is_ok());
  EXPECT_EQ(t.recno(), 3000u);
  EXPECT_EQ(t.get_decimal("NR"), dec("3000"));
  // The table was opened read-only, so writing a field must fail with kInvalid rather than change
  // the file.
  EXPECT_TRUE(t.set_decimal("NR", dec("1")).code() == core::Status::Code::kInvalid);
}

// A table of every field type, a character field 256 wide among them.
std::vector<FieldDef> sample_structure() {
  // The 256-wide UWAGI is wider than one length byte can hold; the header test below checks how
  // its width is stored.
  return {{"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8, 0},
          {"OK", 'L', 1, 0},     {"UWAGI", 'C', 256, 0}, {"NOTA", 'M', 10, 0}};
}

// Converts a UTF-8 literal to CP852 bytes, the form that set_char stores and get_char returns for
// these tables.
std::string cp852(const char* utf8) { return core::from_utf8(utf8, core::CodePage::kCp852); }

// Fills a table made by create_table with three rows. Each row is appended blank, every field is
// set, and the row is committed; then record 3 is deleted and the table is closed, so callers see
// the finished file on disk.
void fill_sample(const std::string& path) {
  auto wa = WorkArea::open(path, exclusive_options());
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  struct Row {
    const char* name;
    const char* amount;
    core::Date date;
    bool ok;
    std::string remark;
    const char* memo;
  };
  // Row 1 holds a remark of 300 'x', longer than the 256-wide UWAGI, so reads expect exactly 256.
  // Row 2 has an empty date and an empty memo. Row 3 is the one deleted.
  std::vector<Row> rows = {
      {"Żółw", "1234.5", core::Date::from_ymd(2024, 2, 29), true, std::string(300, 'x'), "memo ąę"},
      {"ala", "-0.01", core::Date(), false, "krótko", ""},
      {"usunięty", "7", core::Date::from_ymd(1999, 12, 31), false, "", "gone"},
  };
  for (const Row& r : rows) {
    // Each row is appended blank, filled and committed before the next one.
    ASSERT_TRUE(t.append_blank().is_ok());
    ASSERT_TRUE(t.set_char("NAZWA", cp852(r.name)).is_ok());
    ASSERT_TRUE(t.set_decimal("KWOTA", dec(r.amount)).is_ok());
    ASSERT_TRUE(t.set_date("DATA", r.date).is_ok());
    ASSERT_TRUE(t.set_logical("OK", r.ok).is_ok());
    ASSERT_TRUE(t.set_char("UWAGI", cp852(r.remark.c_str())).is_ok());
    ASSERT_TRUE(t.set("NOTA", Value(cp852(r.memo))).is_ok());
    ASSERT_TRUE(t.commit().is_ok());
  }
  // Deleting record 3 after all three commits leaves the record in the file with its deleted mark
  // set.
  ASSERT_TRUE(t.go_to(3).is_ok());
  ASSERT_TRUE(t.delete_record().is_ok());
  ASSERT_TRUE(t.close().is_ok());
}

// Numeric fields read as the general parser reads them, rescaled to the
// field's decimals (a text that is no number reads 0): the common shape
// and every shape beside it.
TEST(DbfRead, NumericFieldsReadAsTheParserReadsThem) {
  // The field is 20 wide with 2 decimals, so every expected value is rescaled to scale 2.
  const FieldDef amount{"KWOTA", 'N', 20, 2};
  for (const char* text : {"             1234.50", "               -0.50", "                    ",
                           "   99999999999999.99", "  999999999999999.99", "9999999999999999.99",
                           "99999999999999999999", "  1234567890123456.7", "               12.5 ",
                           "              +12.50", "                 7.5", "                  -.",
                           "                   -", "                 .25", "            12,50   ",
                           "  -9999999999999999.9", "              1 2.00", "       *************"}) {
    std::string_view t(text);
    auto parsed = core::Decimal::parse(t);
    // When the general parser rejects a text, the expected value is zero at the field's scale,
    // which prints as 0.00.
    core::Decimal want = parsed ? parsed->rescale(2) : core::Decimal::from_units(0, 2);
    // decode_field works on one field's bytes without a table, so each text is tested alone.
    Value got = decode_field(amount, t);
    ASSERT_EQ(got.type(), ValueType::kNumeric) << "'" << text << "'";
    EXPECT_EQ(got.as_numeric().to_string(), want.to_string()) << "'" << text << "'";
    EXPECT_EQ(got.as_numeric().scale(), 2) << "'" << text << "'";
  }
}

// Checks the written header byte by byte and then reads the same table back through WorkArea.
TEST(DbfWrite, ReadBackAndHeader) {
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  ASSERT_TRUE(create_table(path, sample_structure()).is_ok());
  fill_sample(path);
  std::string bytes = testing::read_file(path);
  // Bytes 0 to 31 are the DBF main header and the field descriptors follow; the checks below index
  // into both.
  ASSERT_GT(bytes.size(), 32u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xF5);  // memo
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0x64);  // CP852 mark
  // Byte 4 is the low byte of the 32-bit little-endian record count; the deleted row is still
  // counted, giving 3.
  EXPECT_EQ(bytes[4], 3);                           // record count
  EXPECT_EQ(bytes.back(), 0x1A);
  // 256 wide: low byte 0 in the length, high byte 1 in the decimals.
  size_t uwagi = 32 + 4 * 32;
  // Each descriptor is 32 bytes starting at offset 32, so the fifth field, UWAGI, starts at 32 + 4
  // * 32 = 160. Its length sits at +16 and its decimal count at +17; 256 is 0x100.
  EXPECT_EQ(bytes.substr(uwagi, 5), "UWAGI");
  EXPECT_EQ(static_cast<uint8_t>(bytes[uwagi + 16]), 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[uwagi + 17]), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("PROBA.FPT")));

  // The table is opened by its lowercase name without an extension, and the test expects PROBA.DBF
  // to be found.
  auto wa = WorkArea::open(dir.file("proba"), read_only_options());
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  EXPECT_EQ(t.fields(), sample_structure());
  ASSERT_TRUE(t.go_top().is_ok());
  // The 300-character remark was cut to the field width when it was stored.
  EXPECT_EQ(t.get_char("UWAGI"), std::string(256, 'x'));
  EXPECT_EQ(t.get_char("NOTA"), cp852("memo ąę"));
  EXPECT_EQ(t.get_decimal("KWOTA"), dec("1234.50"));
  ASSERT_TRUE(t.skip().is_ok());
  EXPECT_TRUE(t.get_date("DATA").is_empty());
  EXPECT_EQ(t.get_char("NOTA"), "");
  // Record 3 is deleted and deleted records are hidden, so skipping past record 2 ends at eof.
  ASSERT_TRUE(t.skip().is_ok());
  EXPECT_TRUE(t.eof());
}

TEST(DbfRead, FieldNamesFoundInAnyCaseAndNoOtherName) {
  // Digits and '_' differ from other bytes by the bit that tells a letter's
  // case: such a name is another name, however close its bytes.
  ScratchDir dir;
  // PRZYCH_0 and PRZYCH_1 differ only in their last byte, and the case lookups below must still
  // tell them apart.
  std::string path = dir.file("NAZWY.DBF");
  ASSERT_TRUE(create_table(path, {{"PRZYCH_0", 'N', 5, 0}, {"PRZYCH_1", 'N', 5, 0},
                                  {"A", 'C', 1, 0}, {"B2", 'C', 1, 0}, {"AB1CD", 'C', 1, 0},
                                  {"X_Y", 'C', 1, 0}})
                  .is_ok());
  auto wa = WorkArea::open(path, read_only_options());
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  // The misses swap one byte for a byte 0x20 away from it: 0x7F for '_' (0x5F), 0x11 for '1', 0x12
  // for '2'. Other misses add an embedded NUL, a digit, a suffix, or drop a byte. Lookup must
  // compare these as different names, not fold them as if they were letters.
  const std::pair<std::string, int> cases[] = {
      {"PRZYCH_1", 1}, {"przych_0", 0}, {"Przych_1", 1}, {"a", 2}, {"b2", 3},
      {"PRZYCH\x7F" "1", -1}, {"PRZYCH_\x11", -1}, {"B\x12", -1}, {std::string("A\0", 2), -1},
      {std::string("B2\0", 3), -1}, {"PRZYCH_2", -1}, {"PRZYCH_10", -1}, {"PRZYCH_1PRZYCH_1X", -1},
      {"ab1cd", 4}, {"AB\x11" "CD", -1}, {"AB1C", -1}, {"x_y", 5}, {"X\x7FY", -1}, {"X_", -1}};
  for (const auto& [name, index] : cases) EXPECT_EQ(wa.value()->field_index(name), index) << name;
}

// Rewrites two records' memos in place; the memo of deleted record 3 must come through unchanged.
TEST(DbfWrite, MemoRewritesKeepOtherMemos) {
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  ASSERT_TRUE(create_table(path, sample_structure()).is_ok());
  fill_sample(path);
  auto wa = WorkArea::open(path, exclusive_options());
  ASSERT_TRUE(wa.is_ok());
  WorkArea& t = *wa.value();
  std::string long_text(500, 'L');
  ASSERT_TRUE(t.go_to(1).is_ok());
  ASSERT_TRUE(t.set("NOTA", Value(long_text)).is_ok());   // grows past its blocks
  ASSERT_TRUE(t.go_to(2).is_ok());
  // Record 2 was written with an empty memo, so this is its first memo block.
  ASSERT_TRUE(t.set("NOTA", Value("nowa")).is_ok());      // first memo of record 2
  ASSERT_TRUE(t.close().is_ok());
  auto again = WorkArea::open(path, read_only_options());
  ASSERT_TRUE(again.is_ok());
  WorkArea& r = *again.value();
  // Deleted record 3 is made visible, so the loop reads all three memos, "gone" among them.
  r.set_deleted_visible(true);
  std::vector<std::string> memos;
  ASSERT_TRUE(r.go_top().is_ok());
  while (!r.eof()) {
    memos.push_back(r.get_char("NOTA"));
    ASSERT_TRUE(r.skip().is_ok());
  }
  EXPECT_EQ(memos, (std::vector<std::string>{long_text, "nowa", "gone"}));
}

TEST(DbfWrite, IndependentReadersAgree) {
  // Finds a Python interpreter that can import dbfread; an empty result skips the test through
  // ZZ_REQUIRE_TOOL.
  const std::string python = testing_support::python_importing("dbfread");
  ZZ_REQUIRE_TOOL(!python.empty(), "python3-dbfread");
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  ASSERT_TRUE(create_table(path, sample_structure()).is_ok());
  fill_sample(path);
  std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('" + path + "', encoding='cp852', load=False)\n"
      "for r in t.records:\n"
      "    print('|'.join([r['NAZWA'], str(r['KWOTA']), str(r['DATA']), str(r['OK']),"
      " str(len(r['UWAGI'])), r['UWAGI'][:6], r['NOTA'] or '']))\n"
      "print('deleted', len(list(t.deleted)))\n";
  // The script prints each live row with its fields joined by '|', then the number of deleted
  // records. The path is spliced into the Python string literal as it is.
  testing::write_file(dir.file("read.py"), script);
  int rc = 0;
  // stderr is merged into the output, so a Python error shows up in the failure message.
  std::string out = testing::run_capture(python + " " + dir.file("read.py") + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  // dbfread prints KWOTA as 1234.5 and the empty date as None. UWAGI reads as 256 long, and the
  // deleted row appears only in the count.
  EXPECT_EQ(out,
            "Żółw|1234.5|2024-02-29|True|256|xxxxxx|memo ąę\n"
            "ala|-0.01|None|False|6|krótko|\n"
            "deleted 1\n");
}

// pgdbf knows no character field wider than 255 (it reads the length byte
// alone), so its table keeps the remark 200 wide.
TEST(DbfWrite, PgdbfAcceptsTheHeader) {
  ZZ_REQUIRE_TOOL(testing_support::on_path("pgdbf"), "pgdbf");
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  auto fields = sample_structure();
  // fields[4] is UWAGI; narrowing it to 200 keeps its width within a single length byte.
  fields[4].length = 200;
  ASSERT_TRUE(create_table(path, fields).is_ok());
  fill_sample(path);
  int rc = 0;
  std::string out = testing::run_capture(
      "pgdbf -s cp852 -m " + dir.file("PROBA.FPT") + " " + path + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Żółw"), std::string::npos) << out;
  EXPECT_NE(out.find("1234.50"), std::string::npos) << out;
  EXPECT_NE(out.find("2024-02-29"), std::string::npos) << out;
  EXPECT_NE(out.find("memo ąę"), std::string::npos) << out;
  // The deleted third row must not appear in pgdbf's output.
  EXPECT_EQ(out.find("usunięty"), std::string::npos) << out;
}

// ---- damaged files

std::string good_header_bytes() {
  // A minimal valid table: layout_dbf_header fills in the offsets and lengths. Records are 1 + 5 +
  // 4 = 10 bytes and the header is 32 + 2 * 32 + 1 = 97 bytes.
  DbfHeader h;
  h.fields = {{"A", 'C', 5, 0}, {"N", 'N', 4, 1}};
  EXPECT_TRUE(layout_dbf_header(h).is_ok());
  h.record_count = 2;
  std::string b = build_dbf_header(h).value();
  // Two 10-byte records, each starting with the blank that marks it live, followed by the
  // end-of-file byte 0x1A.
  b += " abcde12.3 fghij 4.5";
  b.push_back(0x1A);
  return b;
}

TEST(DbfDamage, HeaderChecks) {
  std::string good = good_header_bytes();
  // Passing the full size as the file size makes the untouched header parse, so each case below
  // fails only because of its own change.
  ASSERT_TRUE(parse_dbf_header(good, good.size()).is_ok());
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message_part;
  };
  // Each case damages one part of a copy of the good bytes, which must then be refused with a
  // message containing message_part. In "descriptor cut", the terminator at 96 becomes a third
  // descriptor, but header length 113 leaves it only 17 of its 32 bytes. Setting the count to 0
  // keeps that file within its size. In "header length", the length becomes 0x7FFF, far past the
  // 118-byte file.
  std::vector<Case> cases = {
      {"truncated", [](std::string& b) { b.resize(20); }, "truncated"},
      {"count beyond file", [](std::string& b) { b[4] = 50; }, "beyond the end"},
      {"bad version", [](std::string& b) { b[0] = 0x42; }, "not a DBF"},
      {"bad field type", [](std::string& b) { b[32 + 11] = 'X'; }, "not supported"},
      {"date width", [](std::string& b) { b[32 + 11] = 'D'; }, "date width"},
      {"descriptor cut", [](std::string& b) { b[32 + 64] = 'Q'; b[8] = 113; b[4] = 0; },
       "descriptor"},
      {"record length", [](std::string& b) { b[10] = 9; }, "record length"},
      {"name", [](std::string& b) { b[32] = '\x01'; }, "name"},
      {"header length", [](std::string& b) { b[8] = static_cast<char>(0xFF); b[9] = 0x7F; },
       "truncated"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so no damage carries over into the next case.
    std::string b = good;
    c.damage(b);
    auto h = parse_dbf_header(b, b.size());
    ASSERT_FALSE(h.is_ok()) << c.what;
    EXPECT_NE(h.status().message().find(c.message_part), std::string::npos)
        << c.what << ": " << h.status().message();
  }
}

TEST(DbfDamage, OpenRefusesAndWritesNothing) {
  ScratchDir dir;
  std::string good = good_header_bytes();
  // The files are cut at 40 bytes, claim 9 records where the data holds 2, give field A a width of
  // 0, or are empty.
  std::vector<std::pair<std::string, std::string>> files = {
      {"SHORT.DBF", good.substr(0, 40)},
      {"COUNT.DBF", [&] { std::string b = good; b[4] = 9; return b; }()},
      {"FIELD.DBF", [&] { std::string b = good; b[32 + 16] = 0; return b; }()},
      {"EMPTY.DBF", ""},
  };
  for (const auto& [name, bytes] : files) {
    testing::write_file(dir.file(name), bytes);
    auto wa = WorkArea::open(dir.file(name), OpenOptions{});
    ASSERT_FALSE(wa.is_ok()) << name;
    EXPECT_EQ(wa.status().code(), core::Status::Code::kCorruption) << name;
    EXPECT_NE(wa.status().message().find(name), std::string::npos) << wa.status().message();
    // A refused open must leave the file byte for byte as it was written.
    EXPECT_EQ(testing::read_file(dir.file(name)), bytes) << name;
  }
  // A file that does not exist is kNotFound, not kCorruption; this open uses the default options.
  auto missing = WorkArea::open(dir.file("NONE.DBF"));
  EXPECT_EQ(missing.status().code(), core::Status::Code::kNotFound);
}

// Record `recno`'s NOTA field (the last one, 10 wide) as it is in the file.
size_t nota_at(const std::string& bytes, uint32_t recno) {
  // Bytes 8 and 10 hold the header length and the record length as little-endian 16-bit values.
  size_t header = core::get_le16(bytes.data() + 8);
  size_t record = core::get_le16(bytes.data() + 10);
  // NOTA is the last 10 bytes of each record. With the sample structure a record is 1 + 20 + 12 +
  // 8 + 1 + 256 + 10 = 308 bytes, so record 2's NOTA begins at header + 308 + 298.
  return header + (recno - 1) * record + record - 10;
}

TEST(DbfWrite, ChangedMemoGoesToNewBlocksTheRecordPointsTo) {
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  ASSERT_TRUE(create_table(path, sample_structure()).is_ok());
  fill_sample(path);
  std::string before = testing::read_file(path);
  // memo_block reads the block number that the record's NOTA field holds; a nonzero value means
  // the fill wrote a memo.
  uint32_t old_block = memo_block(before.substr(nota_at(before, 1), 10));
  ASSERT_NE(old_block, 0u);
  {
    auto wa = WorkArea::open(path, exclusive_options());
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->go_to(1).is_ok());
    ASSERT_TRUE(wa.value()->set("NOTA", Value("x")).is_ok());  // would fit the old block
    ASSERT_TRUE(wa.value()->close().is_ok());
  }
  std::string after = testing::read_file(path);
  uint32_t new_block = memo_block(after.substr(nota_at(after, 1), 10));
  // Even a text that would fit the old block goes to a higher, new block.
  EXPECT_GT(new_block, old_block);
  // Until the record was written it pointed at a text that was still whole.
  auto memo = MemoFile::open(dir.file("PROBA.FPT"), MemoFile::Kind::kFpt, true);
  ASSERT_TRUE(memo.is_ok());
  // The old block still holds the full old text, so a record still pointing at it would read a
  // whole memo.
  EXPECT_EQ(memo.value()->read(old_block).value(), cp852("memo ąę"));
  EXPECT_EQ(memo.value()->read(new_block).value(), "x");
}

TEST(DbfDamage, MemoPointerOutsideTheMemoFileIsCorruption) {
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  ASSERT_TRUE(create_table(path, sample_structure()).is_ok());
  fill_sample(path);
  const std::string good = testing::read_file(path);
  // The pointers are negative, small, hexadecimal, split by a space, or the largest 32-bit value.
  // Each one is patched into record 1's NOTA.
  for (const char* field : {"        -8", "         3", "      0x12", "      12 4", "4294967295"}) {
    SCOPED_TRACE(field);
    std::string bad = good;
    bad.replace(nota_at(bad, 1), 10, std::string(field).substr(0, 10));
    testing::write_file(path, bad);
    auto wa = WorkArea::open(path, read_only_options());
    // The open still succeeds: a bad pointer is found only when the memo is read.
    ASSERT_TRUE(wa.is_ok());
    ASSERT_TRUE(wa.value()->go_to(1).is_ok());
    auto memo = wa.value()->get("NOTA");
    ASSERT_FALSE(memo.is_ok());
    EXPECT_EQ(memo.status().code(), core::Status::Code::kCorruption);
  }
}

TEST(DbfDamage, CutMemoFileIsReported) {
  ScratchDir dir;
  std::string path = dir.file("PROBA.DBF");
  ASSERT_TRUE(create_table(path, sample_structure()).is_ok());
  fill_sample(path);
  std::filesystem::resize_file(dir.file("PROBA.FPT"), 512);  // the header only
  auto wa = WorkArea::open(path, read_only_options());
  ASSERT_TRUE(wa.is_ok());
  ASSERT_TRUE(wa.value()->go_top().is_ok());
  auto memo = wa.value()->get("NOTA");
  ASSERT_FALSE(memo.is_ok());
  EXPECT_EQ(memo.status().code(), core::Status::Code::kCorruption);
  // The error names the field, and the record's other fields still read. In CP852, Żółw is 4
  // bytes, so it is padded to 20 with 16 spaces.
  EXPECT_NE(memo.status().message().find("NOTA"), std::string::npos) << memo.status().message();
  EXPECT_EQ(wa.value()->get_char("NAZWA"), cp852("Żółw") + std::string(16, ' '));
}

TEST(DbfCreate, RefusesBadStructures) {
  ScratchDir dir;
  // The structures are empty, a zero-width character field, a numeric field 21 wide, an unknown
  // type, a 12-character name, or two names equal apart from case.
  std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"A", 'C', 0, 0}},
      {{"A", 'N', 21, 0}},
      {{"A", 'X', 5, 0}},
      {{"TOOLONGNAME1", 'C', 5, 0}},
      {{"A", 'C', 5, 0}, {"a", 'N', 5, 0}},
  };
  for (const auto& fields : bad) {
    EXPECT_EQ(create_table(dir.file("BAD.DBF"), fields).code(), core::Status::Code::kInvalid);
    // A refused structure must leave no file behind, since each case reuses the same path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("BAD.DBF")));
  }
  // A lowercase name and type are accepted, and the missing .DBF extension is added.
  ASSERT_TRUE(create_table(dir.file("ONE"), {{"a", 'c', 3, 0}}).is_ok());
  EXPECT_TRUE(std::filesystem::exists(dir.file("ONE.DBF")));
  CreateOptions keep;
  keep.overwrite = false;
  // With overwrite off, creating the table under the lowercase "one.dbf" is expected to find the
  // existing ONE.DBF and fail with kExists.
  EXPECT_EQ(create_table(dir.file("one.dbf"), {{"A", 'C', 3, 0}}, keep).code(),
            core::Status::Code::kExists);
}

}  // namespace
}  // namespace xbase
