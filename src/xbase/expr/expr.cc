// Index key and FOR expressions: the lexer (expr_lexer), the parser that
// type-checks while it builds the tree (expr_parser) and the tree-walking
// evaluator (expr_eval) behind one compiled Expression.
#include "xbase/expr/expr.h"

#include <utility>

#include "xbase/expr/expr_eval.h"
#include "xbase/expr/expr_lexer.h"
#include "xbase/expr/expr_node.h"
#include "xbase/expr/expr_parser.h"

namespace xbase {

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

core::Result<Expression> Expression::compile(std::string_view text, const RecordContext& probe) {
  auto tokens = expr::tokenize(text);
  if (!tokens) return tokens.status();
  if (tokens->size() == 1) return expr::error_at(text, 0, "empty expression");
  auto root = expr::parse(text, std::move(tokens.value()), probe);
  if (!root) return root.status();
  Expression e;
  e.type_ = root.value()->type;
  e.root_ = std::move(root.value());
  e.text_ = std::string(text);
  return e;
}

core::Result<Value> Expression::eval(const RecordContext& ctx) const {
  Value v;
  core::Status st = expr::eval_node(*root_, ctx, v);
  if (!st) return st;
  return v;
}

const std::string& Expression::text() const { return text_; }

ValueType Expression::type() const { return type_; }

}  // namespace xbase
