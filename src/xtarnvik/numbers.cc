#include "xtarnvik/numbers.h"

#include <algorithm>
#include <cstdlib>

namespace xtarnvik {

namespace {

struct SplitPicture {
  std::string functions;  // letters after '@', upper case
  std::string_view tmpl;  // the template after the functions
};

SplitPicture split_picture(std::string_view picture) {
  SplitPicture r;
  if (!picture.empty() && picture[0] == '@') {
    size_t end = picture.find(' ');
    std::string_view f = picture.substr(1, end == std::string_view::npos ? picture.size() - 1 : end - 1);
    for (char c : f) r.functions += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    r.tmpl = end == std::string_view::npos ? std::string_view() : picture.substr(end + 1);
  } else {
    r.tmpl = picture;
  }
  return r;
}

bool is_digit_pos(char c) { return c == '9' || c == '#'; }

// Decimal digits of a non-negative integer held in a Decimal of scale 0.
std::string integer_digits(const core::Decimal& whole) {
  std::string s = whole.to_string();
  if (!s.empty() && s[0] == '-') s.erase(0, 1);
  return s;
}

std::string format_number(const core::Decimal& value, std::string_view tmpl, bool left_justify) {
  std::string out(tmpl);
  // Decimal point: the first '.' that follows a digit position.
  size_t point = std::string_view::npos;
  bool seen_digit = false;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (is_digit_pos(tmpl[i])) seen_digit = true;
    if (tmpl[i] == '.' && seen_digit) {
      point = i;
      break;
    }
  }
  const size_t int_end = point == std::string_view::npos ? tmpl.size() : point;
  int decimals = 0;
  if (point != std::string_view::npos)
    for (size_t i = point + 1; i < tmpl.size(); ++i)
      if (is_digit_pos(tmpl[i])) ++decimals;

  const core::Decimal rounded = value.round(decimals);
  const bool negative = rounded.is_negative();
  const core::Decimal magnitude = negative ? -rounded : rounded;
  const std::string ints = integer_digits(magnitude.trunc(0));
  const std::string all = magnitude.to_string(decimals);  // "123.45"
  const std::string frac = decimals > 0 ? all.substr(all.size() - size_t(decimals)) : std::string();

  auto overflow = [&]() {
    std::string stars(tmpl);
    for (char& c : stars)
      if (is_digit_pos(c)) c = '*';
    return stars;
  };

  // Integer part, right to left over the digit positions before the point.
  size_t next = ints.size();
  size_t first_digit = int_end;  // index of the leftmost digit written
  for (size_t i = int_end; i-- > 0;) {
    if (!is_digit_pos(tmpl[i])) continue;
    if (next == 0) break;
    out[i] = ints[--next];
    first_digit = i;
  }
  if (next > 0) return overflow();
  // Blank everything left of the first digit, then the sign.
  for (size_t i = 0; i < first_digit && i < int_end; ++i) out[i] = ' ';
  if (negative) {
    if (first_digit == 0) return overflow();
    out[first_digit - 1] = '-';
  }
  // Fraction, left to right over the digit positions after the point.
  if (point != std::string_view::npos) {
    size_t f = 0;
    for (size_t i = point + 1; i < tmpl.size(); ++i)
      if (is_digit_pos(tmpl[i])) out[i] = f < frac.size() ? frac[f++] : '0';
  }
  if (left_justify) {
    size_t lead = out.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) out = out.substr(lead) + std::string(lead, ' ');
  }
  return out;
}

}  // namespace

core::Decimal E_ROUND(const core::Decimal& x, int places) { return x.round(places); }

core::Decimal E_INT(const core::Decimal& x) { return x.trunc(0); }

std::string E_TRANSFOR(const core::Decimal& value, std::string_view picture) {
  const SplitPicture p = split_picture(picture);
  const std::string_view tmpl = p.tmpl;
  // No template: the number with its own decimals.
  if (tmpl.empty()) return value.to_string();
  if (p.functions.find('Z') != std::string::npos && value.round(9).is_zero())
    return std::string(tmpl.size(), ' ');
  return format_number(value, tmpl, p.functions.find('B') != std::string::npos);
}

std::string E_TRANSFOR(int64_t value, std::string_view picture) {
  return E_TRANSFOR(core::Decimal::from_int(value), picture);
}

std::string E_TRANSFOR(const core::Date& value, std::string_view picture) {
  // "@D" and every other date picture: day.month.year with four digits.
  (void)picture;
  return value.dmy();
}

std::string E_TRANSFOR(std::string_view text, std::string_view picture) {
  const SplitPicture p = split_picture(picture);
  std::string s(text);
  for (size_t i = 0; i < p.functions.size(); ++i) {
    if (p.functions[i] != 'S') continue;
    size_t j = i + 1;
    int n = 0;
    while (j < p.functions.size() && p.functions[j] >= '0' && p.functions[j] <= '9')
      n = n * 10 + (p.functions[j++] - '0');
    if (j > i + 1 && s.size() > size_t(n)) s.resize(size_t(n));
  }
  if (p.functions.find('!') != std::string::npos)
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (p.tmpl.empty()) return s;
  std::string out;
  size_t next = 0;
  for (char t : p.tmpl) {
    switch (t) {
      case 'X': case 'x': case '9': case '#': case 'A': case 'a': case 'N': case 'n': case 'L': case 'Y':
        out += next < s.size() ? s[next++] : ' ';
        break;
      case '!': {
        char c = next < s.size() ? s[next++] : ' ';
        out += char(c >= 'a' && c <= 'z' ? c - 32 : c);
        break;
      }
      default:
        out += t;
    }
  }
  return out;
}

int ASCAN_EXACT(const std::vector<std::string>& array, std::string_view value) {
  for (size_t i = 0; i < array.size(); ++i)
    if (array[i] == value) return int(i + 1);
  return 0;
}

core::Date STOD(std::string_view yyyymmdd) { return core::Date::from_dtos(yyyymmdd); }

core::Date EOM(const core::Date& date) { return date.end_of_month(); }

std::string Z_DUZEJ(std::string_view text, core::CodePage cp) {
  std::string s(text);
  if (!s.empty()) s[0] = char(core::to_upper((unsigned char)s[0], cp));
  return s;
}

}  // namespace xtarnvik
