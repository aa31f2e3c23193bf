#include "xbase/expr/expr_eval.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <span>
#include <vector>

#include "core/ascii.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"

namespace xbase::expr {

namespace {

using core::Decimal;
using core::Status;
using Node = Expression::Node;
using NodePtr = std::unique_ptr<Node>;

// STR()/STRZERO() without a length, for a value that is not a field of
// known width: ten places, no decimals.
constexpr int kDefaultNumberWidth = 10;
// Longest text a length argument may ask for (the longest character field).
constexpr int64_t kMaxTextLength = 65535;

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

}  // namespace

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

}  // namespace xbase::expr
