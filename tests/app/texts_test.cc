// The texts of zazidov as its source writes them. The program stores its
// texts in the 7-bit notation (a letter and a grave accent for a Polish
// letter: "Bl`a`d"), where x` is ż and z` is ź; a text typed with the
// letters themselves, or with z` where the word has ż, reaches the user
// wrong. (kervil's texts are its own: written with the letters, they are
// not read here.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Literal {
  std::string file;
  int line = 0;
  std::string text;  // as written between the quotes, escapes unread
};

// The string literals of C++ source text, comments and character literals
// passed over; raw strings taken whole.
std::vector<Literal> literals_of(const std::string& file, const std::string& src) {
  std::vector<Literal> out;
  int line = 1;
  size_t i = 0;
  auto advance = [&](size_t n) {
    for (size_t k = 0; k < n && i < src.size(); ++k, ++i)
      if (src[i] == '\n') ++line;
  };
  while (i < src.size()) {
    const char c = src[i];
    if (src.compare(i, 2, "//") == 0) {
      while (i < src.size() && src[i] != '\n') advance(1);
    } else if (src.compare(i, 2, "/*") == 0) {
      const size_t end = src.find("*/", i + 2);
      advance((end == std::string::npos ? src.size() : end + 2) - i);
    } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'))) {
      const size_t open = src.find('(', i + 2);
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const size_t end = src.find(close, open);
      out.push_back({file, line, src.substr(open + 1, end - open - 1)});
      advance(end + close.size() - i);
    } else if (c == '"' || c == '\'') {
      const int start_line = line;
      std::string text;
      advance(1);
      while (i < src.size() && src[i] != c) {
        if (src[i] == '\\' && i + 1 < src.size()) {
          text += src.substr(i, 2);
          advance(2);
        } else {
          text += src[i];
          advance(1);
        }
      }
      advance(1);
      if (c == '"') out.push_back({file, start_line, text});
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      // A digit separator (1'000) or a name is no literal's start.
      while (i < src.size() && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_' ||
                                (src[i] == '\'' && i + 1 < src.size() &&
                                 std::isxdigit(static_cast<unsigned char>(src[i + 1])) &&
                                 std::isxdigit(static_cast<unsigned char>(src[i - 1])))))
        advance(1);
    } else {
      advance(1);
    }
  }
  return out;
}

// Every literal of zazidov's sources (src/ but the generator's folder).
std::vector<Literal> program_literals() {
  std::vector<Literal> out;
  const fs::path src = fs::path(ZZ_SOURCE_DIR) / "src";
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || (p.extension() != ".cc" && p.extension() != ".h")) continue;
    if (fs::relative(p, src).begin()->string() == "generator") continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (Literal& l : literals_of(fs::relative(p, src).string(), text.str())) out.push_back(std::move(l));
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words of a text that hold a notation pair ("moz`na", "paz`dziernik").
std::vector<std::string> notation_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (word.find('`') != std::string::npos) words.push_back(word);
    word.clear();
  };
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '`') {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return words;
}

TEST(ProgramTexts, TheScannerFindsLiteralsAndPassesCommentsOver) {
  const auto found = literals_of("x.cc",
                                 "// \"not\"\nf(\"Bl`a`d\", 'x', 1'000);\n/* \"no\" */ g(R\"(a\"b)\");\n"
                                 "h(\"a\\\"b\");\n");
  std::vector<std::string> texts;
  for (const Literal& l : found) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Bl`a`d", "a\"b", "a\\\"b"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].line, 3);
}

// A Polish letter typed as itself is not in the notation: the program would
// show its UTF-8 bytes as other letters.
TEST(ProgramTexts, PolishLettersAreWrittenInTheNotation) {
  const auto literals = program_literals();
  ASSERT_FALSE(literals.empty());
  for (const Literal& l : literals) {
    const bool ascii = std::all_of(l.text.begin(), l.text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_TRUE(ascii) << l.file << ":" << l.line << ": \"" << l.text << "\"";
  }
}

// z` is ź, which stands before a consonant or at a word's end in only a few
// words; ż is x`. A word with z` that is not one of the words below is a
// slip of ż ("moz`na" for "mox`na"); a new word that really has ź joins the
// list.
TEST(ProgramTexts, ZWithAccentOnlyInWordsThatHaveIt) {
  const std::set<std::string> with_z_acute = {"paz`dziernik", "paz`dziernika", "przejdz`", "sprawdz`",
                                              "wprowadz`", "wskaz`nik", "z`le", "z`ro`dl`o"};
  for (const Literal& l : program_literals()) {
    for (const std::string& w : notation_words(l.text)) {
      if (w.find("z`") == std::string::npos && w.find("Z`") == std::string::npos) continue;
      EXPECT_EQ(with_z_acute.count(lower(w)), 1u)
          << l.file << ":" << l.line << ": \"" << w << "\" in \"" << l.text << "\"";
    }
  }
}

}  // namespace
