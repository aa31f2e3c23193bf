#include "core/decimal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace core {

namespace {

using u128 = unsigned __int128;

constexpr int kMaxPow = 38;  // 10^38 is the largest power of ten in u128

constexpr std::array<u128, kMaxPow + 1> make_pow10() {
  std::array<u128, kMaxPow + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kMaxPow; ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr auto kPow10 = make_pow10();

u128 magnitude(__int128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }
__int128 with_sign(u128 mag, bool negative) {
  return negative ? __int128(u128(0) - mag) : __int128(mag);
}

// A 256-bit unsigned number for the products and numerators that do not fit
// 128 bits; only multiplication and division by a 128-bit number are needed.
struct U256 {
  u128 hi = 0;
  u128 lo = 0;
};

U256 mul_wide(u128 a, u128 b) {
  const uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64);
  const uint64_t b0 = uint64_t(b), b1 = uint64_t(b >> 64);
  const u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1;
  const u128 p10 = u128(a1) * b0, p11 = u128(a1) * b1;
  const u128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
  U256 r;
  r.lo = (mid << 64) | uint64_t(p00);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

// Quotient (low 128 bits) and remainder of n / d, d > 0.
void divmod_wide(U256 n, u128 d, u128& quotient, u128& remainder) {
  if (n.hi == 0) {
    quotient = n.lo / d;
    remainder = n.lo % d;
    return;
  }
  // Shift-subtract long division: slow but only reached for values that
  // overflow 128 bits in between.
  u128 rem = 0;
  u128 q = 0;
  for (int i = 255; i >= 0; --i) {
    const bool top = (rem >> 127) != 0;
    const u128 bit = i >= 128 ? (n.hi >> (i - 128)) & 1 : (n.lo >> i) & 1;
    rem = (rem << 1) | bit;
    if (top || rem >= d) {
      rem -= d;
      if (i < 128) q |= u128(1) << i;
    }
  }
  quotient = q;
  remainder = rem;
}

// n / d rounded half away from zero (magnitudes).
u128 div_round(U256 n, u128 d) {
  u128 q, r;
  divmod_wide(n, d, q, r);
  if (r >= d - r) ++q;
  return q;
}

// Drops `digits` decimal places of units, half away from zero.
__int128 drop_digits_round(__int128 units, int digits) {
  if (digits <= 0) return units;
  if (digits > kMaxPow) return 0;
  const u128 d = kPow10[digits];
  const u128 m = magnitude(units);
  u128 q = m / d;
  const u128 r = m % d;
  if (r >= d - r) ++q;
  return with_sign(q, units < 0);
}

__int128 drop_digits_trunc(__int128 units, int digits) {
  if (digits <= 0) return units;
  if (digits > kMaxPow) return 0;
  return units / __int128(kPow10[digits]);
}

// Results beyond 128 bits stop at the largest magnitude instead of
// wrapping (a sum's sign is its first operand's then).
constexpr __int128 kMaxUnits = __int128(~u128(0) >> 1);
__int128 saturated(bool negative) { return negative ? -kMaxUnits : kMaxUnits; }

// units * 10^digits.
__int128 add_digits(__int128 units, int digits) {
  if (digits <= 0 || units == 0) return units;
  __int128 out;
  if (digits > kMaxPow || __builtin_mul_overflow(units, __int128(kPow10[digits]), &out)) {
    return saturated(units < 0);
  }
  return out;
}

__int128 sum(__int128 a, __int128 b) {
  __int128 out;
  return __builtin_add_overflow(a, b, &out) ? saturated(a < 0) : out;
}

__int128 difference(__int128 a, __int128 b) {
  __int128 out;
  return __builtin_sub_overflow(a, b, &out) ? saturated(a < 0) : out;
}

// Compares a*10^da with b*10^db where only one of da, db is positive.
int compare_scaled(__int128 a, int a_scale, __int128 b, int b_scale) {
  const int s = std::max(a_scale, b_scale);
  __int128 x, y;
  const bool ox =
      __builtin_mul_overflow(a, __int128(kPow10[s - a_scale]), &x);
  const bool oy =
      __builtin_mul_overflow(b, __int128(kPow10[s - b_scale]), &y);
  if (ox) return a < 0 ? -1 : 1;  // beyond every 128-bit value
  if (oy) return b < 0 ? 1 : -1;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The text of units / 10^scale (exactly `scale` decimals, a sign when
// negative), written backwards so that it ends just before `end`; returns
// its length (at most kTextBytes: 39 digits, a point, a sign).
constexpr int kTextBytes = 48;
int write_backwards(__int128 units, int scale, char* end) {
  u128 m = magnitude(units);
  char* p = end;
  if (m <= u128(UINT64_MAX)) {
    // Every amount: 64-bit division, many times faster than 128-bit. The
    // fraction's digits and the point, then the whole part's (at least one).
    uint64_t v = uint64_t(m);
    for (int i = 0; i < scale; ++i, v /= 10) *--p = char('0' + v % 10);
    if (scale > 0) *--p = '.';
    do {
      *--p = char('0' + v % 10);
      v /= 10;
    } while (v != 0);
  } else {
    int produced = 0;
    do {
      *--p = char('0' + unsigned(m % 10));
      m /= 10;
      if (++produced == scale) *--p = '.';
    } while (m != 0 || produced <= scale);
  }
  if (units < 0) *--p = '-';
  return int(end - p);
}

}  // namespace

Decimal Decimal::from_units(__int128 units, int scale) {
  Decimal d;
  if (scale < 0) {
    d.units_ = add_digits(units, -scale);
    d.scale_ = 0;
  } else if (scale > kMaxScale) {
    d.units_ = drop_digits_round(units, scale - kMaxScale);
    d.scale_ = kMaxScale;
  } else {
    d.units_ = units;
    d.scale_ = scale;
  }
  return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return Decimal();
  bool negative = false;
  if (text[b] == '-' || text[b] == '+') {
    negative = text[b] == '-';
    ++b;
  }
  u128 units = 0;
  int scale = 0;
  int digits = 0;
  bool point = false;
  const u128 limit = kPow10[kMaxPow];
  for (size_t i = b; i < e; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    ++digits;
    if (point) {
      if (++scale > kMaxScale) return std::nullopt;
    }
    units = units * 10 + u128(c - '0');
    if (units >= limit) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return from_units(with_sign(units, negative), scale);
}

Decimal Decimal::operator+(const Decimal& o) const {
  const int s = std::max(scale_, o.scale_);
  return from_units(sum(add_digits(units_, s - scale_), add_digits(o.units_, s - o.scale_)), s);
}

Decimal Decimal::operator-(const Decimal& o) const {
  const int s = std::max(scale_, o.scale_);
  return from_units(difference(add_digits(units_, s - scale_), add_digits(o.units_, s - o.scale_)), s);
}

Decimal Decimal::operator*(const Decimal& o) const {
  const int s = scale_ + o.scale_;
  const bool negative = (units_ < 0) != (o.units_ < 0);
  const U256 p = mul_wide(magnitude(units_), magnitude(o.units_));
  if (s <= kMaxScale) {
    // Fits whenever the result is representable at all.
    return from_units(with_sign(p.lo, negative), s);
  }
  const u128 q = div_round(p, kPow10[s - kMaxScale]);
  return from_units(with_sign(q, negative), kMaxScale);
}

std::optional<Decimal> Decimal::divide(const Decimal& divisor, int scale) const {
  if (divisor.units_ == 0) return std::nullopt;
  scale = std::clamp(scale, 0, kMaxScale);
  // units / 10^scale_ / (d / 10^dscale) = units * 10^(dscale - scale_) / d,
  // wanted as a count of 10^-scale.
  const int e = scale + divisor.scale_ - scale_;
  const bool negative = (units_ < 0) != (divisor.units_ < 0);
  U256 n{0, magnitude(units_)};
  u128 d = magnitude(divisor.units_);
  if (e > 0) {
    n = mul_wide(n.lo, kPow10[e]);
  } else if (e < 0) {
    // Dividing by a larger number: scale the divisor instead, unless that
    // overflows, in which case the quotient is 0 after rounding anyway
    // (|units| < 10^38 <= the scaled divisor).
    const int k = -e;
    const U256 wide = mul_wide(d, k <= kMaxPow ? kPow10[k] : kPow10[kMaxPow]);
    if (wide.hi != 0 || k > kMaxPow) return from_units(0, scale);
    d = wide.lo;
  }
  return from_units(with_sign(div_round(n, d), negative), scale);
}

Decimal Decimal::round(int places) const {
  if (places >= scale_) return from_units(add_digits(units_, places - scale_), places);
  const __int128 r = drop_digits_round(units_, scale_ - places);
  if (places < 0) return from_units(add_digits(r, -places), 0);
  return from_units(r, places);
}

Decimal Decimal::trunc(int places) const {
  if (places >= scale_) return from_units(add_digits(units_, places - scale_), places);
  const __int128 r = drop_digits_trunc(units_, scale_ - places);
  if (places < 0) return from_units(add_digits(r, -places), 0);
  return from_units(r, places);
}

Decimal Decimal::rescale(int scale) const { return round(std::clamp(scale, 0, kMaxScale)); }

Decimal Decimal::abs() const { return units_ < 0 ? -*this : *this; }

std::string Decimal::to_string() const {
  char buf[kTextBytes];
  const int n = write_backwards(units_, scale_, buf + sizeof buf);
  return std::string(buf + sizeof buf - n, size_t(n));
}

std::string Decimal::to_string(int decimals) const {
  return round(decimals < 0 ? decimals : std::min(decimals, kMaxScale)).to_string();
}

bool Decimal::write_field(char* out, int width, int decimals) const {
  if (width <= 0) return true;
  const int places = std::min(std::max(decimals, 0), kMaxScale);
  const Decimal r = places == scale_ ? *this : round(places);
  char buf[kTextBytes];
  const int n = write_backwards(r.units_, r.scale_, buf + sizeof buf);
  if (n > width) return false;
  std::memset(out, ' ', size_t(width - n));
  std::memcpy(out + (width - n), buf + sizeof buf - n, size_t(n));
  return true;
}

std::string Decimal::to_field(int width, int decimals) const {
  if (width <= 0) return std::string();
  std::string s(size_t(width), ' ');
  if (!write_field(s.data(), width, decimals)) s.assign(size_t(width), '*');
  return s;
}

double Decimal::to_double() const {
  return double(units_) / double(kPow10[scale_]);
}

int64_t Decimal::to_int64() const { return int64_t(units_ / __int128(kPow10[scale_])); }

bool operator==(const Decimal& a, const Decimal& b) {
  return compare_scaled(a.units_, a.scale_, b.units_, b.scale_) == 0;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int c = compare_scaled(a.units_, a.scale_, b.units_, b.scale_);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace core
