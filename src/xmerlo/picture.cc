#include "xmerlo/picture.h"

#include <cctype>

namespace xmerlo {
namespace {

bool digit_slot(char c) { return c == '9' || c == '#'; }

}  // namespace

Picture Picture::parse(std::string_view text) {
  Picture p;
  if (!text.empty() && text[0] == '@') {
    size_t i = 1;
    while (i < text.size() && text[i] != ' ') {
      char f = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      if (f == 'D') p.date = true;
      else if (f == '!') p.upper = true;
      else if (f == 'Z') p.blank_zero = true;
      else if (f == 'S') {
        int n = 0;
        while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
          n = n * 10 + (text[++i] - '0');
        p.scroll = n;
      }
      ++i;
    }
    if (i < text.size()) p.mask = std::string(text.substr(i + 1));
  } else {
    p.mask = std::string(text);
  }
  return p;
}

bool Picture::numeric_mask() const {
  if (mask.empty()) return false;
  for (char c : mask)
    if (digit_slot(c)) return true;
  return false;
}

int Picture::integer_digits() const {
  int n = 0;
  for (char c : mask) {
    if (c == '.') break;
    if (digit_slot(c)) ++n;
  }
  return n;
}

int Picture::decimals() const {
  size_t dot = mask.find('.');
  if (dot == std::string::npos) return 0;
  int n = 0;
  for (size_t i = dot + 1; i < mask.size(); ++i)
    if (digit_slot(mask[i])) ++n;
  return n;
}

std::string transform_number(const core::Decimal& value, const Picture& p) {
  if (!p.numeric_mask()) {
    return p.blank_zero && value.is_zero() ? std::string() : value.to_string();
  }
  const std::string& m = p.mask;
  const int decimals = p.decimals();
  if (p.blank_zero && value.round(decimals).is_zero()) return std::string(m.size(), ' ');
  core::Decimal r = value.round(decimals);
  const bool negative = r.is_negative();
  std::string text = (negative ? -r : r).to_string(decimals);  // "1234.50"
  size_t dot = text.find('.');
  std::string int_digits = text.substr(0, dot);
  std::string frac_digits = dot == std::string::npos ? "" : text.substr(dot + 1);
  const int slots = p.integer_digits();
  if (static_cast<int>(int_digits.size()) + (negative ? 1 : 0) > slots) return std::string(m.size(), '*');

  std::string out(m.size(), ' ');
  size_t mask_dot = m.find('.');
  size_t int_end = mask_dot == std::string::npos ? m.size() : mask_dot;
  // Integer part, right to left.
  int next = static_cast<int>(int_digits.size()) - 1;
  bool sign_done = !negative;
  for (int i = static_cast<int>(int_end) - 1; i >= 0; --i) {
    char c = m[i];
    if (digit_slot(c)) {
      if (next >= 0) out[i] = int_digits[next--];
      else if (!sign_done) { out[i] = '-'; sign_done = true; }
    } else if (c == ',') {
      out[i] = next >= 0 ? ',' : ' ';
    } else {
      out[i] = c;
    }
  }
  if (mask_dot != std::string::npos) {
    out[mask_dot] = '.';
    size_t f = 0;
    for (size_t i = mask_dot + 1; i < m.size(); ++i) {
      if (digit_slot(m[i])) out[i] = f < frac_digits.size() ? frac_digits[f++] : '0';
      else out[i] = m[i];
    }
  }
  return out;
}

std::string transform(const xbase::Value& value, std::string_view picture, core::CodePage cp) {
  Picture p = Picture::parse(picture);
  switch (value.type()) {
    case xbase::ValueType::kNil:
      return std::string();
    case xbase::ValueType::kNumeric:
      return transform_number(value.as_numeric(), p);
    case xbase::ValueType::kDate:
      return value.as_date().dmy();
    case xbase::ValueType::kLogical:
      return value.as_logical() ? "T" : "N";
    case xbase::ValueType::kChar: {
      const std::string& s = value.as_char();
      std::string out;
      if (p.mask.empty()) {
        out = s;
      } else {
        size_t k = 0;
        for (char c : p.mask) {
          char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          if (u == 'X' || u == '9' || u == '#' || u == 'A' || u == 'N' || u == '!' || u == 'L' ||
              u == 'Y') {
            char ch = k < s.size() ? s[k] : ' ';
            ++k;
            if (c == '!') ch = static_cast<char>(core::to_upper(static_cast<unsigned char>(ch), cp));
            out += ch;
          } else {
            out += c;
          }
        }
      }
      if (p.upper) out = core::upper(out, cp);
      return out;
    }
  }
  return std::string();
}

}  // namespace xmerlo
