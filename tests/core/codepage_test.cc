/*
 * Tests the code page layer for the three Polish single-byte pages and for kNone: the byte tables,
 * UTF-8 conversion, recoding between pages, the 7-bit grave-accent notation that polish() expands,
 * case mapping and collation weights. Most tests loop over kPages and convert through from_utf8
 * and to_utf8, so one expectation written in UTF-8 covers every page. The collation tests check
 * two orders by another xBase run time, both written into the test and read from a CP852 table
 * under ZZ_SHARED_DIR.
 */
#include "core/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/byte_order.h"

namespace core {
namespace {

// Only the three Polish pages are listed. kNone carries no Polish letters and turns them into
// plain ones, so round trips through it cannot give the same words back.
constexpr CodePage kPages[] = {CodePage::kMazovia, CodePage::kCp852, CodePage::kWin1250};

// Bytes of the 18 letters (order of kPolishLetters) in each published page.
struct LetterBytes {
  CodePage cp;
  // Index i follows kPolishLetters. The case tests below take the first nine as lower case and the
  // entry at i + 9 as the upper-case pair.
  unsigned char bytes[18];
};
// Each entry names its own page, so the order of entries does not need to match kPages.
const LetterBytes kLetterBytes[] = {
    {CodePage::kWin1250,
     {0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0x9F, 0xBF,
      0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0x8F, 0xAF}},
    {CodePage::kMazovia,
     {0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA6, 0xA7,
      0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA0, 0xA1}},
    {CodePage::kCp852,
     {0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xAB, 0xBE,
      0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0x8D, 0xBD}},
};

std::string bytes_of(std::initializer_list<int> v) {
  std::string s;
  // Each int is cast to char, so a value from 0x80 to 0xFF lands as the char that holds that byte.
  for (int b : v) s += char(b);
  return s;
}

TEST(CodePage, PolishLettersSitAtThePublishedBytes) {
  for (const auto& lb : kLetterBytes) {
    for (size_t i = 0; i < 18; ++i) {
      // Both directions are checked for each letter: byte to code point through to_unicode, and
      // code point back to byte through from_unicode.
      EXPECT_EQ(to_unicode(lb.bytes[i], lb.cp), kPolishLetters[i]) << int(lb.cp) << " " << i;
      EXPECT_EQ(from_unicode(kPolishLetters[i], lb.cp), lb.bytes[i]) << int(lb.cp) << " " << i;
    }
  }
}

TEST(CodePage, EveryPageMapsAllBytesOneToOne) {
  // kNone is included: it too must be a one-to-one map of all 256 bytes with ASCII in the lower
  // half.
  for (CodePage cp : {CodePage::kMazovia, CodePage::kCp852, CodePage::kWin1250, CodePage::kNone}) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
      const char32_t u = to_unicode((unsigned char)b, cp);
      if (b < 128) {
        EXPECT_EQ(u, char32_t(b));
      }
      seen.insert(u);
      // Without a Polish page ó and Ó are written as plain letters.
      int expected = b;
      // These are the only exceptions. Under kNone the bytes that read as ó and Ó map back to
      // plain o and O, so for those two code points from_unicode is not the inverse of to_unicode.
      if (cp == CodePage::kNone && u == U'ó') expected = 'o';
      if (cp == CodePage::kNone && u == U'Ó') expected = 'O';
      // value_or(0) turns a missing mapping into 0, which fails the check for every byte but 0.
      EXPECT_EQ(from_unicode(u, cp).value_or(0), expected) << int(cp) << " byte " << b;
    }
    // 256 distinct code points means no two bytes of a page read as the same character.
    EXPECT_EQ(seen.size(), 256u) << int(cp);
  }
  // Untouched CP437 places of Mazovia, and a few known bytes of the others.
  EXPECT_EQ(to_unicode(0x81, CodePage::kMazovia), U'ü');
  EXPECT_EQ(to_unicode(0xC4, CodePage::kMazovia), U'─');
  EXPECT_EQ(to_unicode(0xE1, CodePage::kMazovia), U'ß');
  EXPECT_EQ(to_unicode(0xC4, CodePage::kCp852), U'─');
  EXPECT_EQ(to_unicode(0xE1, CodePage::kCp852), U'ß');
  EXPECT_EQ(to_unicode(0x80, CodePage::kWin1250), U'€');
  EXPECT_EQ(to_unicode(0xA0, CodePage::kWin1250), U'\u00A0');
  EXPECT_EQ(to_unicode(0xE9, CodePage::kNone), U'é');
  // A character with no place on the page gives an empty optional, not a substitute byte.
  EXPECT_FALSE(from_unicode(U'€', CodePage::kCp852).has_value());
  EXPECT_FALSE(from_unicode(U'─', CodePage::kWin1250).has_value());
}

TEST(CodePage, NumbersAndTexts) {
  // Page numbers run from 1 to 4, with 1 for Mazovia and 4 for kNone; 0 and 5 give no page.
  EXPECT_EQ(code_page_from_number(1), CodePage::kMazovia);
  EXPECT_EQ(code_page_from_number(4), CodePage::kNone);
  EXPECT_FALSE(code_page_from_number(0).has_value());
  EXPECT_FALSE(code_page_from_number(5).has_value());
  EXPECT_EQ(code_page_from_text("2"), CodePage::kCp852);
  EXPECT_EQ(code_page_from_text("3"), CodePage::kWin1250);
  // The text form takes exactly one digit. Blanks, extra digits or letters are refused, not
  // trimmed or read in part.
  for (const char* t : {"", "0", "5", " 2", "2 ", "12", "x"})
    EXPECT_FALSE(code_page_from_text(t).has_value()) << t;
}

TEST(CodePage, Utf8RoundTripAndRecode) {
  // Holds all nine Polish letters in both cases plus blanks: 29 characters, so 29 bytes on any
  // single-byte page.
  const std::string word = "Zażółć gęślą jaźń ŻÓŁW ĄĘŚĆŹŃ";
  for (CodePage cp : kPages) {
    const std::string b = from_utf8(word, cp);
    EXPECT_EQ(b.size(), 29u);
    EXPECT_EQ(to_utf8(b, cp), word) << int(cp);
    // Recoding to each page, the same page included, must keep every letter, which needs all
    // eighteen letters to exist on all three pages.
    for (CodePage to : kPages) EXPECT_EQ(to_utf8(recode(b, cp, to), to), word);
  }
  // Under kNone each Polish letter loses its mark: ż and ź both become z, and ł becomes l.
  EXPECT_EQ(from_utf8(word, CodePage::kNone), "Zazolc gesla jazn ZOLW AESCZN");
  // A character the page lacks becomes '?' by default; a third argument chooses another
  // replacement.
  EXPECT_EQ(from_utf8("a€b", CodePage::kCp852), "a?b");
  EXPECT_EQ(from_utf8("a€b", CodePage::kCp852, '_'), "a_b");
  // 0xC3 opens a two-byte sequence, but '(' is no continuation byte. Only the 0xC3 turns into '?',
  // and '(' is still read as itself.
  EXPECT_EQ(from_utf8("a\xC3(b", CodePage::kWin1250), "a?(b");  // malformed UTF-8
  EXPECT_EQ(to_utf8(bytes_of({0xE9}), CodePage::kNone), "é");
  // Bytes and letters the generator's own conversion turns the same way.
  EXPECT_EQ(recode(bytes_of({0xA5, 0x88, 'x'}), CodePage::kCp852, CodePage::kWin1250),
            bytes_of({0xB9, 0xB3, 'x'}));
  // recode maps each byte through Unicode, so a letter keeps its identity across pages even though
  // its byte changes.
  EXPECT_EQ(recode(bytes_of({0xA0, ' '}), CodePage::kMazovia, CodePage::kWin1250),
            bytes_of({0x8F, ' '}));
  EXPECT_EQ(recode(bytes_of({0xB9, 0xA5}), CodePage::kWin1250, CodePage::kCp852),
            bytes_of({0xA5, 0xA4}));
  // This byte reads as a box-drawing character on CP852, which Windows-1250 lacks, so it becomes
  // '?'.
  EXPECT_EQ(recode(bytes_of({0xC4}), CodePage::kCp852, CodePage::kWin1250), "?");
  // Recoding to kNone gives the plain base letters, the same way from_utf8 does for kNone.
  EXPECT_EQ(recode(bytes_of({0x86, 0xA1}), CodePage::kMazovia, CodePage::kNone), "aZ");
}

// What reads as UTF-8 (a settings file must be UTF-8): each malformed
// sequence is found, one byte at a time.
TEST(CodePage, Utf8CharactersAndWhatIsNoUtf8) {
  const struct {
    std::string text;
    // One entry for each call of next_utf8_char: a code point, or nullopt for a byte that starts
    // no valid sequence.
    std::vector<std::optional<char32_t>> read;
  } cases[] = {
      {"aż€😀", {U'a', U'ż', U'€', U'😀'}},
      {"\xB3" "a", {std::nullopt, U'a'}},                           // Windows-1250 "ł"
      {"\xC5", {std::nullopt}},                                    // cut short
      {"\xC0\xAF", {std::nullopt, std::nullopt}},                  // longer than needed
      {"\xED\xA0\x80", {std::nullopt, std::nullopt, std::nullopt}},  // a surrogate
      {"\xF4\x90\x80\x80", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    std::vector<std::optional<char32_t>> read;
    // next_utf8_char moves i forward itself. The expected lists show each valid sequence as one
    // entry and each byte of a malformed sequence as its own nullopt.
    for (size_t i = 0; i < c.text.size();) read.push_back(core::next_utf8_char(c.text, i));
    EXPECT_EQ(read, c.read) << c.text;
  }
  // Each Polish letter becomes its base letter and a grave accent (ź as z`). Anything else outside
  // ASCII, whether a foreign letter or a stray byte, becomes '?'.
  EXPECT_EQ(core::utf8_to_notation("Łódź, ü \xB3"), "L`o`dz`, ? ?");
  // utf8_upper changes only ASCII and the Polish letters; ü and the malformed byte pass through
  // unchanged.
  EXPECT_EQ(core::utf8_upper("zażółć gęślą jaźń ü \xB3"), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ ü \xB3");
}

TEST(CodePage, SevenBitNotation) {
  struct Case {
    const char* text;
    const char* utf8;
  };
  // A pair is one of a c e l n o s z x in either case followed by a grave accent, where x` gives ż
  // and z` gives ź. Any other pair stays as written, and in "a``" the first accent is used up, so
  // the second one stays.
  const std::vector<Case> cases = {
      {"Bl`a`d otwarcia bazy", "Błąd otwarcia bazy"},
      {"NALEX`NY PODATEK", "NALEŻNY PODATEK"},
      {"KOREKTA ODLICZEN`", "KOREKTA ODLICZEŃ"},
      {"   IV  (paz`dziernik - grudzien`) roku ", "   IV  (październik - grudzień) roku "},
      {"Przedsie`biorstwo ma wie`cej nix` jednego wl`as`ciciela",
       "Przedsiębiorstwo ma więcej niż jednego właściciela"},
      {"Niewypel`niony numer dowodu sprzedax`y!", "Niewypełniony numer dowodu sprzedaży!"},
      {"Przejdz` do modul`u STROMIK", "Przejdź do modułu STROMIK"},
      {"Czy kontynuowac` ?", "Czy kontynuować ?"},
      {"Ogo`l`em", "Ogółem"},
      {"A`C`E`L`N`O`S`Z`X`", "ĄĆĘŁŃÓŚŹŻ"},
      {"k` b` `a ``", "k` b` `a ``"},  // pairs that name no letter stay
      {"koniec`", "konieć"},
      {"q` Q` 1`", "q` Q` 1`"},
      {"a``", "ą`"},
      {"", ""},
  };
  for (CodePage cp : kPages) {
    for (const auto& c : cases) {
      const std::string converted = polish(c.text, cp);
      EXPECT_EQ(to_utf8(converted, cp), c.utf8) << int(cp) << " " << c.text;
      // Idempotence also covers the pairs left in place, such as k` and the accent left after ą in
      // "a``", which must not combine on a second pass.
      EXPECT_EQ(polish(converted, cp), converted) << "converted text passes unchanged";
    }
  }
  // On CP852 the pair x` becomes one byte, so the result is one byte shorter than the notation.
  EXPECT_EQ(polish("NALEX`NY PODATEK", CodePage::kCp852), "NALE" + bytes_of({0xBD}) + "NY PODATEK");
  // Under kNone the accents are dropped, so x` and z` both end as z.
  EXPECT_EQ(polish("Bl`a`d, paz`dziernik, x`", CodePage::kNone), "Blad, pazdziernik, z");
}

TEST(CodePage, UpperAndLower) {
  for (CodePage cp : kPages) {
    // The é must come back unchanged on all three pages under both upper and lower, so only ASCII
    // and the Polish letters change case.
    const std::string mixed = from_utf8("Żółw łódź ąćęńś ĄĆĘŁŃÓŚŹŻ abc-XYZ 12 é", cp);
    EXPECT_EQ(to_utf8(upper(mixed, cp), cp), "ŻÓŁW ŁÓDŹ ĄĆĘŃŚ ĄĆĘŁŃÓŚŹŻ ABC-XYZ 12 é") << int(cp);
    EXPECT_EQ(to_utf8(lower(mixed, cp), cp), "żółw łódź ąćęńś ąćęłńóśźż abc-xyz 12 é") << int(cp);
    // kPolishLetters holds the nine lower-case letters first, with their upper-case forms at i +
    // 9.
    for (size_t i = 0; i < 9; ++i) {
      const unsigned char lo = *from_unicode(kPolishLetters[i], cp);
      const unsigned char up = *from_unicode(kPolishLetters[i + 9], cp);
      EXPECT_EQ(to_upper(lo, cp), up);
      EXPECT_EQ(to_lower(up, cp), lo);
      EXPECT_TRUE(is_alpha(lo, cp));
      EXPECT_TRUE(is_alpha(up, cp));
    }
    EXPECT_TRUE(is_alpha('q', cp));
    EXPECT_FALSE(is_alpha('1', cp));
    EXPECT_FALSE(is_alpha(' ', cp));
    // The grave accent of the notation is no letter on any page.
    EXPECT_FALSE(is_alpha('`', cp));
  }
  // Without a Polish page, bytes above 0x7F are left as they are.
  EXPECT_EQ(upper("abc\xB9", CodePage::kNone), "ABC\xB9");
}

// Sorts words as page bytes with collate, then gives them back as UTF-8 so the expected lists can
// be written as plain text.
std::vector<std::string> sorted_utf8(std::vector<std::string> words, CodePage cp) {
  std::vector<std::string> keys;
  for (const auto& w : words) keys.push_back(from_utf8(w, cp));
  std::sort(keys.begin(), keys.end(),
            [cp](const std::string& a, const std::string& b) { return collate(a, b, cp) < 0; });
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(to_utf8(k, cp));
  return out;
}

// The stored order of the upper-case and the as-stored tags of an index
// written by another xBase run time over the same ten names.
TEST(Collation, OrdersPolishWordsLikeTheReferenceIndex) {
  const std::vector<std::string> names = {"Żółw",  "łódź",   "Ala",   "ćma",   "Zenon",
                                          "Ęta",   "bąk",    "Adam",  "Ósemka", "śnieg"};
  for (CodePage cp : kPages) {
    std::vector<std::string> upper_names;
    for (const auto& n : names) upper_names.push_back(to_utf8(upper(from_utf8(n, cp), cp), cp));
    // After upper-casing, each Polish letter sorts right after its base letter: ĄĆĘ after ACE, Ł
    // after L, Ó after O, Ś after S, and Ż after Z.
    EXPECT_EQ(sorted_utf8(upper_names, cp),
              (std::vector<std::string>{"ADAM", "ALA", "BĄK", "ĆMA", "ĘTA", "ŁÓDŹ", "ÓSEMKA",
                                        "ŚNIEG", "ZENON", "ŻÓŁW"}))
        << int(cp);
    // As stored, every capitalised word sorts before every lower-case one, and Polish capitals
    // sort among the capitals: Ęta after Ala, Ósemka before Zenon.
    EXPECT_EQ(sorted_utf8(names, cp),
              (std::vector<std::string>{"Adam", "Ala", "Ęta", "Ósemka", "Zenon", "Żółw", "bąk",
                                        "ćma", "łódź", "śnieg"}))
        << int(cp);
  }
}

TEST(Collation, AlphabetDigitsAndBlanks) {
  // The full Polish alphabet in order. Weights taken in this order, after the blank and the
  // digits, must rise strictly on every page.
  const char32_t* alphabet_upper = U"AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻ";
  const char32_t* alphabet_lower = U"aąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż";
  for (CodePage cp : kPages) {
    const auto& w = collation_weights(cp);
    std::vector<int> seq;
    for (const char* s = " 0123456789"; *s; ++s) seq.push_back(w[(unsigned char)*s]);
    for (const char32_t* p = alphabet_upper; *p; ++p) seq.push_back(w[*from_unicode(*p, cp)]);
    for (const char32_t* p = alphabet_lower; *p; ++p) seq.push_back(w[*from_unicode(*p, cp)]);
    EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end())) << int(cp);
    // Finding no equal neighbours makes the rise strict.
    EXPECT_EQ(std::adjacent_find(seq.begin(), seq.end()), seq.end());
    std::set<int> distinct(w.begin(), w.end());
    // All 256 weights are distinct, so no two different bytes weigh the same.
    EXPECT_EQ(distinct.size(), 256u) << "equal weights only for equal bytes";
    // Punctuation keeps byte order before the digits.
    EXPECT_LT(w['!'], w['-']);
    EXPECT_LT(w['/'], w['0']);
    EXPECT_LT(w['9'], w['A']);
  }
  const CodePage cp = CodePage::kCp852;
  // A proper prefix sorts first.
  EXPECT_LT(collate("ABC", "ABCD", cp), 0);
  EXPECT_GT(collate("ABCD", "ABC", cp), 0);
  EXPECT_EQ(collate("", "", cp), 0);
  // A blank weighs less than any letter, so a blank-padded short name sorts before a longer name
  // with the same start.
  EXPECT_LT(collate("KOWAL  ", "KOWALSKI", cp), 0);  // blank before letters
  EXPECT_LT(collate("NR 10", "NR A", cp), 0);
  // Ł sorts after every L word and before M.
  EXPECT_LT(collate(from_utf8("ŁAN", cp), "MAK", cp), 0);
  EXPECT_GT(collate(from_utf8("ŁAN", cp), "LZY", cp), 0);
  // Ź sorts before Ż, and both sort after any plain Z word.
  EXPECT_LT(collate(from_utf8("ŹLE", cp), from_utf8("ŻABA", cp), cp), 0);
  EXPECT_GT(collate(from_utf8("ŹLE", cp), "ZZZ", cp), 0);
  // Without Polish letters the order is plain byte order.
  const auto& n = collation_weights(CodePage::kNone);
  // Under kNone each byte is its own weight.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(n[size_t(b)], b);
}

}  // namespace
}  // namespace core

namespace core {
namespace {

// Names as another xBase run time stored them in a CP852 table: the bytes it
// wrote must read back as the same Polish words, and its two index orders
// (upper-cased and as stored) must come out of our collation.
TEST(Collation, ReadsAndOrdersTheReferenceTableNames) {
  const std::string path = std::string(ZZ_SHARED_DIR) + "/reference/xbase-fixtures/harbour-dbfcdx/rej.dbf";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  // Only the first 4096 bytes are read. The bound check in the loop fails the test if ten records
  // do not fit in them.
  std::string data(4096, '\0');
  data.resize(std::fread(data.data(), 1, data.size(), f));
  std::fclose(f);
  ASSERT_GT(data.size(), 32u);
  // The dBASE header stores its own length at bytes 8 and 9 and the record length at bytes 10 and
  // 11, both little-endian.
  const size_t header = get_le16(data.data() + 8);
  const size_t record = get_le16(data.data() + 10);
  std::vector<std::string> names;  // first field NAZWA C20: name + Str(recno, 5)
  for (size_t r = 0; r < 10; ++r) {
    ASSERT_LE(header + (r + 1) * record, data.size());
    // Each record starts with a one-byte deletion flag, so the 20-byte first field begins at
    // offset 1.
    const std::string nazwa = data.substr(header + r * record + 1, 20);
    // The name ends at its first blank, which drops the padding and the record number stored after
    // it.
    names.push_back(nazwa.substr(0, nazwa.find(' ')));
  }
  std::vector<std::string> utf8;
  for (const auto& n : names) utf8.push_back(to_utf8(n, CodePage::kCp852));
  EXPECT_EQ(utf8, (std::vector<std::string>{"łódź", "Ala", "ćma", "Zenon", "Ęta", "bąk", "Adam",
                                            "Ósemka", "śnieg", "Żółw"}));  // record order

  // The same sort as sorted_utf8, but it works on the raw CP852 bytes from the file, with no
  // from_utf8 step.
  auto by_collation = [](std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
      return collate(a, b, CodePage::kCp852) < 0;
    });
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(to_utf8(k, CodePage::kCp852));
    return out;
  };
  EXPECT_EQ(by_collation(names), (std::vector<std::string>{"Adam", "Ala", "Ęta", "Ósemka", "Zenon",
                                                           "Żółw", "bąk", "ćma", "łódź", "śnieg"}));
  std::vector<std::string> upper_names;
  // upper works on the stored bytes here, so the upper-cased order is built straight from what the
  // other run time wrote.
  for (const auto& n : names) upper_names.push_back(upper(n, CodePage::kCp852));
  EXPECT_EQ(by_collation(upper_names),
            (std::vector<std::string>{"ADAM", "ALA", "BĄK", "ĆMA", "ĘTA", "ŁÓDŹ", "ÓSEMKA", "ŚNIEG",
                                      "ZENON", "ŻÓŁW"}));
}

}  // namespace
}  // namespace core
