// Errors as values. The table layer and everything below it report failures
// through Status / Result instead of throwing.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace core {

class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kCorruption, kInvalid, kIo, kLocked, kExists, kUnsupported, kCancelled };

  Status() = default;
  static Status ok() { return Status(); }
  static Status not_found(std::string m) { return Status(Code::kNotFound, std::move(m)); }
  static Status corruption(std::string m) { return Status(Code::kCorruption, std::move(m)); }
  static Status invalid(std::string m) { return Status(Code::kInvalid, std::move(m)); }
  static Status io(std::string m) { return Status(Code::kIo, std::move(m)); }
  static Status locked(std::string m) { return Status(Code::kLocked, std::move(m)); }
  static Status exists(std::string m) { return Status(Code::kExists, std::move(m)); }
  static Status unsupported(std::string m) { return Status(Code::kUnsupported, std::move(m)); }
  // The user gave the operation up (a wait for another station's lock, say):
  // nothing was done, and nothing is to be tried again by itself.
  static Status cancelled(std::string m) { return Status(Code::kCancelled, std::move(m)); }

  bool is_ok() const { return code_ == Code::kOk; }
  explicit operator bool() const { return is_ok(); }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  std::string to_string() const;
  // Says that a failure here has nothing left to tell or undo (a clean-up
  // path that is already failing, a destructor). Every other result is looked at.
  void ignore_error() const {}

 private:
  Status(Code c, std::string m) : code_(c), message_(std::move(m)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// A value or the Status that explains why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}          // NOLINT: implicit on purpose
  Result(Status status) : v_(std::move(status)) {}   // NOLINT
  bool is_ok() const { return v_.index() == 0; }
  explicit operator bool() const { return is_ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() { return std::get<0>(v_); }
  Status status() const { return is_ok() ? Status::ok() : std::get<1>(v_); }
  void ignore_error() const {}

 private:
  std::variant<T, Status> v_;
};

// The system's text of the error number `err` (errno), in English whatever
// the locale: the failures the table layer reports read the same on every
// machine, and the layers that speak Polish can find the cause in them.
std::string errno_text(int err);

}  // namespace core
