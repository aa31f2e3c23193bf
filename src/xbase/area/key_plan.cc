/*
 * Turns a parsed key expression into steps that each read one field's bytes at a fixed offset, or
 * give a literal; encode runs the steps over a raw record. make accepts a character key made of
 * pieces that add_piece checks, or a date or numeric key that is one lone field. field_of ties
 * each piece to a field of this table with the expected type. Whole numbers and plain dates take
 * local fast paths, and everything else goes to the core Decimal and Date functions. Each
 * formatting step caches its last input and output.
 */
#include "xbase/area/key_plan.h"

#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"
#include "xbase/expr/expr_node.h"

namespace xbase {

namespace {

using Node = Expression::Node;

// STR()'s default width when the number is no field of known width, and
// the longest text a width may ask for: as the evaluator has them.
constexpr int kDefaultNumberWidth = 10;
constexpr int64_t kMaxTextLength = 65535;

// Only a numeric literal within [lo, hi] is accepted; a width given by an expression or out of
// range fails the whole plan.
bool literal_int(const Node& n, int64_t lo, int64_t hi, int& out) {
  if (n.kind != Node::Kind::kLiteral || n.type != ValueType::kNumeric) return false;
  int64_t v = n.literal.as_numeric().to_int64();
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool KeyPlan::field_of(const Node& n, const DbfHeader& header, char type, Step& step) const {
  if (n.kind != Node::Kind::kField || !n.alias.empty()) return false;
  int i = find_field(header, n.name);
  // A negative index from find_field, or a field with another type letter, rejects the piece.
  if (i < 0 || header.fields[i].type != type) return false;
  step.field = &header.fields[i];
  step.offset = header.offsets[i];
  return true;
}

bool KeyPlan::add_piece(const Node& n, const DbfHeader& header) {
  Step s;
  if (n.kind == Node::Kind::kLiteral && n.type == ValueType::kChar) {
    s.piece = Piece::kLiteral;
    s.literal = n.literal.as_char();
  } else if (n.kind == Node::Kind::kField) {
    s.piece = Piece::kChar;
    if (!field_of(n, header, 'C', s)) return false;
  } else if (n.kind != Node::Kind::kCall) {
    return false;
  } else if (n.fn == expr::Fn::kUpper || n.fn == expr::Fn::kDtos) {
    s.piece = n.fn == expr::Fn::kUpper ? Piece::kUpper : Piece::kDtos;
    // UPPER needs a character field and DTOS a date field directly as the argument; any other
    // argument shape leaves the key to the evaluator.
    if (!field_of(*n.kids[0], header, n.fn == expr::Fn::kUpper ? 'C' : 'D', s)) return false;
  } else if (n.fn == expr::Fn::kStr || n.fn == expr::Fn::kStrzero) {
    s.piece = n.fn == expr::Fn::kStr ? Piece::kStr : Piece::kStrzero;
    const Node& arg = *n.kids[0];
    if (arg.kind == Node::Kind::kField) {
      s.source = Source::kField;
      if (!field_of(arg, header, 'N', s)) return false;
    } else if (arg.kind == Node::Kind::kCall &&
               (arg.fn == expr::Fn::kYear || arg.fn == expr::Fn::kMonth || arg.fn == expr::Fn::kDay)) {
      s.source = arg.fn == expr::Fn::kYear ? Source::kYear
                 : arg.fn == expr::Fn::kMonth ? Source::kMonth : Source::kDay;
      if (!field_of(*arg.kids[0], header, 'D', s)) return false;
    } else {
      return false;
    }
    // The width and decimals as the evaluator takes them.
    if (n.kids.size() >= 2) {
      // When a width is given and there is no third argument, decimals are zero: STR(n, 8) uses
      // width 8 and 0 decimals even if the field has 2.
      if (!literal_int(*n.kids[1], 1, kMaxTextLength, s.width)) return false;
      s.decimals = 0;
      if (n.kids.size() == 3 && !literal_int(*n.kids[2], 0, core::Decimal::kMaxScale, s.decimals)) {
        return false;
      }
    } else if (arg.kind == Node::Kind::kField && arg.size) {
      s.width = arg.size->width;
      s.decimals = arg.size->decimals;
    } else {
      s.width = kDefaultNumberWidth;
      s.decimals = 0;
    }
  } else {
    return false;
  }
  steps_.push_back(std::move(s));
  return true;
}

std::optional<KeyPlan> KeyPlan::make(const Expression& key, const DbfHeader& header,
                                     const TagInfo& info, core::CodePage cp) {
  KeyPlan p;
  p.type_ = info.type;
  p.length_ = static_cast<size_t>(info.key_length);
  p.cp_ = cp;
  const Node& root = key.root();
  switch (info.type) {
    case KeyType::kChar:
      // A character tag needs a character-typed root, and anything more than a single piece must
      // be a kConcat in which every kid is a plannable piece.
      if (root.type != ValueType::kChar) return std::nullopt;
      if (root.kind == Node::Kind::kConcat) {
        for (const auto& kid : root.kids) {
          if (!p.add_piece(*kid, header)) return std::nullopt;
        }
      } else if (!p.add_piece(root, header)) {
        return std::nullopt;
      }
      return p;
    case KeyType::kDate:
    // A date or numeric key must be a bare field of the matching type, and its step is the only
    // one, because encode returns from it.
    case KeyType::kNumeric: {
      Step s;
      s.piece = info.type == KeyType::kDate ? Piece::kDate : Piece::kNumber;
      if (!p.field_of(root, header, info.type == KeyType::kDate ? 'D' : 'N', s)) return std::nullopt;
      p.steps_.push_back(std::move(s));
      return p;
    }
    case KeyType::kLogical:
      break;
  }
  return std::nullopt;
}

namespace {

// A whole number of a numeric field's text (blanks, an optional minus,
// digits), as Decimal::parse reads it; false for any other text.
bool whole_number(std::string_view text, int64_t& out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  // More than 18 digits could overflow int64, and an empty digit run (all blanks, or a lone minus)
  // goes to the Decimal path.
  if (i == text.size() || text.size() - i > 18) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

// STR(v, width) and STRZERO(v, width) of a whole number: right-aligned,
// stars when it does not fit, zeros before the digits (and the minus
// first) for STRZERO.
void format_whole(int64_t v, int width, bool zeros, std::string& out) {
  char digits[24];
  int n = 0;
  // The magnitude is taken in unsigned arithmetic, so negating a negative value cannot overflow.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  // E.g. v = -42 with width 5: len is 3, STR gives "  -42" and STRZERO gives "-0042"; with width 2
  // both give "**".
  int len = n + (v < 0 ? 1 : 0);
  if (len > width) {
    out.append(static_cast<size_t>(width), '*');
    return;
  }
  if (v < 0 && zeros) out += '-';
  out.append(static_cast<size_t>(width - len), zeros ? '0' : ' ');
  if (v < 0 && !zeros) out += '-';
  while (n > 0) out += digits[--n];
}

// Year, month and day of a date field's text when it is a plain valid
// date of the years 1583-9999 (where from_dtos() takes it as written);
// false for all else (blank, malformed, impossible), left to the Date path.
bool plain_date(std::string_view text, int& y, int& m, int& d) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  y = num(0, 4);
  m = num(4, 2);
  d = num(6, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years before 1583, month 0, day 0 and days past the month's end go to Date; 20230229 fails
  // because 2023 is not a leap year.
  if (y < 1583 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

void KeyPlan::format(const Step& s, std::string_view text, std::string& out) const {
  int y = 0, m = 0, d = 0;
  if (s.piece == Piece::kDtos) {
    // A plain valid date is already its own DTOS text, so it is copied without building a Date.
    if (plain_date(text, y, m, d)) {
      out += text;
    } else {
      out += core::Date::from_dtos(text).dtos();
    }
    return;
  }
  int64_t whole = 0;
  // The fast path needs zero requested decimals and either a field with no decimals holding a
  // whole number, or a plain date to take a part from. E.g. STR(YEAR(d)) of 20240315 gives "
  // 2024".
  bool is_whole = s.decimals == 0 &&
                  (s.source == Source::kField ? s.field->decimals == 0 && whole_number(text, whole)
                                              : plain_date(text, y, m, d));
  if (is_whole) {
    if (s.source != Source::kField) whole = s.source == Source::kYear ? y : s.source == Source::kMonth ? m : d;
    format_whole(whole, s.width, s.piece == Piece::kStrzero, out);
    return;
  }
  core::Decimal v;
  if (s.source == Source::kField) {
    v = decode_field(*s.field, text).as_numeric();
  } else {
    core::Date d = core::Date::from_dtos(text);
    v = core::Decimal::from_int(s.source == Source::kYear    ? d.year()
                                : s.source == Source::kMonth ? d.month()
                                                             : d.day());
  }
  out += s.piece == Piece::kStr ? core::str(v, s.width, s.decimals)
                                : core::strzero(v, s.width, s.decimals);
}

void KeyPlan::encode(std::string_view record, std::string& out) const {
  out.clear();
  for (const Step& s : steps_) {
    std::string_view text;
    if (s.field) text = record.substr(s.offset, static_cast<size_t>(s.field->length));
    switch (s.piece) {
      case Piece::kLiteral: out += s.literal; break;
      case Piece::kChar: out += text; break;
      case Piece::kUpper:
        for (char c : text) out += static_cast<char>(core::to_upper(static_cast<unsigned char>(c), cp_));
        break;
      case Piece::kDtos:
      case Piece::kStr:
      case Piece::kStrzero:
        // Records that repeat a field's text, such as the same date in natural order, reuse the
        // cached bytes instead of formatting again.
        if (text != s.seen) {
          s.seen.assign(text);
          s.gave.clear();
          format(s, text, s.gave);
        }
        out += s.gave;
        break;
      case Piece::kDate:
        // Date and numeric keys replace out with the encoded number and return before the padding
        // below, so their length comes from encode_number and not from length_.
        out = keys::encode_number(static_cast<double>(core::Date::from_dtos(text).julian()));
        return;
      case Piece::kNumber:
        out = keys::encode_number(decode_field(*s.field, text).as_numeric().to_double());
        return;
    }
  }
  // A character key is padded with blanks to the tag's key length, or cut to that length when the
  // pieces give more.
  out.resize(length_, ' ');
}

}  // namespace xbase
