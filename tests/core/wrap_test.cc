#include "core/wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

TEST(Wrap, BreaksAtBlanks) {
  using Lines = std::vector<std::string>;
  const WrapRules message{.keep_blank_runs = true};
  const WrapRules heading{.cut_long_words = true, .max_lines = 3};
  struct Case {
    const char* text;
    size_t width;
    WrapRules rules;
    Lines want;
  } cases[] = {
      {"Kwota przychodu netto", 10, {}, {"Kwota", "przychodu", "netto"}},
      {"ab cd ef", 5, {}, {"ab cd", "ef"}},
      {"   ab   cd  ", 10, {}, {"ab cd"}},
      {"", 5, {}, {}},
      {"ab cd", 0, {}, {}},
      // A long word goes on over the next lines, and the next word follows it.
      {"plik /dane/rejestr.dbf jest zajety", 8, {}, {"plik", "/dane/re", "jestr.db", "f jest", "zajety"}},
      // A message keeps its runs of blanks inside a line.
      {"C:\\moje  dane", 20, message, {"C:\\moje  dane"}},
      {"  ab", 10, message, {"ab"}},
      // A heading cuts a long word and keeps three lines at most.
      {"Przychody ogolem", 6, heading, {"Przych", "ogolem"}},
      {"a b c d e f g", 3, heading, {"a b", "c d", "e f"}},
      {"x abcdefgh y", 4, heading, {"x", "abcd", "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_words(c.text, c.width, c.rules), c.want) << '"' << c.text << "\" " << c.width;
  }
}

// A path breaks after a separator, a message's line after a blank or a
// separator, whichever comes last within the width; both keep every byte:
// the lines put together are the text as written.
TEST(Wrap, PathAndMessageBreakKeepingEveryByte) {
  using Lines = std::vector<std::string>;
  using Wrap = Lines (*)(std::string_view, size_t);
  struct Case {
    Wrap wrap;
    const char* text;
    size_t width;
    Lines want;
  } cases[] = {
      {wrap_path, "/home/biuro/JPK/ZLOTY KLOS/JPKEP_ZLOTY KLOS_001.xml", 20,
       {"/home/biuro/JPK/", "ZLOTY KLOS/", "JPKEP_ZLOTY KLOS_001", ".xml"}},
      {wrap_path, "C:\\TARN_VIK\\DANE\\", 12, {"C:\\TARN_VIK\\", "DANE\\"}},
      {wrap_path, "/a/b", 10, {"/a/b"}},
      {wrap_path, "/a b /c", 4, {"/a b", " /c"}},
      {wrap_path, "", 5, {}},
      {wrap_path, "/a", 0, {}},
      {wrap_message, "Nie mozna zapisac pliku /dane/FIRMA/rejestr.ini", 20,
       {"Nie mozna zapisac ", "pliku /dane/FIRMA/", "rejestr.ini"}},
      {wrap_message, "/dane/plik: Is a directory", 14, {"/dane/plik: ", "Is a directory"}},
      {wrap_message, "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {wrap_message, "ab cd", 10, {"ab cd"}},
      {wrap_message, "", 5, {}},
  };
  for (const Case& c : cases) {
    const Lines lines = c.wrap(c.text, c.width);
    EXPECT_EQ(lines, c.want) << c.text << " " << c.width;
    std::string whole;
    for (const std::string& l : lines) {
      EXPECT_LE(l.size(), c.width);
      whole += l;
    }
    if (c.width > 0) {
      EXPECT_EQ(whole, c.text);
    }
  }
}

}  // namespace
}  // namespace core
