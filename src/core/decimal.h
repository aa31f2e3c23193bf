// Exact decimal amounts. Money never passes through binary floating point:
// a Decimal is an integer count of units of 10^-scale.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

class Decimal {
 public:
  static constexpr int kMaxScale = 18;

  constexpr Decimal() = default;
  // value = units / 10^scale
  static Decimal from_units(__int128 units, int scale);
  static Decimal from_int(int64_t value) { return from_units(value, 0); }

  // Parses DBF numeric text and plain decimal text: surrounding blanks,
  // optional sign, digits, optional point and fraction. Blank text is 0.
  // Anything else (letters, two points, overflow, '*' filled) is nullopt.
  static std::optional<Decimal> parse(std::string_view text);

  __int128 units() const { return units_; }
  int scale() const { return scale_; }
  bool is_zero() const { return units_ == 0; }
  bool is_negative() const { return units_ < 0; }
  int sign() const { return units_ < 0 ? -1 : (units_ > 0 ? 1 : 0); }

  // Exact results; the scale of a sum is the larger scale, of a product the
  // sum of the scales (capped at kMaxScale by rounding half away from zero).
  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;
  Decimal operator-() const { return from_units(-units_, scale_); }
  Decimal abs() const;
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }

  // this / divisor rounded half away from zero to `scale` places.
  // Division by zero returns nullopt.
  std::optional<Decimal> divide(const Decimal& divisor, int scale) const;

  // Half away from zero to `places` decimals (places may be negative:
  // -1 rounds to tens). The result has scale max(places, 0).
  Decimal round(int places) const;
  // Toward zero to `places` decimals.
  Decimal trunc(int places) const;
  // Same value with exactly `scale` places (rounds half away from zero
  // when places are dropped).
  Decimal rescale(int scale) const;

  static Decimal max(const Decimal& a, const Decimal& b) { return a < b ? b : a; }
  static Decimal min(const Decimal& a, const Decimal& b) { return a < b ? a : b; }

  // Plain text with exactly scale() decimals: "-12.50", "0", "3.000".
  std::string to_string() const;
  // Text with exactly `decimals` places (rounded half away from zero).
  std::string to_string(int decimals) const;
  // DBF numeric field text: right-aligned in `width`, `decimals` places;
  // a value that does not fit is `width` asterisks, as xBase writes it.
  std::string to_field(int width, int decimals) const;
  // The same text written into out[0, width) without a string; a value
  // that does not fit writes nothing and returns false.
  bool write_field(char* out, int width, int decimals) const;

  // For display scaling and ratios only, never for money.
  double to_double() const;
  // Integer part (toward zero).
  int64_t to_int64() const;

  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  __int128 units_ = 0;
  int scale_ = 0;
};

}  // namespace core
