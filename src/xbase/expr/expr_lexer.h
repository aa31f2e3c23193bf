// The lexer of index key and FOR expressions: the text as a list of
// tokens, each with its column for the messages of the parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace xbase::expr {

enum class Tok {
  kEnd, kIdent, kNumber, kString, kTrue, kFalse, kAnd, kOr, kNot,
  kLParen, kRParen, kComma, kArrow, kPlus, kMinus, kStar, kSlash,
  kEq, kEqEq, kNe, kLt, kLe, kGt, kGe, kDollar
};

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // identifier (upper case), number or string contents
  size_t pos = 0;    // 0-based offset in the expression text
};

// The error of the expression `text` at the 0-based offset `pos`.
core::Status error_at(std::string_view text, size_t pos, const std::string& what);

// The tokens of `s`, ending in one kEnd token at the end of the text.
core::Result<std::vector<Token>> tokenize(std::string_view s);

}  // namespace xbase::expr
