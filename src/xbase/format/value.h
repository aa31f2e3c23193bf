// A value of the table run time: what a field or an expression yields.
#pragma once

#include <string>
#include <variant>

#include "core/date.h"
#include "core/decimal.h"

namespace xbase {

enum class ValueType { kNil, kChar, kNumeric, kDate, kLogical };

class Value {
 public:
  Value() = default;  // nil
  Value(std::string s) : v_(std::move(s)) {}            // NOLINT
  Value(const char* s) : v_(std::string(s)) {}          // NOLINT
  Value(core::Decimal n) : v_(n) {}                      // NOLINT
  Value(core::Date d) : v_(d) {}                         // NOLINT
  Value(bool b) : v_(b) {}                               // NOLINT

  ValueType type() const { return static_cast<ValueType>(v_.index()); }
  bool is_nil() const { return v_.index() == 0; }
  const std::string& as_char() const { return std::get<std::string>(v_); }
  const core::Decimal& as_numeric() const { return std::get<core::Decimal>(v_); }
  const core::Date& as_date() const { return std::get<core::Date>(v_); }
  bool as_logical() const { return std::get<bool>(v_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::string, core::Decimal, core::Date, bool> v_;
};

}  // namespace xbase
