/*
 * Tests the generator's text helpers. ConvertCodePage is checked between three numbered byte
 * standards over a table of eighteen Polish letters, and that table is itself checked against the
 * core code pages. Further tests cover XmlText, Win1250, SplitText, trimming and replacing, amount
 * and date formats, NIP cleaning, file-mask matching and path-part cleaning. Standards are
 * numbered 1 to 3 and pick bytes[standard - 1]; 4 or 0 leaves text as given. Each test names its
 * failing case through SCOPED_TRACE or streamed input.
 */
#include "generator/tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "generator/jpk_tools.h"

namespace generator {
namespace {

// The 18 letters as Unicode and their bytes in Windows-1250, Mazovia, CP852.
struct LetterRow {
  char32_t letter;
  unsigned char bytes[3];  // indexed by standard - 1: Mazovia, CP852, Windows-1250
};
const LetterRow kRows[] = {
    {U'ą', {0x86, 0xA5, 0xB9}}, {U'ć', {0x8D, 0x86, 0xE6}}, {U'ę', {0x91, 0xA9, 0xEA}},
    {U'ł', {0x92, 0x88, 0xB3}}, {U'ń', {0xA4, 0xE4, 0xF1}}, {U'ó', {0xA2, 0xA2, 0xF3}},
    {U'ś', {0x9E, 0x98, 0x9C}}, {U'ż', {0xA7, 0xBE, 0xBF}}, {U'ź', {0xA6, 0xAB, 0x9F}},
    {U'Ą', {0x8F, 0xA4, 0xA5}}, {U'Ć', {0x95, 0x8F, 0xC6}}, {U'Ę', {0x90, 0xA8, 0xCA}},
    {U'Ł', {0x9C, 0x9D, 0xA3}}, {U'Ń', {0xA5, 0xE3, 0xD1}}, {U'Ó', {0xA3, 0xE0, 0xD3}},
    {U'Ś', {0x98, 0x97, 0x8C}}, {U'Ż', {0xA1, 0xBD, 0xAF}}, {U'Ź', {0xA0, 0x8D, 0x8F}},
};

// The eighteen letters in kRows order as the bytes of one standard (1 to 3), used both as input
// and as the expected output.
std::string bytes_of(int standard) {
  std::string s;
  for (const LetterRow& r : kRows) s.push_back(char(r.bytes[standard - 1]));
  return s;
}

TEST(ConvertCodePage, EveryPairOfStandardsOverAllEighteenLetters) {
  for (int from = 1; from <= 3; ++from) {
    for (int to = 1; to <= 3; ++to) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      // The loops include from == to, where the text must come back unchanged.
      EXPECT_EQ(ConvertCodePage(bytes_of(from), from, to), bytes_of(to));
      // Letters one at a time, between plain characters.
      for (const LetterRow& r : kRows) {
        // Each letter sits between plain bytes, so the test also proves that those bytes are
        // untouched and that a letter converts wherever it stands.
        const std::string in = std::string("a") + char(r.bytes[from - 1]) + " z";
        const std::string out = std::string("a") + char(r.bytes[to - 1]) + " z";
        EXPECT_EQ(ConvertCodePage(in, from, to), out);
      }
    }
  }
}

// Guards the table itself: each byte must equal what core::from_unicode gives for the letter in
// that standard's code page, so a wrong entry in kRows fails here instead of matching an equally
// wrong ConvertCodePage.
TEST(ConvertCodePage, LetterBytesAgreeWithTheCodePagesOfTheCore) {
  const core::CodePage pages[] = {core::CodePage::kMazovia, core::CodePage::kCp852,
                                  core::CodePage::kWin1250};
  for (int i = 0; i < 18; ++i) {
    for (int standard = 1; standard <= 3; ++standard) {
      auto byte = core::from_unicode(kRows[i].letter, pages[standard - 1]);
      ASSERT_TRUE(byte.has_value());
      EXPECT_EQ(*byte, kRows[i].bytes[standard - 1]) << "letter " << i << " standard " << standard;
    }
  }
}

// All 256 byte values are tried one at a time, and any byte that is not a letter of the source
// standard must pass through unchanged, even when it is a letter byte of the target.
TEST(ConvertCodePage, OtherBytesPassUnchanged) {
  for (int from = 1; from <= 3; ++from) {
    for (int to = 1; to <= 3; ++to) {
      const std::string letters = bytes_of(from);
      for (int b = 0; b < 256; ++b) {
        if (letters.find(char(b)) != std::string::npos) continue;
        const std::string one(1, char(b));
        EXPECT_EQ(ConvertCodePage(one, from, to), one) << b;
      }
    }
  }
}

// Standard 4 on either side, or 0, returns the input untouched; the lines after that check single
// letter pairs directly.
TEST(ConvertCodePage, NoConversionForStandardFourOrUnknown) {
  const std::string cp852 = bytes_of(2);
  EXPECT_EQ(ConvertCodePage(cp852, 2, 4), cp852);
  EXPECT_EQ(ConvertCodePage(cp852, 4, 3), cp852);
  EXPECT_EQ(ConvertCodePage(cp852, 0, 3), cp852);
  EXPECT_EQ(ConvertCodePage("\xA5\x88", 2, 3), "\xB9\xB3");
  EXPECT_EQ(ConvertCodePage("\xA0 ", 1, 3), "\x8F ");
  EXPECT_EQ(ConvertCodePage("\xB9\xA5", 3, 2), "\xA5\xA4");
  // One pass: a byte written from the target table is not looked up again.
  EXPECT_EQ(ConvertCodePage("\xA5\xB9", 2, 3), "\xB9\xB9");
}

// Only standards 1 and 2 are converted to standard 3. Text marked 3 or 4 comes back as given, and
// neither blanks nor an ampersand are changed.
TEST(XmlText, ConvertsOnlyMazoviaAndCp852) {
  EXPECT_EQ(XmlText(bytes_of(1), 1), bytes_of(3));
  EXPECT_EQ(XmlText(bytes_of(2), 2), bytes_of(3));
  EXPECT_EQ(XmlText(bytes_of(2), 3), bytes_of(2));
  EXPECT_EQ(XmlText(bytes_of(1), 4), bytes_of(1));
  EXPECT_EQ(XmlText(" a&b ", 2), " a&b ");
}

TEST(Win1250, SourceTextsBecomeWindows1250) {
  // The literal is split after the second escape so that "d" is not read as another hex digit of
  // that escape.
  EXPECT_EQ(Win1250("Błąd"), "B\xB3\xB9" "d");
  EXPECT_EQ(Win1250("ąćęłńóśżźĄĆĘŁŃÓŚŻŹ"), bytes_of(3));
}

TEST(SplitText, Cases) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a|b", {"a", "b"}},      {"a|", {"a", ""}},          {"|a", {"", "a"}},
      {"a||b", {"a", "", "b"}}, {"", {""}},                 {"abc", {"abc"}},
      {"|", {"", ""}},          {"a|b|", {"a", "b", ""}},
  };
  // Every case here gives one piece more than the separators it holds: empty text gives one empty
  // piece, and a trailing separator gives a final empty piece.
  for (const Case& c : cases) EXPECT_EQ(SplitText("|", c.text), c.pieces) << c.text;
  EXPECT_EQ(SplitText("^", "x^y^z"), (std::vector<std::string>{"x", "y", "z"}));
  // A separator of several characters is matched as a whole.
  EXPECT_EQ(SplitText("ab", "1ab2ab"), (std::vector<std::string>{"1", "2", ""}));
}

TEST(TextFunctions, Cases) {
  // Tabs, control bytes and CR/LF at either end go along with blanks, while inner blanks and high
  // bytes stay.
  EXPECT_EQ(TrimText(" \t\x01 ab c \r\n"), "ab c");
  EXPECT_EQ(TrimText("\xB9 "), "\xB9");
  EXPECT_EQ(TrimText("  uwaga" + std::string(249, ' ')), "uwaga");
  EXPECT_EQ(TrimText(" a \t" + std::string(16, ' ') + "\r"), "a");
  EXPECT_EQ(TrimText(std::string(17, ' ')), "");
  // Matches are taken left to right without overlap, so "aaa" gives "ba"; an empty pattern changes
  // nothing.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("a.xml.xml", ".xml", ""), "a");
  EXPECT_EQ(ReplaceAll("ab", "a", "aa"), "aab");  // a replacement is not scanned again
  // The second argument decides whether a text of blanks counts as empty.
  EXPECT_TRUE(IsEmptyText("  ", true));
  EXPECT_FALSE(IsEmptyText("  ", false));
}

TEST(ValueFormats, Amounts) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"1234.5", "1234.50"}, {"-0.5", "-0.50"}, {"0", "0.00"},
                        {"-12", "-12.00"},     {"0.0000", "0.00"}, {"99999999.9900", "99999999.99"},
                        {"1234567.1234", "1234567.12"},
                        {"-1234567890123456789012.30", "-1234567890123456789012.30"},
                        {"0.05", "0.05"}, {"-0.004", "0.00"}};
  // Both formats give two decimals: 1234567.1234 gives 1234567.12, a value that comes to zero
  // loses its sign (-0.004 gives 0.00), and digits beyond a double's precision are kept.
  for (const Case& c : cases) {
    EXPECT_EQ(XmlAmount(*core::Decimal::parse(c.in)), c.out) << c.in;
    EXPECT_EQ(FormatAmount(*core::Decimal::parse(c.in)), c.out) << c.in;
  }
}

TEST(ValueFormats, DatesAndTimes) {
  EXPECT_EQ(XmlDateTime(LocalTime{2024, 5, 6, 13, 4, 5}), "2024-05-06T13:04:05");
  EXPECT_EQ(XmlDate(core::Date::from_ymd(2024, 5, 6)), "2024-05-06");
  // DtosToDate reads yyyymmdd. Empty or short text gives an empty date, which orders before any
  // real date.
  EXPECT_EQ(DtosToDate("19000101"), core::Date::from_ymd(1900, 1, 1));
  EXPECT_TRUE(DtosToDate("").is_empty());
  EXPECT_TRUE(DtosToDate("1900").is_empty());
  EXPECT_LT(DtosToDate(""), DtosToDate("19000101"));
}

TEST(ValueFormats, CleanNip) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"PL 123-456-78-90", "1234567890"}, {"P-L12", "12"}, {"pl12", "pl12"},
      {"123/45\\6 ", "123456"},           {"", ""},        {"PLPL1", "1"},
  };
  // Spaces, dashes, slashes and backslashes are dropped, and so is an upper-case PL, even a
  // repeated one, so "P-L12" gives "12" and "PLPL1" gives "1"; lower-case "pl" stays.
  for (const Case& c : cases) EXPECT_EQ(CleanNip(c.in), c.out) << c.in;
}

TEST(MatchMask, WildcardsWithoutRegardToCase) {
  // A star matches any run, including none, and a question mark exactly one character; the whole
  // name must match, without regard to case.
  EXPECT_TRUE(MatchMask("JPKEP*.xml", "JPKEP001.xml"));
  EXPECT_TRUE(MatchMask("JPKEP*.xml", "jpkep004.XML"));
  EXPECT_TRUE(MatchMask("JPKEP*.xml", "JPKEP.xml"));
  EXPECT_FALSE(MatchMask("JPKEP*.xml", "JPKEP001.xml.bak"));
  EXPECT_FALSE(MatchMask("JPKEP*.xml", "XJPKEP001.xml"));
  EXPECT_TRUE(MatchMask("a?c", "abc"));
  EXPECT_FALSE(MatchMask("a?c", "ac"));
  EXPECT_TRUE(MatchMask("*a*b*", "xxaxxbxx"));
}

// Each ".." pair becomes one "_", so "../etc" gives "__etc" and "..." gives "_.". Slashes,
// backslashes, colons, wildcards, tabs and DEL also become "_", while high bytes stay.
TEST(CleanPathPart, ReplacesWhatCouldLeaveTheDirectory) {
  EXPECT_EQ(CleanPathPart("ABC"), "ABC");
  EXPECT_EQ(CleanPathPart("../etc"), "__etc");
  EXPECT_EQ(CleanPathPart("a/b\\c:d"), "a_b_c_d");
  EXPECT_EQ(CleanPathPart("x*y?z"), "x_y_z");
  EXPECT_EQ(CleanPathPart("a\tb\x7f"), "a_b_");
  EXPECT_EQ(CleanPathPart("Firma \xA5 Sp."), "Firma \xA5 Sp.");
  EXPECT_EQ(CleanPathPart("..."), "_.");
}

}  // namespace
}  // namespace generator
