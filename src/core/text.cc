#include "core/text.h"

#include <algorithm>

namespace core {

namespace {

// Leading blanks of a right-aligned number become zeros; a minus sign moves
// to the front.
std::string zero_fill(std::string s) {
  if (!s.empty() && s[0] == '*') return s;
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return s;
  const bool negative = s[first] == '-';
  for (size_t i = 0; i < first; ++i) s[i] = '0';
  if (negative) {
    s[first] = '0';
    s[0] = '-';
  }
  return s;
}

}  // namespace

std::string str(const Decimal& n, int width, int decimals) { return n.to_field(width, decimals); }

std::string str(int64_t n, int width) { return Decimal::from_int(n).to_field(width, 0); }

std::string strzero(const Decimal& n, int width, int decimals) {
  return zero_fill(str(n, width, decimals));
}

std::string strzero(int64_t n, int width) { return zero_fill(str(n, width)); }

std::string padr(std::string_view s, int width, char fill) {
  if (width <= 0) return std::string();
  const size_t w = size_t(width);
  if (s.size() >= w) return std::string(s.substr(0, w));
  std::string out(s);
  out.append(w - s.size(), fill);
  return out;
}

std::string padl(std::string_view s, int width, char fill) {
  if (width <= 0) return std::string();
  const size_t w = size_t(width);
  if (s.size() >= w) return std::string(s.substr(0, w));
  std::string out(w - s.size(), fill);
  out.append(s);
  return out;
}

std::string padc(std::string_view s, int width, char fill) {
  if (width <= 0) return std::string();
  const size_t w = size_t(width);
  if (s.size() >= w) return std::string(s.substr(0, w));
  const size_t before = (w - s.size()) / 2;
  std::string out(before, fill);
  out.append(s);
  out.append(w - out.size(), fill);
  return out;
}

std::string_view rtrim(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

std::string_view ltrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

std::string_view alltrim(std::string_view s) { return ltrim(rtrim(s)); }

std::string replicate(std::string_view s, int count) {
  std::string out;
  if (count <= 0 || s.empty()) return out;
  out.reserve(s.size() * size_t(count));
  for (int i = 0; i < count; ++i) out.append(s);
  return out;
}

std::string space(int count) { return count <= 0 ? std::string() : std::string(size_t(count), ' '); }

std::string substr(std::string_view s, int start, int count) {
  const int len = int(s.size());
  // A start of 0 counts as 1; a negative start counts from the end.
  if (start < 0) start = std::max(len + start + 1, 1);
  if (start == 0) start = 1;
  if (start > len) return std::string();
  const size_t from = size_t(start - 1);
  if (count < 0) return std::string(s.substr(from));
  return std::string(s.substr(from, size_t(count)));
}

std::string left(std::string_view s, int count) {
  if (count <= 0) return std::string();
  return std::string(s.substr(0, size_t(count)));
}

std::string right(std::string_view s, int count) {
  if (count <= 0) return std::string();
  if (size_t(count) >= s.size()) return std::string(s);
  return std::string(s.substr(s.size() - size_t(count)));
}

}  // namespace core
