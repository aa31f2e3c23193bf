/*
 * Splits an expression's text into tokens in one left-to-right pass. It skips blanks and picks
 * each token's kind from its first character: identifiers are upper-cased, numbers and quoted
 * texts keep their characters, dotted words become logical constants or logical operators, and the
 * rest are one- or two-character operators. Each token records its 0-based start offset, and a
 * successful pass ends the list with a kEnd token whose offset is the text's length. The first bad
 * character, unclosed quote or unknown dotted word stops the pass with an error naming its column.
 */
#include "xbase/expr/expr_lexer.h"

#include "core/ascii.h"

namespace xbase::expr {

namespace {

using core::Status;

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Columns in the message are 1-based, so offset 0 is reported as column 1.
Status error_at(std::string_view text, size_t pos, const std::string& what) {
  return Status::invalid("expression \"" + std::string(text) + "\": " + what + " at column " +
                         std::to_string(pos + 1));
}

core::Result<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    if (is_ident_start(c)) {
      size_t j = i;
      while (j < s.size() && is_ident_char(s[j])) ++j;
      t.kind = Tok::kIdent;
      t.text = core::ascii_upper(s.substr(i, j - i));
      i = j;
    } else if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      size_t j = i;
      while (j < s.size() && is_digit(s[j])) ++j;
      // A fraction needs a digit after its dot: in "3.AND." the number stops at "3" and ".AND." is
      // left for the next token.
      if (j < s.size() && s[j] == '.' && j + 1 < s.size() && is_digit(s[j + 1])) {
        ++j;
        while (j < s.size() && is_digit(s[j])) ++j;
      }
      t.kind = Tok::kNumber;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '\'' || c == '"') {
      // There is no escape character: a text runs to the next quote of the same kind, so 'a"b'
      // holds a double quote.
      size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) return error_at(s, i, "unterminated text literal");
      t.kind = Tok::kString;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '.') {
      // .T. .F. .Y. .N. .AND. .OR. .NOT.
      size_t j = i + 1;
      while (j < s.size() && is_ident_char(s[j])) ++j;
      // Refuses a dot with no closing dot, such as ".T", and two dots with nothing between them,
      // such as "..".
      if (j >= s.size() || s[j] != '.' || j == i + 1) return error_at(s, i, "unexpected '.'");
      std::string word = core::ascii_upper(s.substr(i + 1, j - i - 1));
      if (word == "T" || word == "Y") t.kind = Tok::kTrue;
      else if (word == "F" || word == "N") t.kind = Tok::kFalse;
      else if (word == "AND") t.kind = Tok::kAnd;
      else if (word == "OR") t.kind = Tok::kOr;
      else if (word == "NOT") t.kind = Tok::kNot;
      else return error_at(s, i, "unknown operator ." + word + ".");
      i = j + 1;
    } else {
      // Two-character operators are tried before their one-character prefixes. "<>", "!=" and "#"
      // all give kNe, and "!" alone means negation.
      auto next = [&](char n) { return i + 1 < s.size() && s[i + 1] == n; };
      size_t len = 1;
      switch (c) {
        case '(': t.kind = Tok::kLParen; break;
        case ')': t.kind = Tok::kRParen; break;
        case ',': t.kind = Tok::kComma; break;
        case '+': t.kind = Tok::kPlus; break;
        case '*': t.kind = Tok::kStar; break;
        case '/': t.kind = Tok::kSlash; break;
        case '$': t.kind = Tok::kDollar; break;
        case '#': t.kind = Tok::kNe; break;
        case '-':
          if (next('>')) { t.kind = Tok::kArrow; len = 2; } else { t.kind = Tok::kMinus; }
          break;
        case '=':
          if (next('=')) { t.kind = Tok::kEqEq; len = 2; } else { t.kind = Tok::kEq; }
          break;
        case '!':
          if (next('=')) { t.kind = Tok::kNe; len = 2; } else { t.kind = Tok::kNot; }
          break;
        case '<':
          if (next('=')) { t.kind = Tok::kLe; len = 2; }
          else if (next('>')) { t.kind = Tok::kNe; len = 2; }
          else { t.kind = Tok::kLt; }
          break;
        case '>':
          if (next('=')) { t.kind = Tok::kGe; len = 2; } else { t.kind = Tok::kGt; }
          break;
        default:
          return error_at(s, i, std::string("unexpected character '") + c + "'");
      }
      i += len;
    }
    out.push_back(std::move(t));
  }
  // The closing kEnd lets the parser peek past the last real token without leaving the vector.
  Token end;
  end.kind = Tok::kEnd;
  end.pos = s.size();
  out.push_back(end);
  return out;
}

}  // namespace xbase::expr
