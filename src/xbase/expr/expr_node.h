// The compiled tree of an expression, for the evaluator and for code that
// turns the common key shapes into direct work on record bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/expr/expr.h"
#include "xbase/format/value.h"

namespace xbase {

namespace expr {

enum class Op { kAdd, kSub, kMul, kDiv, kNeg, kEq, kEqEq, kNe, kLt, kLe, kGt, kGe, kContains };

enum class Fn {
  kStr, kStrzero, kDtos, kStod, kUpper, kLower, kSubstr, kLeft, kRight, kRtrim, kLtrim,
  kAlltrim, kYear, kMonth, kDay, kIif, kChr, kEmpty, kRecno, kDeleted
};

// The name of a type in the messages of the parser and the evaluator.
inline const char* type_name(ValueType t) {
  switch (t) {
    case ValueType::kNil: return "nil";
    case ValueType::kChar: return "character";
    case ValueType::kNumeric: return "numeric";
    case ValueType::kDate: return "date";
    case ValueType::kLogical: return "logical";
  }
  return "?";
}

}  // namespace expr

struct Expression::Node {
  enum class Kind {
    kLiteral, kField, kInArea, kUnary, kBinary, kConcat, kAnd, kOr, kNot, kCall
  };
  Kind kind = Kind::kLiteral;
  ValueType type = ValueType::kNil;
  Value literal;                       // kLiteral
  std::string alias;                   // kField, kInArea
  std::string name;                    // kField
  std::optional<FieldSize> size;       // kField: numeric field's width
  expr::Op op = expr::Op::kAdd;        // kUnary, kBinary
  expr::Fn fn = expr::Fn::kStr;        // kCall
  std::vector<std::unique_ptr<Node>> kids;
};

}  // namespace xbase
