/*
 * Tests for xbase expressions: text is compiled once against a RecordContext, which resolves
 * names, aliases and types, and the compiled form is then evaluated against a record. FakeRecord
 * implements that context with plain maps, and Fixture links two of them so that aliases can reach
 * a second work area. eval_text does both steps. It checks that each step succeeds and that the
 * value's type matches the type declared at compile time. The tests cover results, code pages,
 * re-evaluation after fields change, compile-time rejections, deep nesting, evaluation-time
 * failures and random token sequences.
 */
#include "xbase/expr/expr.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "core/ascii.h"
#include "core/date.h"
#include "core/decimal.h"

namespace xbase {

// Readable values in failure messages.
void PrintTo(const Value& v, std::ostream* os) {
  // gtest finds this PrintTo by argument-dependent lookup in namespace xbase, so failed
  // comparisons of Value print these readable forms instead of raw bytes.
  switch (v.type()) {
    case ValueType::kNil: *os << "NIL"; break;
    case ValueType::kChar: *os << '"' << v.as_char() << '"'; break;
    case ValueType::kNumeric: *os << v.as_numeric().to_string(); break;
    case ValueType::kDate: *os << "date " << v.as_date().dtos(); break;
    case ValueType::kLogical: *os << (v.as_logical() ? ".T." : ".F."); break;
  }
}

namespace {

using core::CodePage;
using core::Date;
using core::Decimal;

using core::ascii_upper;

// A record of made-up fields; answers to its own aliases and knows others.
class FakeRecord : public RecordContext {
 public:
  // Keys must be upper case: field() upper-cases the requested name before looking it up, so a
  // lower-case key would never match.
  std::map<std::string, Value> fields;
  // Width and decimals per field; STR and STRZERO read them for their default width (LP {5,0}
  // gives STR(LP) = "    7").
  std::map<std::string, FieldSize> sizes;
  // Upper-case aliases that resolve to this record itself.
  std::set<std::string> own_aliases;
  // Non-owning pointers keyed by upper-case alias; each pointee must outlive this record.
  std::map<std::string, const FakeRecord*> others;
  uint32_t rec = 1;
  bool del = false;
  CodePage cp = CodePage::kWin1250;

  // Resolves the work area first, then the upper-cased name; an unknown alias and an unknown field
  // both give nullopt.
  std::optional<Value> field(std::string_view alias, std::string_view name) const override {
    const FakeRecord* area = find_area(alias);
    if (area == nullptr) return std::nullopt;
    auto it = area->fields.find(ascii_upper(name));
    if (it == area->fields.end()) return std::nullopt;
    return it->second;
  }
  // Only fields listed in sizes have a width; any other field, even one that has a value, gives
  // nullopt here.
  std::optional<FieldSize> field_size(std::string_view alias,
                                      std::string_view name) const override {
    const FakeRecord* area = find_area(alias);
    if (area == nullptr) return std::nullopt;
    auto it = area->sizes.find(ascii_upper(name));
    if (it == area->sizes.end()) return std::nullopt;
    return it->second;
  }
  // Used for forms such as ryczal_s->(RECNO()), whose inner expression runs against the returned
  // record (giving 9 rather than 123).
  const RecordContext* alias_context(std::string_view alias) const override {
    return find_area(alias);
  }
  uint32_t recno() const override { return rec; }
  bool deleted() const override { return del; }
  CodePage code_page() const override { return cp; }

 private:
  // An empty alias or one of the record's own aliases means this record; otherwise only the direct
  // others map is searched, with no further hop through the other record's own links.
  const FakeRecord* find_area(std::string_view alias) const {
    std::string a = ascii_upper(alias);
    if (a.empty() || own_aliases.count(a)) return this;
    auto it = others.find(a);
    return it == others.end() ? nullptr : it->second;
  }
};

// Dereferences the parse result unchecked, so it is only given literals that parse.
Decimal num(const char* text) { return *Decimal::parse(text); }

// One register entry, and a period record in another work area.
struct Fixture {
  // Reachable from entry only through the alias RYCZAL_S; its rec of 9 tells its RECNO() apart
  // from entry's 123.
  FakeRecord period;
  FakeRecord entry;
  Fixture() {
    period.own_aliases = {"RYCZAL_S"};
    period.rec = 9;
    period.fields = {{"PRZEDS", Value("FIRMA     ")},
                     {"ZAKLAD", Value("1")},
                     {"ROK", Value(num("2024"))},
                     {"MIESIAC", Value(num("3"))},
                     {"STATUS", Value(num("2"))}};
    // PRZEDS and ZAKLAD have no size, so only the numeric fields here feed STR defaults.
    period.sizes = {{"ROK", {4, 0}}, {"MIESIAC", {2, 0}}, {"STATUS", {1, 0}}};

    entry.own_aliases = {"ZAZIDOV", "RYCZALT"};
    entry.others = {{"RYCZAL_S", &period}};
    entry.rec = 123;
    entry.fields = {{"PRZEDS", Value("FIRMA     ")},
                    {"ZAKLAD", Value("1")},
                    {"LP", Value(num("7"))},
                    {"DATA_PRZCH", Value(Date::from_ymd(2024, 3, 15))},
                    {"DATA_WPISU", Value(Date::from_ymd(2024, 3, 16))},
                    {"DATA", Value(Date::from_ymd(2024, 1, 5))},
                    {"PUSTA", Value(Date())},
                    {"NR", Value(num("42"))},
                    {"NR_DOW_SPR", Value("FV 1/2024   ")},
                    {"STATUS_POZ", Value("r")},
                    {"PRZYCH_1", Value(num("100.50"))},
                    {"PRZYCH_2", Value(num("20.25"))},
                    {"ZUS_WLAS", Value(true)},
                    {"K1", Value(num("1"))},
                    // "zażółć gęślą jaźń" in Windows-1250
                    {"NAZWA", Value("za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1")}};
    // PRZYCH_1 {12,2} makes STR(PRZYCH_1) twelve characters with two decimals: "      100.50".
    entry.sizes = {{"LP", {5, 0}}, {"NR", {6, 0}}, {"PRZYCH_1", {12, 2}},
                   {"PRZYCH_2", {12, 2}}, {"K1", {10, 0}}};
  }
};

// On a failed step the failure is reported with the text and status, and a NIL Value is returned
// so the caller's checks fail rather than touching a missing result.
Value eval_text(const char* text, const RecordContext& rec) {
  auto e = Expression::compile(text, rec);
  EXPECT_TRUE(e.is_ok()) << text << ": " << e.status().to_string();
  if (!e) return Value();
  auto v = e->eval(rec);
  EXPECT_TRUE(v.is_ok()) << text << ": " << v.status().to_string();
  if (!v) return Value();
  // Guards the rule that evaluation yields exactly the type fixed at compile time.
  EXPECT_EQ(v->type(), e->type()) << text;
  return *v;
}

// want is built implicitly from a text, bool, Decimal or Date through Value's constructors.
struct Case {
  const char* text;
  Value want;
};

TEST(Expression, EvaluatesCases) {
  Fixture f;
  // Worked defaults: STR(7 / 2) has no field width, so it uses width 10 with no decimals, and 3.5
  // rounds to "         4". STR(PRZYCH_1, 5) rounds 100.50 to "  101". STR(123456, 3) cannot fit,
  // so it gives "***". With = and SET EXACT OFF only the right operand's length is compared, so
  // 'ABC' = 'AB' and 'ABC' = '' are true while 'AB' = 'ABC' is false. The cases with 1 / 0 show
  // that .AND., .OR. and IIF skip the branch they do not need.
  const Case cases[] = {
      // Keys of the tables.
      {"PRZEDS+ZAKLAD+STR(YEAR(DATA_PRZCH),4)+STRZERO(MONTH(DATA_PRZCH),2)+STR(LP,5)",
       Value("FIRMA     1202403    7")},
      {"PRZEDS+ZAKLAD+STR(YEAR(DATA_PRZCH),4)+STRZERO(MONTH(DATA_PRZCH),2)", "FIRMA     1202403"},
      {"DTOS(DATA)+STR(NR,6)", "20240105    42"},
      {"str( RECNO (), 7 )", "    123"},
      {"zazidov->przeds + ryczalt->zaklad + dtos ( ryczalt->data_przch ) + iif ( "
       "ryczalt->status_poz == \"r\", chr (31), ryczalt->status_poz ) + ryczalt->nr_dow_spr + "
       "str( ryczalt->(recno()),10,0)",
       Value(std::string("FIRMA     120240315\x1F") + "FV 1/2024          123")},
      {"ryczal_s->PRZEDS+ryczal_s->ZAKLAD+STR(ryczal_s->ROK,4)+STRZERO(ryczal_s->MIESIAC,2)",
       "FIRMA     1202403"},
      {"STR(ryczal_s->(RECNO()),3) + STR(RECNO(),4)", "  9 123"},
      {"iif (ryczalt->status_poz == 'z' .or. ryczalt->status_poz == 's' , 0, ryczalt->przych_1)",
       Value(num("100.50"))},
      // STR and STRZERO defaults: a field's own width, else 10.
      {"STR(LP)", "    7"},
      {"STR(PRZYCH_1)", "      100.50"},
      {"STR(YEAR(DATA))", "      2024"},
      {"STR(LP+1)", "         8"},
      {"STR(7 / 2)", "         4"},
      {"STR(PRZYCH_1, 8, 1)", "   100.5"},
      {"STR(PRZYCH_1, 5)", "  101"},
      {"STRZERO(LP, 4)", "0007"},
      {"STR(123456, 3)", "***"},
      {"STRZERO(MONTH(DATA))", "0000000001"},
      // Names are case-insensitive; FIELD-> is the own table.
      {"przeds + Zaklad", "FIRMA     1"},
      {"field->lp", Value(num("7"))},
      {"UpPeR(nazwa)", "ZA\xAF\xD3\xA3\xC6 G\xCA\x8CL\xA5 JA\x8F\xD1"},
      // Texts.
      {"'ab' + \"cd\"", "abcd"},
      {"'ab  ' - 'cd'", "abcd  "},
      {"SUBSTR('ABCDEF', 2, 3)", "BCD"},
      {"SUBSTR('ABCDEF', 4)", "DEF"},
      {"SUBSTR('ABC', 7)", ""},
      {"LEFT('ABC', 2) + RIGHT('ABC', 2)", "ABBC"},
      {"TRIM('  a  ') + '|' + RTRIM(' b ') + '|' + LTRIM('  c ') + '|' + ALLTRIM('  d  ')",
       "  a| b|c |d"},
      {"CHR(65) + LOWER('AbC')", "Aabc"},
      // Numbers.
      {"1 + 2 * 3", Value(num("7"))},
      {"(1 + 2) * 3", Value(num("9"))},
      {"10 - 2 - 3", Value(num("5"))},
      {"7 / 2", Value(num("3.5"))},
      {"-LP + 10", Value(num("3"))},
      {"PRZYCH_1 + PRZYCH_2", Value(num("120.75"))},
      {"PRZYCH_1 * 2", Value(num("201"))},
      {"YEAR(DATA) * 100 + MONTH(DATA)", Value(num("202401"))},
      {"DAY(DATA_PRZCH)", Value(num("15"))},
      {"YEAR(PUSTA)", Value(num("0"))},
      // Dates.
      {"DATA + 30", Value(Date::from_ymd(2024, 2, 4))},
      {"30 + DATA", Value(Date::from_ymd(2024, 2, 4))},
      {"DTOS(DATA - 5)", "20231231"},
      {"DATA_PRZCH - DATA", Value(num("70"))},
      {"DTOS(PUSTA)", "        "},
      {"STOD('20240229')", Value(Date::from_ymd(2024, 2, 29))},
      // Text comparison with SET EXACT OFF.
      {"'ABC' = 'AB'", true},
      {"'AB' = 'ABC'", false},
      {"'ABC' = ''", true},
      {"'AB' == 'AB '", false},
      {"'AB' == 'AB'", true},
      {"'ABC' == 'AB'", false},
      {"'ABC' != 'AB'", false},
      {"'ABC' <> 'ABD'", true},
      {"'ABC' # 'X'", true},
      {"'A' < 'B'", true},
      {"'AB' < 'ABC'", true},
      {"'ABC' > 'AB'", false},
      {"'ABC' >= 'AB'", true},
      {"'RM' $ PRZEDS", true},
      {"'XY' $ PRZEDS", false},
      // Other comparisons.
      {"LP = 7", true},
      {"LP == 7.00", true},
      {"LP <= 6", false},
      {"PRZYCH_1 > PRZYCH_2", true},
      {"DATA < DATA_PRZCH", true},
      {"DATA_PRZCH >= DATA_WPISU", false},
      {".T. = .T.", true},
      {".F. < .T.", true},
      // Logic and precedence.
      {".T. .AND. .F.", false},
      {".t. .or. .f.", true},
      {".NOT. .F.", true},
      {"!.T.", false},
      {"! DELETED()", true},
      {"!ZUS_WLAS", false},
      {".NOT. LP = 7", false},
      {"LP = 7 .AND. ZAKLAD = '1'", true},
      {"LP = 1 .OR. LP = 7 .AND. ZAKLAD = '2'", false},
      {"(LP = 1 .OR. LP = 7) .AND. ZAKLAD = '1'", true},
      {".F. .AND. 1 / 0 = 1", false},
      {".T. .OR. 1 / 0 = 1", true},
      {"IIF(LP > 5, 'big', 'small')", "big"},
      {"IIF(LP > 5, 1, 1 / 0)", Value(num("1"))},
      {"EMPTY(PUSTA) .AND. !EMPTY(ZAKLAD) .AND. EMPTY('   ') .AND. EMPTY(0)", true},
  };
  // A failing case is named through SCOPED_TRACE.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value got = eval_text(c.text, f.entry);
    // ASSERT returns from the whole test, so a type mismatch stops the cases that follow it.
    ASSERT_EQ(got.type(), c.want.type());
    // Numerics are compared as Decimals, and a failure prints Decimal's own text; other types use
    // Value equality and PrintTo.
    if (got.type() == ValueType::kNumeric) {
      EXPECT_EQ(got.as_numeric(), c.want.as_numeric()) << got.as_numeric().to_string();
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

// The same byte is upper-cased differently depending on the code page the record reports.
TEST(Expression, UpperFollowsTheCodePage) {
  Fixture f;
  f.entry.fields["NAZWA"] = Value("\xA5");  // CP852 small a-ogonek; Win-1250 capital
  f.entry.cp = CodePage::kCp852;
  EXPECT_EQ(eval_text("UPPER(NAZWA)", f.entry), Value("\xA4"));
  f.entry.cp = CodePage::kWin1250;
  EXPECT_EQ(eval_text("UPPER(NAZWA)", f.entry), Value("\xA5"));
}

// A compiled expression keeps its source text and type, and reads fields, RECNO and DELETED afresh
// at each eval.
TEST(Expression, CompiledOnceEvaluatedPerRecord) {
  Fixture f;
  auto key = Expression::compile("DTOS(DATA)+STR(NR,6)", f.entry);
  ASSERT_TRUE(key.is_ok());
  EXPECT_EQ(key->type(), ValueType::kChar);
  EXPECT_EQ(key->text(), "DTOS(DATA)+STR(NR,6)");
  auto cond = Expression::compile("!DELETED() .AND. LP > 5", f.entry);
  ASSERT_TRUE(cond.is_ok());
  EXPECT_EQ(cond->type(), ValueType::kLogical);

  EXPECT_EQ(*key->eval(f.entry), Value("20240105    42"));
  EXPECT_EQ(*cond->eval(f.entry), Value(true));
  // The changes are made after compiling, so the second results can only come from re-reading the
  // record.
  f.entry.fields["DATA"] = Value(Date::from_ymd(2025, 12, 31));
  f.entry.fields["NR"] = Value(num("123456"));
  f.entry.del = true;
  // 123456 fills STR(NR,6) exactly, so no padding appears between the date and the number.
  EXPECT_EQ(*key->eval(f.entry), Value("20251231123456"));
  EXPECT_EQ(*cond->eval(f.entry), Value(false));
}

// Each rejection must be kInvalid, and only a substring of the message is matched, so the wording
// around it may change.
TEST(Expression, RejectsBadTextWithAClearMessage) {
  Fixture f;
  const std::pair<const char*, const char*> cases[] = {
      {"FOO(1)", "unknown function FOO"},
      {"SYSTEM('rm -rf /')", "unknown function SYSTEM"},
      {"NOFIELD + 1", "unknown field NOFIELD"},
      {"ryczal_s->LP", "unknown field RYCZAL_S->LP"},
      {"nowhere->LP", "unknown field NOWHERE->LP"},
      {"nowhere->(RECNO())", "unknown alias NOWHERE"},
      {"M->X", "memory variables"},
      {"(LP + 1", "unbalanced '('"},
      {"STR(LP, 5", "unbalanced '('"},
      {"LP + 1)", "unbalanced ')'"},
      {"()", "unbalanced ')'"},
      {"STR('a')", "argument 1 of STR() must be numeric, not character"},
      {"UPPER(LP)", "argument 1 of UPPER() must be character"},
      {"DTOS('20240101')", "must be date"},
      {"LP + 'a'", "cannot add character to numeric"},
      {"'a' - DATA", "cannot subtract date from character"},
      {"'a' * 2", "* needs numeric operands"},
      {"LP = '7'", "cannot compare numeric with character"},
      {"LP $ 'x'", "$ needs character operands"},
      {"IIF(LP, 1, 2)", "must be logical"},
      {"IIF(.T., 1, 'a')", "one type"},
      {"LP .AND. .T.", ".AND. needs logical operands"},
      {".NOT. LP", "negation needs a logical operand"},
      {"-'a'", "unary sign needs a numeric operand"},
      {"STR()", "takes 1 to 3 argument(s), not 0"},
      {"RECNO(1)", "takes 0 argument(s), not 1"},
      {"STR(1,)", "missing value"},
      {"LP +", "expression ends"},
      {"", "empty expression"},
      {"   ", "empty expression"},
      {"'abc", "unterminated text literal"},
      {".X.", "unknown operator .X."},
      {"LP @ 1", "unexpected character '@'"},
      {"1 2", "unexpected text after the expression"},
      {"ZAKLAD->", "a field name is expected"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    auto e = Expression::compile(text, f.entry);
    ASSERT_FALSE(e.is_ok());
    EXPECT_EQ(e.status().code(), core::Status::Code::kInvalid);
    EXPECT_NE(e.status().message().find(want), std::string::npos) << e.status().message();
  }
}

// 100000 repetitions of an opening token must give an error, not a stack overflow.
TEST(Expression, DeepNestingIsRefusedNotACrash) {
  Fixture f;
  // Each token drives a different recursive path: grouping, unary sign, negation and a function
  // call.
  for (const char* open : {"(", "-", "!", "UPPER("}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += open;
    auto e = Expression::compile(text, f.entry);
    EXPECT_FALSE(e.is_ok()) << open;
  }
}

// These compile because their types agree; the failures come only from values. LP is 7, so LP - 7
// is zero, and the widths and decimals given to STR and STRZERO are out of range.
TEST(Expression, FailuresOfValuesAreErrorsAtEvaluation) {
  Fixture f;
  for (const char* text : {"LP / (LP - 7)", "STR(LP, 0)", "STR(LP, 5, -1)", "STRZERO(LP, 99999)"}) {
    SCOPED_TRACE(text);
    auto e = Expression::compile(text, f.entry);
    ASSERT_TRUE(e.is_ok()) << e.status().to_string();
    EXPECT_FALSE(e->eval(f.entry).is_ok());
  }
  // A record that lost a field (another table behind the same context).
  auto e = Expression::compile("NR + 1", f.entry);
  ASSERT_TRUE(e.is_ok());
  FakeRecord other;
  EXPECT_EQ(e->eval(other).status().code(), core::Status::Code::kNotFound);
}

// Random token soup: whatever compiles evaluates to its declared type or an
// error; nothing crashes.
TEST(Expression, RandomTextNeverCrashes) {
  Fixture f;
  const char* pieces[] = {"LP", "NAZWA", "DATA", "ZUS_WLAS", "ryczal_s->", "(", ")", ",",
                          "+", "-", "*", "/", "=", "==", "<>", "<", ">=", "$", "!",
                          ".AND.", ".OR.", ".NOT.", ".T.", "'ab'", "0", "7", "2.5", "STR(",
                          "SUBSTR(", "IIF(", "UPPER(", "DTOS(", "RECNO()", "CHR(", "YEAR("};
  // A fixed seed makes any failing text reproducible.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  // Between 1 and 12 pieces, joined with spaces.
  std::uniform_int_distribution<int> len(1, 12);
  int compiled = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = len(rng); n > 0; --n) text += std::string(pieces[pick(rng)]) + " ";
    auto e = Expression::compile(text, f.entry);
    // Compiling may reject a text, but only as kInvalid.
    if (!e) {
      EXPECT_EQ(e.status().code(), core::Status::Code::kInvalid) << text;
      continue;
    }
    ++compiled;
    auto v = e->eval(f.entry);
    // An evaluation may still fail, for example on division by zero; only successful results must
    // match the declared type.
    if (v) {
      EXPECT_EQ(v->type(), e->type()) << text;
    }
  }
  // Keeps the loop from passing trivially if every text were rejected.
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace xbase
