// Keys computed from record bytes give the evaluator's bytes, odd field
// texts included (blank, malformed and impossible dates, numbers that do
// not fit their STR() width, negative and unreadable numbers, Polish
// letters under UPPER()).
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "dbf_test_util.h"
#include "xbase/area/key_plan.h"
#include "xbase/area/work_area.h"
#include "xbase/table/dbf_file.h"

namespace xbase {
namespace {

using testing::ScratchDir;

// Turns the evaluator's value into the bytes a tag of the given type stores: a character value is
// encoded to the tag's key length, a date by its Julian day number as a number key, a numeric by
// its double, and a logical by its own encoding.
std::string encode_value(const TagInfo& info, const Value& v) {
  switch (info.type) {
    case KeyType::kChar: return keys::encode_char(v.as_char(), info.key_length);
    case KeyType::kDate: return keys::encode_number(static_cast<double>(v.as_date().julian()));
    case KeyType::kNumeric: return keys::encode_number(v.as_numeric().to_double());
    case KeyType::kLogical: return keys::encode_logical(v.as_logical());
  }
  return "";
}

// Raw record bytes are written straight into the table, so fields hold texts the area's setters
// would not produce. For each planned key, the plan's encoding of a record's bytes must equal the
// encoding of what the evaluator returns for that record.
TEST(KeyPlan, GivesTheEvaluatorsBytes) {
  ScratchDir dir;
  const std::string path = dir.file("T.DBF");
  std::vector<FieldDef> fields = {
      {"NAME", 'C', 8, 0}, {"NR", 'N', 5, 0}, {"AMT", 'N', 9, 2}, {"D", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  ASSERT_TRUE(create_table(path, fields).is_ok());
  // Raw records: flag, NAME (8), NR (5), AMT (9), D (8), OK (1).
  auto rec = [](const std::string& flag, const std::string& name, const std::string& nr,
                const std::string& amt, const std::string& d, const std::string& ok) {
    // Only NAME is padded, with spaces up to 8 bytes. The other fields must be passed at full
    // width, because each record's size is checked against the header's record length: 1+8+5+9+8+1
    // = 32 bytes.
    return flag + name + std::string(8 - name.size(), ' ') + nr + amt + d + ok;
  };
  // Record 2 carries the deletion flag and a name converted to code page 852, the same code page
  // the plan is given, so UPPER() must handle Polish letters in those bytes.
  const std::vector<std::string> raw = {
      rec(" ", "Kowalski", "   42", "  1234.50", "20250314", "T"),
      rec("*", core::from_utf8("żółw ąę", core::CodePage::kCp852), "   -7", "    -0.05", "20240229", "F"),
      rec(" ", "", "     ", "         ", "        ", "?"),
      rec(" ", "abc", "99999", "999999.99", "20250231", "T"),
      rec(" ", "x", "12345", "6        ", "2025 3 1", "T"),
      rec(" ", "yy", "ab   ", "12.3.4   ", "abcdefgh", "T"),
      rec(" ", "zz", "-9999", "-99999.99", "00010101", "F"),
      rec(" ", "big", "   -0", "  -999.99", "99991231", "F"),
      rec(" ", "lead", "00042", "      -.5", "20250314", "F"),
      rec(" ", "sp", " 4 2 ", "        7", "20250314", "F"),
      rec(" ", "neg", "-   1", "  -1     ", "19991231", "F"),
      rec(" ", "plus", "   +3", " 1e3     ", "20001301", "F"),
      rec(" ", "leap", "    1", "        1", "19000229", "F"),
      rec(" ", "leap2", "    2", "        2", "20000229", "F"),
      rec(" ", "old", "    3", "        3", "15821015", "F"),
      rec(" ", "old2", "    4", "        4", "15830101", "F"),
      rec(" ", "zero", "    5", "        5", "20250300", "F"),
  };
  {
    // Records are appended through the table file directly, bypassing the work area, and flushed
    // before the area opens.
    auto dbf = DbfFile::open(path, true, false);
    ASSERT_TRUE(dbf.is_ok());
    for (const std::string& r : raw) {
      ASSERT_EQ(r.size(), dbf.value()->header().record_length);
      ASSERT_TRUE(dbf.value()->append(r).is_ok());
    }
    ASSERT_TRUE(dbf.value()->flush().is_ok());
  }
  OpenOptions ro;
  ro.read_only = true;
  // The area only moves and evaluates, so a read-only open is enough. The second table handle
  // supplies the header the plan is built from and the raw bytes it encodes.
  auto wa = WorkArea::open(path, ro);
  ASSERT_TRUE(wa.is_ok()) << wa.status().to_string();
  WorkArea& t = *wa.value();
  auto dbf = DbfFile::open(path, false, true);
  ASSERT_TRUE(dbf.is_ok());
  const DbfHeader& header = dbf.value()->header();

  struct Case {
    const char* key;
    bool planned;
  };
  // The planned flag says whether a plan must be produced. The last three (SUBSTR, arithmetic
  // inside STR, a logical field) must get none, which leaves them to the evaluator.
  const Case cases[] = {
      {"NAME", true},
      {"UPPER(NAME)+'|'+STR(NR,5)", true},
      {"NAME+STR(YEAR(D),4)+STRZERO(MONTH(D),2)+STR(NR,5)", true},
      {"DTOS(D)+STR(NR)", true},
      {"STR(NR,3)+STRZERO(NR,3)+STRZERO(AMT,12,3)+STR(AMT)+STR(AMT,6,1)", true},
      {"STR(NR,2)+STRZERO(NR,2)+STRZERO(NR)+STR(NR,7)+STRZERO(NR,6)+STR(NR,5,1)", true},
      {"STR(DAY(D),2)+STRZERO(YEAR(D))+STR(MONTH(D),1)+STRZERO(DAY(D),1)+STR(YEAR(D),3,1)", true},
      {"FIELD->NAME+\"x\"", true},
      {"D", true},
      {"AMT", true},
      {"NR", true},
      {"SUBSTR(NAME,2,3)", false},
      {"STR(NR+1,5)", false},
      {"OK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto e = Expression::compile(c.key, t);
    ASSERT_TRUE(e.is_ok()) << e.status().to_string();
    ASSERT_TRUE(t.go_to(1).is_ok());
    auto first = e.value().eval(t);
    ASSERT_TRUE(first.is_ok());
    TagInfo info;
    // The tag's type and length come from record 1's value. For a character key the length is that
    // value's length, so NAME gives 8; the other types take the fixed lengths set here.
    switch (first->type()) {
      case ValueType::kChar:
        info.type = KeyType::kChar;
        info.key_length = static_cast<int>(first->as_char().size());
        break;
      case ValueType::kDate: info.type = KeyType::kDate; info.key_length = 8; break;
      case ValueType::kNumeric: info.type = KeyType::kNumeric; info.key_length = 8; break;
      default: info.type = KeyType::kLogical; info.key_length = 1; break;
    }
    auto plan = KeyPlan::make(e.value(), header, info, core::CodePage::kCp852);
    ASSERT_EQ(plan.has_value(), c.planned);
    if (!plan) continue;
    std::string record, got;
    // Every raw record is checked, the deleted one included, and the buffers are reused across
    // records.
    for (uint32_t r = 1; r <= raw.size(); ++r) {
      SCOPED_TRACE(r);
      ASSERT_TRUE(t.go_to(r).is_ok());
      auto want = e.value().eval(t);
      ASSERT_TRUE(want.is_ok());
      ASSERT_TRUE(dbf.value()->read_record(r, record).is_ok());
      plan->encode(record, got);
      EXPECT_EQ(got, encode_value(info, want.value()));
    }
  }
}

}  // namespace
}  // namespace xbase
