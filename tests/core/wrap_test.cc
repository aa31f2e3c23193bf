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

// A path keeps every byte: the lines put together are the path as written.
TEST(Wrap, PathBreaksAfterASeparator) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* path;
    size_t width;
    Lines want;
  } cases[] = {
      {"/home/biuro/JPK/ZLOTY KLOS/JPKEP_ZLOTY KLOS_001.xml", 20,
       {"/home/biuro/JPK/", "ZLOTY KLOS/", "JPKEP_ZLOTY KLOS_001", ".xml"}},
      {"C:\\TARN_VIK\\DANE\\", 12, {"C:\\TARN_VIK\\", "DANE\\"}},
      {"/a/b", 10, {"/a/b"}},
      {"/a b /c", 4, {"/a b", " /c"}},
      {"", 5, {}},
      {"/a", 0, {}},
  };
  for (const Case& c : cases) {
    const Lines lines = wrap_path(c.path, c.width);
    EXPECT_EQ(lines, c.want) << c.path << " " << c.width;
    std::string whole;
    for (const std::string& l : lines) {
      EXPECT_LE(l.size(), c.width);
      whole += l;
    }
    if (c.width > 0) {
      EXPECT_EQ(whole, c.path);
    }
  }
}

}  // namespace
}  // namespace core
