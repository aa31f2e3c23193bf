#include "xmerlo/picture.h"

#include <algorithm>
#include <cctype>

#include "core/ascii.h"

namespace xmerlo {
namespace {

bool digit_slot(char c) { return c == '9' || c == '#'; }

}  // namespace

Picture Picture::parse(std::string_view text) {
  Picture p;
  if (!text.empty() && text[0] == '@') {
    size_t i = 1;
    while (i < text.size() && text[i] != ' ') {
      char f = core::ascii_upper(text[i]);
      if (f == 'D') p.date = true;
      else if (f == '!') p.upper = true;
      else if (f == 'Z') p.blank_zero = true;
      else if (f == 'B') p.left = true;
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
  for (char c : mask)
    if (digit_slot(c)) return true;
  return false;
}

size_t Picture::point() const {
  bool seen_digit = false;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (digit_slot(mask[i])) seen_digit = true;
    else if (mask[i] == '.' && seen_digit) return i;
  }
  return std::string::npos;
}

int Picture::integer_digits() const {
  const size_t end = std::min(point(), mask.size());
  int n = 0;
  for (size_t i = 0; i < end; ++i)
    if (digit_slot(mask[i])) ++n;
  return n;
}

int Picture::decimals() const {
  const size_t dot = point();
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
  const core::Decimal r = value.round(decimals);
  if (p.blank_zero && r.is_zero()) return std::string(m.size(), ' ');
  const bool negative = r.is_negative();
  const std::string text = (negative ? -r : r).to_string(decimals);  // "1234.50"
  const size_t dot = text.find('.');
  const std::string ints = text.substr(0, dot);
  const std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);

  auto overflow = [&m] {
    std::string stars = m;
    for (char& c : stars)
      if (digit_slot(c)) c = '*';
    return stars;
  };

  const size_t mask_point = p.point();
  const size_t int_end = std::min(mask_point, m.size());
  size_t first_slot = int_end;
  for (size_t i = 0; i < int_end; ++i)
    if (digit_slot(m[i])) {
      first_slot = i;
      break;
    }

  std::string out = m;
  // Integer digits right to left over the digit positions before the point.
  size_t next = ints.size();
  size_t first_digit = int_end;
  for (size_t i = int_end; i-- > 0 && next > 0;) {
    if (!digit_slot(m[i])) continue;
    out[i] = ints[--next];
    first_digit = i;
  }
  if (next > 0) return overflow();
  for (size_t i = first_slot; i < first_digit; ++i) out[i] = ' ';
  if (negative) {
    if (first_digit <= first_slot) return overflow();
    out[first_digit - 1] = '-';
  }
  // Decimals left to right over the digit positions after the point.
  if (mask_point != std::string::npos) {
    size_t f = 0;
    for (size_t i = mask_point + 1; i < m.size(); ++i)
      if (digit_slot(m[i])) out[i] = f < frac.size() ? frac[f++] : '0';
  }
  if (p.left) {
    const size_t lead = out.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) out = out.substr(lead) + std::string(lead, ' ');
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
          char u = core::ascii_upper(c);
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
      if (p.scroll > 0 && out.size() > static_cast<size_t>(p.scroll)) out.resize(static_cast<size_t>(p.scroll));
      return out;
    }
  }
  return std::string();
}

}  // namespace xmerlo
