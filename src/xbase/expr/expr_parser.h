// The parser of index key and FOR expressions: recursive descent over the
// lexer's tokens, type-checking every operator and function while it builds
// the tree, so that the evaluator fails only on values.
//
// Precedence, loosest first (as in Clipper): .OR.; .AND.; .NOT. and !;
// comparisons (= == != <> # < <= > >= $); + and -; * and /; unary - and +.
// Binary operators associate to the left.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/expr_lexer.h"
#include "xbase/expr/expr_node.h"

namespace xbase::expr {

// The tree of the expression `text` from its tokens; field names and types
// are checked against `probe`.
core::Result<std::unique_ptr<Expression::Node>> parse(std::string_view text, std::vector<Token> tokens,
                                                      const RecordContext& probe);

}  // namespace xbase::expr
