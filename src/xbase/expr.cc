// Index key and FOR expressions: a small lexer, a recursive-descent parser
// that type-checks while it builds the tree, and a tree-walking evaluator.
//
// Precedence, loosest first (as in Clipper): .OR.; .AND.; .NOT. and !;
// comparisons (= == != <> # < <= > >= $); + and -; * and /; unary - and +.
// Binary operators associate to the left.
#include "xbase/expr.h"

#include <algorithm>
#include <climits>
#include <span>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"

namespace xbase {

namespace {

using core::Decimal;
using core::Status;

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 200;
// STR()/STRZERO() without a length, for a value that is not a field of
// known width: ten places, no decimals.
constexpr int kDefaultNumberWidth = 10;
// Longest text a length argument may ask for (the longest character field).
constexpr int64_t kMaxTextLength = 65535;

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

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* type_name(ValueType t) {
  switch (t) {
    case ValueType::kNil: return "nil";
    case ValueType::kChar: return "character";
    case ValueType::kNumeric: return "numeric";
    case ValueType::kDate: return "date";
    case ValueType::kLogical: return "logical";
  }
  return "?";
}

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
      if (j < s.size() && s[j] == '.' && j + 1 < s.size() && is_digit(s[j + 1])) {
        ++j;
        while (j < s.size() && is_digit(s[j])) ++j;
      }
      t.kind = Tok::kNumber;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '\'' || c == '"') {
      size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) return error_at(s, i, "unterminated text literal");
      t.kind = Tok::kString;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '.') {
      // .T. .F. .Y. .N. .AND. .OR. .NOT.
      size_t j = i + 1;
      while (j < s.size() && is_ident_char(s[j])) ++j;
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
  Token end;
  end.kind = Tok::kEnd;
  end.pos = s.size();
  out.push_back(end);
  return out;
}

enum class Op { kAdd, kSub, kMul, kDiv, kNeg, kEq, kEqEq, kNe, kLt, kLe, kGt, kGe, kContains };

enum class Fn {
  kStr, kStrzero, kDtos, kStod, kUpper, kLower, kSubstr, kLeft, kRight, kRtrim, kLtrim,
  kAlltrim, kYear, kMonth, kDay, kIif, kChr, kEmpty, kRecno, kDeleted
};

struct FnSpec {
  const char* name;
  Fn fn;
  int min_args;
  int max_args;
  ValueType args[3];  // kNil: any type
  ValueType result;   // kNil: decided by the arguments (IIF)
};

constexpr ValueType C = ValueType::kChar;
constexpr ValueType N = ValueType::kNumeric;
constexpr ValueType D = ValueType::kDate;
constexpr ValueType L = ValueType::kLogical;
constexpr ValueType X = ValueType::kNil;

constexpr FnSpec kFunctions[] = {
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

const FnSpec* find_function(std::string_view name) {
  for (const FnSpec& f : kFunctions) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

}  // namespace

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
  Op op = Op::kAdd;                    // kUnary, kBinary
  Fn fn = Fn::kStr;                    // kCall
  std::vector<std::unique_ptr<Node>> kids;
};

namespace {

using Node = Expression::Node;
using NodePtr = std::unique_ptr<Node>;

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens, const RecordContext& probe)
      : text_(text), toks_(std::move(tokens)), probe_(&probe) {}

  core::Result<NodePtr> parse() {
    NodePtr root;
    Status st = parse_or(root);
    if (!st) return st;
    if (peek().kind != Tok::kEnd) {
      if (peek().kind == Tok::kRParen) return fail("unbalanced ')'");
      return fail("unexpected text after the expression");
    }
    return root;
  }

 private:
  const Token& peek() const { return toks_[pos_]; }
  const Token& take() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    take();
    return true;
  }
  Status fail(const std::string& what) const { return error_at(text_, peek().pos, what); }
  Status fail_at(size_t pos, const std::string& what) const { return error_at(text_, pos, what); }

  struct DepthGuard {
    explicit DepthGuard(int& d) : d_(d) { ++d_; }
    ~DepthGuard() { --d_; }
    int& d_;
  };

  Status parse_or(NodePtr& out) {
    DepthGuard g(depth_);
    if (depth_ > kMaxDepth) return fail("expression nested too deeply");
    Status st = parse_and(out);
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
    while (st && comparison(peek().kind, op)) {
      size_t at = take().pos;
      NodePtr rhs;
      st = parse_additive(rhs);
      if (!st) break;
      ValueType a = out->type, b = rhs->type;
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
      if (out->type != ValueType::kNumeric || rhs->type != ValueType::kNumeric) {
        return fail_at(at, std::string(mul ? "*" : "/") + " needs numeric operands, not " +
                               type_name(out->type) + " and " + type_name(rhs->type));
      }
      st = binary(mul ? Op::kMul : Op::kDiv, ValueType::kNumeric, out, rhs);
    }
    return st;
  }

  Status parse_unary(NodePtr& out) {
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

  static NodePtr literal(Value v) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::kLiteral;
    n->type = v.type();
    n->literal = std::move(v);
    return n;
  }

  Status parse_name(NodePtr& out) {
    Token name = take();
    if (peek().kind == Tok::kArrow) {
      take();
      std::string alias = name.text;
      if (alias == "M" || alias == "MEMVAR") {
        return fail_at(name.pos, "memory variables cannot be used here");
      }
      if (alias == "FIELD" || alias == "_FIELD") alias.clear();
      if (peek().kind == Tok::kLParen) return parse_in_area(name.pos, alias, out);
      if (peek().kind != Tok::kIdent) return fail("a field name is expected after ->");
      Token field = take();
      return make_field(field.pos, alias, field.text, out);
    }
    if (peek().kind == Tok::kLParen) return parse_call(name, out);
    return make_field(name.pos, "", name.text, out);
  }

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
    out->type = inner->type;
    out->kids.push_back(std::move(inner));
    return Status::ok();
  }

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
    if (out->type == ValueType::kNumeric) out->size = probe_->field_size(alias, name);
    return Status::ok();
  }

  Status parse_call(const Token& name, NodePtr& out) {
    const FnSpec* fn_def = find_function(name.text);
    if (fn_def == nullptr) return fail_at(name.pos, "unknown function " + name.text + "()");
    size_t open = take().pos;  // '('
    std::vector<NodePtr> args;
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
      if (peek().kind == Tok::kEnd) return fail_at(open, "unbalanced '(' (no matching ')')");
      return fail("',' or ')' expected in the arguments of " + name.text + "()");
    }
    int n = static_cast<int>(args.size());
    if (n < fn_def->min_args || n > fn_def->max_args) {
      std::string want = fn_def->min_args == fn_def->max_args
                             ? std::to_string(fn_def->min_args)
                             : std::to_string(fn_def->min_args) + " to " +
                                   std::to_string(fn_def->max_args);
      return fail_at(name.pos, name.text + "() takes " + want + " argument(s), not " +
                                   std::to_string(n));
    }
    for (int i = 0; i < n; ++i) {
      ValueType want = fn_def->args[i];
      if (want != ValueType::kNil && args[i]->type != want) {
        return fail_at(name.pos, "argument " + std::to_string(i + 1) + " of " + name.text +
                                     "() must be " + type_name(want) + ", not " +
                                     type_name(args[i]->type));
      }
    }
    ValueType result = fn_def->result;
    if (fn_def->fn == Fn::kIif) {
      if (args[1]->type != args[2]->type) {
        return fail_at(name.pos, std::string("IIF() branches must have one type, not ") +
                                     type_name(args[1]->type) + " and " +
                                     type_name(args[2]->type));
      }
      result = args[1]->type;
    }
    out = std::make_unique<Node>();
    out->kind = Node::Kind::kCall;
    out->fn = fn_def->fn;
    out->type = result;
    out->kids = std::move(args);
    return Status::ok();
  }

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

  std::string_view text_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  int depth_ = 0;
  const RecordContext* probe_;
};

// ---- evaluation ----

int to_int(const Decimal& d) {
  int64_t v = d.to_int64();
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2));
}

// Text comparison with SET EXACT OFF: over the right text's length; a
// left text shorter than the right one is smaller when its bytes match.
int compare_text(const std::string& a, const std::string& b, core::CodePage cp) {
  size_t n = std::min(a.size(), b.size());
  int c = core::collate(std::string_view(a).substr(0, n), std::string_view(b).substr(0, n), cp);
  if (c != 0) return c;
  return b.size() > a.size() ? -1 : 0;
}

int compare(const Value& a, const Value& b, core::CodePage cp) {
  switch (a.type()) {
    case ValueType::kChar: return compare_text(a.as_char(), b.as_char(), cp);
    case ValueType::kNumeric: {
      auto o = a.as_numeric() <=> b.as_numeric();
      return o < 0 ? -1 : (o > 0 ? 1 : 0);
    }
    case ValueType::kDate: {
      auto o = a.as_date() <=> b.as_date();
      return o < 0 ? -1 : (o > 0 ? 1 : 0);
    }
    case ValueType::kLogical: return static_cast<int>(a.as_logical()) - b.as_logical();
    case ValueType::kNil: return 0;
  }
  return 0;
}

bool is_empty(const Value& v) {
  switch (v.type()) {
    case ValueType::kChar: return core::alltrim(v.as_char()).empty();
    case ValueType::kNumeric: return v.as_numeric().is_zero();
    case ValueType::kDate: return v.as_date().is_empty();
    case ValueType::kLogical: return !v.as_logical();
    case ValueType::kNil: return true;
  }
  return true;
}

Status eval_node(const Node& n, const RecordContext& ctx, Value& out);

Status eval_binary(const Node& n, const RecordContext& ctx, Value& out) {
  Value a, b;
  Status st = eval_node(*n.kids[0], ctx, a);
  if (!st) return st;
  st = eval_node(*n.kids[1], ctx, b);
  if (!st) return st;
  switch (n.op) {
    case Op::kAdd:
      if (a.type() == ValueType::kChar) {
        std::string s = a.as_char();
        s += b.as_char();
        out = Value(std::move(s));
      } else if (a.type() == ValueType::kDate) {
        out = Value(a.as_date().add_days(to_int(b.as_numeric())));
      } else if (b.type() == ValueType::kDate) {
        out = Value(b.as_date().add_days(to_int(a.as_numeric())));
      } else {
        out = Value(a.as_numeric() + b.as_numeric());
      }
      return Status::ok();
    case Op::kSub:
      if (a.type() == ValueType::kChar) {
        // xBase text minus: the left text's trailing blanks move to the end.
        std::string_view left = core::rtrim(a.as_char());
        std::string s(left);
        s += b.as_char();
        s.append(a.as_char().size() - left.size(), ' ');
        out = Value(std::move(s));
      } else if (a.type() == ValueType::kDate && b.type() == ValueType::kDate) {
        out = Value(Decimal::from_int(int64_t{a.as_date().julian()} - b.as_date().julian()));
      } else if (a.type() == ValueType::kDate) {
        out = Value(a.as_date().add_days(-to_int(b.as_numeric())));
      } else {
        out = Value(a.as_numeric() - b.as_numeric());
      }
      return Status::ok();
    case Op::kMul:
      out = Value(a.as_numeric() * b.as_numeric());
      return Status::ok();
    case Op::kDiv: {
      const Decimal& x = a.as_numeric();
      const Decimal& y = b.as_numeric();
      int scale = std::min(Decimal::kMaxScale, std::max({x.scale(), y.scale(), 2}) + 4);
      auto q = x.divide(y, scale);
      if (!q) return Status::invalid("expression: division by zero");
      out = Value(*q);
      return Status::ok();
    }
    case Op::kEqEq:
      out = Value(a.type() == ValueType::kChar ? a.as_char() == b.as_char()
                                                : compare(a, b, ctx.code_page()) == 0);
      return Status::ok();
    case Op::kEq: out = Value(compare(a, b, ctx.code_page()) == 0); return Status::ok();
    case Op::kNe: out = Value(compare(a, b, ctx.code_page()) != 0); return Status::ok();
    case Op::kLt: out = Value(compare(a, b, ctx.code_page()) < 0); return Status::ok();
    case Op::kLe: out = Value(compare(a, b, ctx.code_page()) <= 0); return Status::ok();
    case Op::kGt: out = Value(compare(a, b, ctx.code_page()) > 0); return Status::ok();
    case Op::kGe: out = Value(compare(a, b, ctx.code_page()) >= 0); return Status::ok();
    case Op::kContains:
      out = Value(b.as_char().find(a.as_char()) != std::string::npos);
      return Status::ok();
    case Op::kNeg:
      break;
  }
  return Status::invalid("expression: bad operator");
}

Status number_width(const Node& n, std::span<const Value> args, int& width, int& decimals) {
  const Node& arg = *n.kids[0];
  if (args.size() >= 2) {
    int64_t w = args[1].as_numeric().to_int64();
    if (w < 1 || w > kMaxTextLength) return Status::invalid("expression: STR length out of range");
    width = static_cast<int>(w);
    decimals = 0;
    if (args.size() == 3) {
      int64_t d = args[2].as_numeric().to_int64();
      if (d < 0 || d > Decimal::kMaxScale) {
        return Status::invalid("expression: STR decimals out of range");
      }
      decimals = static_cast<int>(d);
    }
  } else if (arg.kind == Node::Kind::kField && arg.size) {
    width = arg.size->width;
    decimals = arg.size->decimals;
  } else {
    width = kDefaultNumberWidth;
    decimals = 0;
  }
  return Status::ok();
}

Status eval_call(const Node& n, const RecordContext& ctx, Value& out) {
  if (n.fn == Fn::kIif) {
    Value cond;
    Status st = eval_node(*n.kids[0], ctx, cond);
    if (!st) return st;
    return eval_node(*n.kids[cond.as_logical() ? 1 : 2], ctx, out);
  }
  Value args_store[3];
  std::span<Value> args(args_store, n.kids.size());
  for (size_t i = 0; i < n.kids.size(); ++i) {
    Status st = eval_node(*n.kids[i], ctx, args[i]);
    if (!st) return st;
  }
  switch (n.fn) {
    case Fn::kStr:
    case Fn::kStrzero: {
      int width = 0, decimals = 0;
      Status st = number_width(n, args, width, decimals);
      if (!st) return st;
      const Decimal& v = args[0].as_numeric();
      out = Value(n.fn == Fn::kStr ? core::str(v, width, decimals)
                                   : core::strzero(v, width, decimals));
      return Status::ok();
    }
    case Fn::kDtos: out = Value(args[0].as_date().dtos()); return Status::ok();
    case Fn::kStod: out = Value(core::Date::from_dtos(args[0].as_char())); return Status::ok();
    case Fn::kUpper: out = Value(core::upper(args[0].as_char(), ctx.code_page())); break;
    case Fn::kLower: out = Value(core::lower(args[0].as_char(), ctx.code_page())); break;
    case Fn::kSubstr: {
      int count = args.size() == 3 ? std::max(0, to_int(args[2].as_numeric())) : -1;
      out = Value(core::substr(args[0].as_char(), to_int(args[1].as_numeric()), count));
      break;
    }
    case Fn::kLeft:
      out = Value(core::left(args[0].as_char(), std::max(0, to_int(args[1].as_numeric()))));
      break;
    case Fn::kRight:
      out = Value(core::right(args[0].as_char(), std::max(0, to_int(args[1].as_numeric()))));
      break;
    case Fn::kRtrim: out = Value(std::string(core::rtrim(args[0].as_char()))); break;
    case Fn::kLtrim: out = Value(std::string(core::ltrim(args[0].as_char()))); break;
    case Fn::kAlltrim: out = Value(std::string(core::alltrim(args[0].as_char()))); break;
    case Fn::kYear: out = Value(Decimal::from_int(args[0].as_date().year())); break;
    case Fn::kMonth: out = Value(Decimal::from_int(args[0].as_date().month())); break;
    case Fn::kDay: out = Value(Decimal::from_int(args[0].as_date().day())); break;
    case Fn::kChr: {
      int64_t code = args[0].as_numeric().to_int64();
      out = Value(std::string(1, static_cast<char>(static_cast<unsigned char>(code & 0xFF))));
      break;
    }
    case Fn::kEmpty: out = Value(is_empty(args[0])); break;
    case Fn::kRecno: out = Value(Decimal::from_int(ctx.recno())); break;
    case Fn::kDeleted: out = Value(ctx.deleted()); break;
    case Fn::kIif: break;
  }
  return Status::ok();
}

Status eval_node(const Node& n, const RecordContext& ctx, Value& out) {
  switch (n.kind) {
    case Node::Kind::kLiteral:
      out = n.literal;
      return Status::ok();
    case Node::Kind::kField: {
      std::optional<Value> v = ctx.field(n.alias, n.name);
      if (!v) {
        return Status::not_found("expression: no field " +
                                 (n.alias.empty() ? n.name : n.alias + "->" + n.name));
      }
      if (v->type() != n.type) {
        return Status::invalid("expression: field " + n.name + " is " + type_name(v->type()) +
                               ", compiled as " + type_name(n.type));
      }
      out = std::move(*v);
      return Status::ok();
    }
    case Node::Kind::kInArea: {
      const RecordContext* area = ctx.alias_context(n.alias);
      if (area == nullptr) return Status::not_found("expression: no alias " + n.alias);
      return eval_node(*n.kids[0], *area, out);
    }
    case Node::Kind::kUnary: {
      Status st = eval_node(*n.kids[0], ctx, out);
      if (!st) return st;
      out = Value(-out.as_numeric());
      return Status::ok();
    }
    case Node::Kind::kBinary:
      return eval_binary(n, ctx, out);
    case Node::Kind::kConcat: {
      std::string text;
      text.reserve(64);
      Value part;
      for (const NodePtr& kid : n.kids) {
        Status st = eval_node(*kid, ctx, part);
        if (!st) return st;
        text += part.as_char();
      }
      out = Value(std::move(text));
      return Status::ok();
    }
    case Node::Kind::kAnd:
    case Node::Kind::kOr: {
      Status st = eval_node(*n.kids[0], ctx, out);
      if (!st) return st;
      bool left = out.as_logical();
      if (n.kind == Node::Kind::kAnd ? !left : left) return Status::ok();
      return eval_node(*n.kids[1], ctx, out);
    }
    case Node::Kind::kNot: {
      Status st = eval_node(*n.kids[0], ctx, out);
      if (!st) return st;
      out = Value(!out.as_logical());
      return Status::ok();
    }
    case Node::Kind::kCall:
      return eval_call(n, ctx, out);
  }
  return Status::invalid("expression: bad node");
}

}  // namespace

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

core::Result<Expression> Expression::compile(std::string_view text, const RecordContext& probe) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.status();
  if (tokens->size() == 1) return error_at(text, 0, "empty expression");
  Parser parser(text, std::move(tokens.value()), probe);
  auto root = parser.parse();
  if (!root) return root.status();
  Expression e;
  e.type_ = root.value()->type;
  e.root_ = std::move(root.value());
  e.text_ = std::string(text);
  return e;
}

core::Result<Value> Expression::eval(const RecordContext& ctx) const {
  Value v;
  Status st = eval_node(*root_, ctx, v);
  if (!st) return st;
  return v;
}

const std::string& Expression::text() const { return text_; }

ValueType Expression::type() const { return type_; }

}  // namespace xbase
