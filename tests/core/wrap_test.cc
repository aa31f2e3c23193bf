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

}  // namespace
}  // namespace core
