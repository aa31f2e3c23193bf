/*
 * Builds a typed tree from an expression's tokens by recursive descent, one method per precedence
 * level: .OR., .AND., .NOT., comparisons, + and -, * and /, unary signs, then literals, names and
 * calls. A binary level parses its left operand, then folds each operator and right operand into a
 * new node that replaces the left one. Types are checked while building, using a probe
 * RecordContext to learn each field's type and width, so every node carries its result type. Alias
 * areas swap the probe for their span, and a shared depth counter bounds nesting.
 */
#include "xbase/expr/expr_parser.h"

#include <utility>

#include "core/date.h"
#include "core/decimal.h"

namespace xbase::expr {

namespace {

using core::Decimal;
using core::Status;

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 200;

// A function the expressions may call: its name, how many arguments it
// takes and of which types, and the type of its result.
struct FunctionSignature {
  const char* name;
  Fn fn;
  int min_args;
  int max_args;
  // Only the first max_args entries are consulted; kNil accepts an argument of any type.
  ValueType args[3];  // kNil: any type
  ValueType result;   // kNil: decided by the arguments (IIF)
};

constexpr ValueType C = ValueType::kChar;
constexpr ValueType N = ValueType::kNumeric;
constexpr ValueType D = ValueType::kDate;
constexpr ValueType L = ValueType::kLogical;
constexpr ValueType X = ValueType::kNil;

// Names are matched exactly against the identifiers the lexer has already upper-cased; TRIM and
// RTRIM share one Fn.
constexpr FunctionSignature kFunctions[] = {
    {"STR", Fn::kStr, 1, 3, {N, N, N}, C},
    {"STRZERO", Fn::kStrzero, 1, 3, {N, N, N}, C},
    {"DTOS", Fn::kDtos, 1, 1, {D, X, X}, C},
    {"STOD", Fn::kStod, 1, 1, {C, X, X}, D},
    {"UPPER", Fn::kUpper, 1, 1, {C, X, X}, C},
    {"LOWER", Fn::kLower, 1, 1, {C, X, X}, C},
    {"SUBSTR", Fn::kSubstr, 2, 3, {C, N, N}, C},
    {"LEFT", Fn::kLeft, 2, 2, {C, N, X}, C},
    {"RIGHT", Fn::kRight, 2, 2, {C, N, X}, C},
    {"TRIM", Fn::kRtrim, 1, 1, {C, X, X}, C},
    {"RTRIM", Fn::kRtrim, 1, 1, {C, X, X}, C},
    {"LTRIM", Fn::kLtrim, 1, 1, {C, X, X}, C},
    {"ALLTRIM", Fn::kAlltrim, 1, 1, {C, X, X}, C},
    {"YEAR", Fn::kYear, 1, 1, {D, X, X}, N},
    {"MONTH", Fn::kMonth, 1, 1, {D, X, X}, N},
    {"DAY", Fn::kDay, 1, 1, {D, X, X}, N},
    {"IIF", Fn::kIif, 3, 3, {L, X, X}, X},
    {"CHR", Fn::kChr, 1, 1, {N, X, X}, C},
    {"EMPTY", Fn::kEmpty, 1, 1, {X, X, X}, L},
    {"RECNO", Fn::kRecno, 0, 0, {X, X, X}, N},
    {"DELETED", Fn::kDeleted, 0, 0, {X, X, X}, L},
};

// Linear search over the small table; null means the name is not a known function.
const FunctionSignature* find_function(std::string_view name) {
  for (const FunctionSignature& f : kFunctions) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

using Node = Expression::Node;
using NodePtr = std::unique_ptr<Node>;

// Holds the tokens with a cursor pos_, the nesting depth and the current probe. Each parse method
// consumes tokens from pos_ and leaves the cursor at the first token it could not use.
class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens, const RecordContext& probe)
      : text_(text), toks_(std::move(tokens)), probe_(&probe) {}

  core::Result<NodePtr> parse() {
    NodePtr root;
    Status st = parse_or(root);
    if (!st) return st;
    // A full parse must stop at kEnd. Leftover text means an operator is missing, as in "A B", or
    // a ')' has no '('.
    if (peek().kind != Tok::kEnd) {
      if (peek().kind == Tok::kRParen) return fail("unbalanced ')'");
      return fail("unexpected text after the expression");
    }
    return root;
  }

 private:
  const Token& peek() const { return toks_[pos_]; }
  // The cursor never moves past the last token, the lexer's kEnd, so peek() stays in range once
  // the input is used up.
  const Token& take() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    take();
    return true;
  }
  // Reports at the column of the token that could not be used.
  Status fail(const std::string& what) const { return error_at(text_, peek().pos, what); }
  Status fail_at(size_t pos, const std::string& what) const { return error_at(text_, pos, what); }

  // Raises depth_ for the guard's lifetime, so the count falls again on every return path, error
  // returns included.
  struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) { ++d_; }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  // Parentheses, call arguments and alias areas all come back through parse_or, so this guard
  // bounds bracket nesting. .NOT. and unary signs recurse on themselves and carry their own
  // guards.
  Status parse_or(NodePtr& out) {
    DepthGuard g(depth_);
    if (depth_ > kMaxDepth) return fail("expression nested too deeply");
    Status st = parse_and(out);
    // Left-associative: A .OR. B .OR. C becomes Or(Or(A, B), C).
    while (st && peek().kind == Tok::kOr) {
      size_t at = take().pos;
      NodePtr rhs;
      st = parse_and(rhs);
      if (st) st = logical_pair(Node::Kind::kOr, at, ".OR.", out, rhs);
    }
    return st;
  }

  Status parse_and(NodePtr& out) {
    Status st = parse_not(out);
    while (st && peek().kind == Tok::kAnd) {
      size_t at = take().pos;
      NodePtr rhs;
      st = parse_not(rhs);
      if (st) st = logical_pair(Node::Kind::kAnd, at, ".AND.", out, rhs);
    }
    return st;
  }

  // Both sides must already be logical. On success the new node owns both operands and takes lhs's
  // place.
  Status logical_pair(Node::Kind kind, size_t at, const char* op, NodePtr& lhs, NodePtr& rhs) {
    if (lhs->type != ValueType::kLogical || rhs->type != ValueType::kLogical) {
      return fail_at(at, std::string(op) + " needs logical operands, not " + type_name(lhs->type) +
                             " and " + type_name(rhs->type));
    }
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->type = ValueType::kLogical;
    n->kids.push_back(std::move(lhs));
    n->kids.push_back(std::move(rhs));
    lhs = std::move(n);
    return Status::ok();
  }

  // Recursion handles stacked negations such as .NOT. .NOT. X, and each level is type-checked.
  Status parse_not(NodePtr& out) {
    if (peek().kind == Tok::kNot) {
      size_t at = take().pos;
      DepthGuard g(depth_);
      if (depth_ > kMaxDepth) return fail("expression nested too deeply");
      NodePtr operand;
      Status st = parse_not(operand);
      if (!st) return st;
      if (operand->type != ValueType::kLogical) {
        return fail_at(at, std::string("negation needs a logical operand, not ") +
                               type_name(operand->type));
      }
      out = std::make_unique<Node>();
      out->kind = Node::Kind::kNot;
      out->type = ValueType::kLogical;
      out->kids.push_back(std::move(operand));
      return Status::ok();
    }
    return parse_compare(out);
  }

  // Reports false for any non-comparison token, which ends the caller's loop.
  static bool comparison(Tok k, Op& op) {
    switch (k) {
      case Tok::kEq: op = Op::kEq; return true;
      case Tok::kEqEq: op = Op::kEqEq; return true;
      case Tok::kNe: op = Op::kNe; return true;
      case Tok::kLt: op = Op::kLt; return true;
      case Tok::kLe: op = Op::kLe; return true;
      case Tok::kGt: op = Op::kGt; return true;
      case Tok::kGe: op = Op::kGe; return true;
      case Tok::kDollar: op = Op::kContains; return true;
      default: return false;
    }
  }

  Status parse_compare(NodePtr& out) {
    Status st = parse_additive(out);
    Op op;
    // Comparisons chain left to right, and each yields logical. So A = B = C passes only when A
    // and B compare and C is logical too.
    while (st && comparison(peek().kind, op)) {
      size_t at = take().pos;
      NodePtr rhs;
      st = parse_additive(rhs);
      if (!st) break;
      ValueType a = out->type, b = rhs->type;
      // $ takes texts on both sides. Every other comparison only needs both operands to share one
      // type, whatever it is.
      if (op == Op::kContains) {
        if (a != ValueType::kChar || b != ValueType::kChar) {
          return fail_at(at, std::string("$ needs character operands, not ") + type_name(a) +
                                 " and " + type_name(b));
        }
      } else if (a != b) {
        return fail_at(at, std::string("cannot compare ") + type_name(a) + " with " + type_name(b));
      }
      st = binary(op, ValueType::kLogical, out, rhs);
    }
    return st;
  }

  Status parse_additive(NodePtr& out) {
    Status st = parse_multiplicative(out);
    while (st && (peek().kind == Tok::kPlus || peek().kind == Tok::kMinus)) {
      bool plus = peek().kind == Tok::kPlus;
      size_t at = take().pos;
      NodePtr rhs;
      st = parse_multiplicative(rhs);
      if (!st) break;
      // Accepted pairs are text and text, number and number, date and number (giving a date),
      // number + date (giving a date), and date - date (giving a number). For example, number -
      // date has no rule and fails.
      ValueType a = out->type, b = rhs->type, r = ValueType::kNil;
      if (a == ValueType::kChar && b == ValueType::kChar) r = ValueType::kChar;
      else if (a == ValueType::kNumeric && b == ValueType::kNumeric) r = ValueType::kNumeric;
      else if (a == ValueType::kDate && b == ValueType::kNumeric) r = ValueType::kDate;
      else if (plus && a == ValueType::kNumeric && b == ValueType::kDate) r = ValueType::kDate;
      else if (!plus && a == ValueType::kDate && b == ValueType::kDate) r = ValueType::kNumeric;
      if (r == ValueType::kNil) {
        return fail_at(at, std::string("cannot ") + (plus ? "add " : "subtract ") + type_name(b) +
                               (plus ? " to " : " from ") + type_name(a));
      }
      // Only text + text becomes a concatenation; text - text is kept as a kSub node of character
      // type.
      if (plus && r == ValueType::kChar) {
        concat(out, rhs);
      } else {
        st = binary(plus ? Op::kAdd : Op::kSub, r, out, rhs);
      }
    }
    return st;
  }

  // Keys are mostly chains of texts joined by +: one node appends them all
  // into one buffer instead of copying the growing text at every +.
  static void concat(NodePtr& lhs, NodePtr& rhs) {
    // Wraps lhs only when it is not yet a concat. A+B+C therefore gives one node with three kids,
    // and a parenthesised (A+B) on the left is extended the same way.
    if (lhs->kind != Node::Kind::kConcat) {
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::kConcat;
      n->type = ValueType::kChar;
      n->kids.push_back(std::move(lhs));
      lhs = std::move(n);
    }
    lhs->kids.push_back(std::move(rhs));
  }

  Status parse_multiplicative(NodePtr& out) {
    Status st = parse_unary(out);
    while (st && (peek().kind == Tok::kStar || peek().kind == Tok::kSlash)) {
      bool mul = peek().kind == Tok::kStar;
      size_t at = take().pos;
      NodePtr rhs;
      st = parse_unary(rhs);
      if (!st) break;
      // * and / accept numbers only; dates and texts are refused with the operator's column.
      if (out->type != ValueType::kNumeric || rhs->type != ValueType::kNumeric) {
        return fail_at(at, std::string(mul ? "*" : "/") + " needs numeric operands, not " +
                               type_name(out->type) + " and " + type_name(rhs->type));
      }
      st = binary(mul ? Op::kMul : Op::kDiv, ValueType::kNumeric, out, rhs);
    }
    return st;
  }

  Status parse_unary(NodePtr& out) {
    // A leading + is type-checked but adds no node; only - wraps the operand in a kNeg node.
    if (peek().kind == Tok::kMinus || peek().kind == Tok::kPlus) {
      bool minus = peek().kind == Tok::kMinus;
      size_t at = take().pos;
      DepthGuard g(depth_);
      if (depth_ > kMaxDepth) return fail("expression nested too deeply");
      Status st = parse_unary(out);
      if (!st) return st;
      if (out->type != ValueType::kNumeric) {
        return fail_at(at, std::string("unary sign needs a numeric operand, not ") +
                               type_name(out->type));
      }
      if (minus) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::kUnary;
        n->op = Op::kNeg;
        n->type = ValueType::kNumeric;
        n->kids.push_back(std::move(out));
        out = std::move(n);
      }
      return Status::ok();
    }
    return parse_primary(out);
  }

  Status parse_primary(NodePtr& out) {
    const Token& t = peek();
    switch (t.kind) {
      // The token is consumed only after it parses, so the error points at the number's column.
      case Tok::kNumber: {
        auto d = Decimal::parse(t.text);
        if (!d) return fail("number out of range");
        take();
        out = literal(Value(*d));
        return Status::ok();
      }
      case Tok::kString:
        out = literal(Value(take().text));
        return Status::ok();
      case Tok::kTrue:
      case Tok::kFalse:
        out = literal(Value(take().kind == Tok::kTrue));
        return Status::ok();
      // Parentheses only regroup and add no node. A missing ')' is reported at the '(' column.
      case Tok::kLParen: {
        size_t open = take().pos;
        Status st = parse_or(out);
        if (!st) return st;
        if (!accept(Tok::kRParen)) return fail_at(open, "unbalanced '(' (no matching ')')");
        return Status::ok();
      }
      case Tok::kIdent:
        return parse_name(out);
      case Tok::kEnd:
        return fail("expression ends where a value is expected");
      case Tok::kRParen:
        return fail("unbalanced ')' or missing value");
      default:
        return fail("a value is expected");
    }
  }

  // The node's type is whatever the value reports, so literals need no separate type table.
  static NodePtr literal(Value v) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::kLiteral;
    n->type = v.type();
    n->literal = std::move(v);
    return n;
  }

  // An identifier followed by -> is an alias, one followed by ( is a call, and anything else is a
  // field of the current area.
  Status parse_name(NodePtr& out) {
    Token name = take();
    if (peek().kind == Tok::kArrow) {
      take();
      std::string alias = name.text;
      if (alias == "M" || alias == "MEMVAR") {
        return fail_at(name.pos, "memory variables cannot be used here");
      }
      // FIELD-> and _FIELD-> become the empty alias, the same lookup as a bare field name.
      if (alias == "FIELD" || alias == "_FIELD") alias.clear();
      if (peek().kind == Tok::kLParen) return parse_in_area(name.pos, alias, out);
      if (peek().kind != Tok::kIdent) return fail("a field name is expected after ->");
      Token field = take();
      return make_field(field.pos, alias, field.text, out);
    }
    if (peek().kind == Tok::kLParen) return parse_call(name, out);
    return make_field(name.pos, "", name.text, out);
  }

  // The inner expression is parsed with the alias's context so its fields resolve there. The
  // previous probe is restored before the status is checked, so a failed parse also leaves it
  // unchanged.
  Status parse_in_area(size_t at, const std::string& alias, NodePtr& out) {
    const RecordContext* area = probe_->alias_context(alias);
    if (area == nullptr) return fail_at(at, "unknown alias " + alias);
    size_t open = take().pos;  // '('
    const RecordContext* saved = probe_;
    probe_ = area;
    NodePtr inner;
    Status st = parse_or(inner);
    probe_ = saved;
    if (!st) return st;
    if (!accept(Tok::kRParen)) return fail_at(open, "unbalanced '(' (no matching ')')");
    out = std::make_unique<Node>();
    out->kind = Node::Kind::kInArea;
    out->alias = alias;
    // The area node takes the type of its inner expression.
    out->type = inner->type;
    out->kids.push_back(std::move(inner));
    return Status::ok();
  }

  // The probe gives a sample value: no value means no such field, and a nil value means a type
  // these expressions cannot use.
  Status make_field(size_t at, const std::string& alias, const std::string& name, NodePtr& out) {
    std::optional<Value> v = probe_->field(alias, name);
    std::string shown = alias.empty() ? name : alias + "->" + name;
    if (!v) return fail_at(at, "unknown field " + shown);
    if (v->is_nil()) return fail_at(at, "field " + shown + " has no usable type");
    out = std::make_unique<Node>();
    out->kind = Node::Kind::kField;
    out->type = v->type();
    out->alias = alias;
    out->name = name;
    // Only numeric fields record their width in the node.
    if (out->type == ValueType::kNumeric) out->size = probe_->field_size(alias, name);
    return Status::ok();
  }

  Status parse_call(const Token& name, NodePtr& out) {
    const FunctionSignature* signature = find_function(name.text);
    if (signature == nullptr) return fail_at(name.pos, "unknown function " + name.text + "()");
    size_t open = take().pos;  // '('
    std::vector<NodePtr> args;
    // A ')' straight after '(' gives zero arguments; otherwise each argument is a full expression
    // and commas separate them.
    if (peek().kind != Tok::kRParen) {
      for (;;) {
        NodePtr a;
        Status st = parse_or(a);
        if (!st) return st;
        args.push_back(std::move(a));
        if (!accept(Tok::kComma)) break;
      }
    }
    if (!accept(Tok::kRParen)) {
      // Reaching kEnd means the call's '(' was never closed, reported at that '('. Any other token
      // is a bad separator.
      if (peek().kind == Tok::kEnd) return fail_at(open, "unbalanced '(' (no matching ')')");
      return fail("',' or ')' expected in the arguments of " + name.text + "()");
    }
    int n = static_cast<int>(args.size());
    // Counts are checked before types. SUBSTR(X) gives "SUBSTR() takes 2 to 3 argument(s), not 1".
    if (n < signature->min_args || n > signature->max_args) {
      std::string want = signature->min_args == signature->max_args
                             ? std::to_string(signature->min_args)
                             : std::to_string(signature->min_args) + " to " +
                                   std::to_string(signature->max_args);
      return fail_at(name.pos, name.text + "() takes " + want + " argument(s), not " +
                                   std::to_string(n));
    }
    for (int i = 0; i < n; ++i) {
      // i stays within args[3] because no max_args in the table exceeds 3.
      ValueType want = signature->args[i];
      if (want != ValueType::kNil && args[i]->type != want) {
        return fail_at(name.pos, "argument " + std::to_string(i + 1) + " of " + name.text +
                                     "() must be " + type_name(want) + ", not " +
                                     type_name(args[i]->type));
      }
    }
    ValueType result = signature->result;
    // IIF's table result is kNil; its type is that of its two branches, which must match. IIF(L,
    // 'a', 1) fails here after L passes the logical check.
    if (signature->fn == Fn::kIif) {
      if (args[1]->type != args[2]->type) {
        return fail_at(name.pos, std::string("IIF() branches must have one type, not ") +
                                     type_name(args[1]->type) + " and " +
                                     type_name(args[2]->type));
      }
      result = args[1]->type;
    }
    out = std::make_unique<Node>();
    out->kind = Node::Kind::kCall;
    out->fn = signature->fn;
    out->type = result;
    out->kids = std::move(args);
    return Status::ok();
  }

  // Cannot fail; it returns a Status so callers can assign it to their loop's st.
  Status binary(Op op, ValueType result, NodePtr& lhs, NodePtr& rhs) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::kBinary;
    n->op = op;
    n->type = result;
    n->kids.push_back(std::move(lhs));
    n->kids.push_back(std::move(rhs));
    lhs = std::move(n);
    return Status::ok();
  }

  // A view of the caller's text, used only in messages, so that text must outlive the parser.
  std::string_view text_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  int depth_ = 0;
  // A pointer rather than a reference so that parse_in_area can swap it for an alias area and
  // restore it afterwards.
  const RecordContext* probe_;
};

}  // namespace

// Each call uses a fresh parser, so the cursor and depth start at zero.
core::Result<std::unique_ptr<Expression::Node>> parse(std::string_view text, std::vector<Token> tokens,
                                                      const RecordContext& probe) {
  return Parser(text, std::move(tokens), probe).parse();
}

}  // namespace xbase::expr
