// Errors as values. The table layer and everything below it report failures
// through Status / Result instead of throwing.
//
// Every Status and Result a call returns is looked at: its code or value
// read, or `.ignore_error()` said where dropping it is meant. In a build with
// the check (ZZ_CHECKED_RESULTS: every build that runs the tests, the
// sanitizers or the fuzzers) one that is destroyed, or assigned over, before
// that stops the program at once, naming the file and line that made it.
// A copy or a move hands the look on: the new object owes it, the one it was
// made from no longer does (a copy keeps its value, a Status moved from
// reads as a success), so that of a result passed on at least the last
// holder is looked at. A Status made by its default constructor is a
// placeholder that owes nothing until a result is assigned to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace core {

// Where a Status or Result was made: the compiler fills it in at the call
// (a default argument). Empty in a build without the check.
class Origin {
 public:
#ifdef ZZ_CHECKED_RESULTS
  constexpr Origin(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
      : file_(file), line_(line) {}
  const char* file() const { return file_; }
  unsigned line() const { return line_; }

 private:
  const char* file_;
  unsigned line_;
#else
  constexpr Origin() noexcept = default;
#endif
};

namespace status_internal {

#ifdef ZZ_CHECKED_RESULTS
// Stops the program: a result made at `made` was dropped unseen. Returns
// only while an exception unwinds the stack (that failure is the one told).
void dropped_unseen(Origin made);

// The duty to look at one result.
class LookOwed {
 public:
  LookOwed() noexcept : made_(nullptr, 0), owed_(false) {}
  explicit LookOwed(Origin made) noexcept : made_(made), owed_(true) {}
  // A copy hands the look on as a move does (see the top of this file).
  LookOwed(const LookOwed& o) noexcept : made_(o.made_), owed_(o.owed_) { o.owed_ = false; }
  LookOwed(LookOwed&& o) noexcept : LookOwed(static_cast<const LookOwed&>(o)) {}
  LookOwed& operator=(const LookOwed& o) noexcept {
    if (this != &o) {
      settle();
      made_ = o.made_;
      owed_ = o.owed_;
      o.owed_ = false;
    }
    return *this;
  }
  LookOwed& operator=(LookOwed&& o) noexcept { return *this = static_cast<const LookOwed&>(o); }
  ~LookOwed() { settle(); }
  void looked() const noexcept { owed_ = false; }
  Origin made() const noexcept { return made_; }

 private:
  void settle() noexcept {
    if (owed_) dropped_unseen(made_);
    owed_ = false;
  }
  Origin made_;
  mutable bool owed_;
};
#else
class LookOwed {
 public:
  LookOwed() noexcept = default;
  explicit LookOwed(Origin) noexcept {}
  void looked() const noexcept {}
  Origin made() const noexcept { return {}; }
};
#endif

}  // namespace status_internal

// What a failure is about, as data: the layers above tell a failure in
// their own words from these, never by reading its message (which is for
// people and may be worded anew). As SQLite's extended result codes do,
// the cause refines the Status's code.
struct Cause {
  int err = 0;         // the system's error number (errno) behind it; 0: none
  int fault = 0;       // the table layer's own cause (xbase::Fault); 0: none
  std::string file;    // the file it concerns
  std::string name;    // the field or tag it concerns
  std::string value;   // the value at fault, as text
  uint64_t at = 0;     // where: an offset in the file, a count, a length
  uint64_t bound = 0;  // what `at` should be within (the fault says which)
};

class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kCorruption, kInvalid, kIo, kLocked, kExists, kUnsupported, kCancelled };

  // A placeholder success that owes no look (a variable a result is
  // assigned to later).
  Status() noexcept = default;
  static Status ok(Origin made = {}) { return Status(made); }
  static Status not_found(std::string m, Origin made = {}) { return Status(Code::kNotFound, std::move(m), made); }
  static Status corruption(std::string m, Origin made = {}) { return Status(Code::kCorruption, std::move(m), made); }
  static Status invalid(std::string m, Origin made = {}) { return Status(Code::kInvalid, std::move(m), made); }
  static Status io(std::string m, Origin made = {}) { return Status(Code::kIo, std::move(m), made); }
  static Status locked(std::string m, Origin made = {}) { return Status(Code::kLocked, std::move(m), made); }
  static Status exists(std::string m, Origin made = {}) { return Status(Code::kExists, std::move(m), made); }
  static Status unsupported(std::string m, Origin made = {}) { return Status(Code::kUnsupported, std::move(m), made); }
  // The user gave the operation up (a wait for another station's lock, say):
  // nothing was done, and nothing is to be tried again by itself.
  static Status cancelled(std::string m, Origin made = {}) { return Status(Code::kCancelled, std::move(m), made); }
  // A failure of `code` (not kOk) with the message `m` and its cause.
  static Status of(Code code, std::string m, Cause cause, Origin made = {}) {
    return Status(code, std::move(m), made, std::move(cause));
  }
  // A call to the system that failed with the error number `err` (errno):
  // Code::kIo, the message "`what`: " and the system's text of `err`.
  static Status system_error(std::string what, int err, Origin made = {});

  bool is_ok() const {
    owed_.looked();
    return state_.get() == nullptr;
  }
  explicit operator bool() const { return is_ok(); }
  Code code() const {
    owed_.looked();
    return state_.get() != nullptr ? state_.get()->code : Code::kOk;
  }
  const std::string& message() const;
  // What the failure is about (all empty for a success).
  const Cause& cause() const;
  std::string to_string() const;
  // The same failure (code and cause) told with the message `m`, and of
  // `file` where the cause names no file yet: for a caller that puts what
  // it was doing before a failure it passes on. A success stays one.
  Status with_message(std::string m, std::string_view file = {}, Origin made = {}) const;
  // Says that a failure here has nothing left to tell or undo (a clean-up
  // path that is already failing, a destructor). Every other result is looked at.
  void ignore_error() const { owed_.looked(); }

 private:
  template <typename T>
  friend class Result;
  struct State {
    Code code;
    std::string message;
    Cause cause;
  };
  // A failure's state, copied whole with its Status (failures are few).
  class Failure {
   public:
    Failure() noexcept = default;
    explicit Failure(State s) : p_(std::make_unique<State>(std::move(s))) {}
    Failure(const Failure& o) : p_(o.p_ ? std::make_unique<State>(*o.p_) : nullptr) {}
    Failure(Failure&& o) noexcept = default;
    Failure& operator=(const Failure& o) {
      if (this != &o) p_ = o.p_ ? std::make_unique<State>(*o.p_) : nullptr;
      return *this;
    }
    Failure& operator=(Failure&& o) noexcept = default;
    const State* get() const { return p_.get(); }

   private:
    std::unique_ptr<State> p_;
  };
  explicit Status(Origin made) : owed_(made) {}
  Status(Code c, std::string m, Origin made, Cause cause = {})
      : state_(State{c, std::move(m), std::move(cause)}), owed_(made) {}
  Status(Failure state, Origin made) : state_(std::move(state)), owed_(made) {}

  Failure state_;  // empty: success
  [[no_unique_address]] status_internal::LookOwed owed_;
};

// A value or the Status that explains why there is none. Taking the value
// counts as looking (a Result without one has none to give: std::get
// throws).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value, Origin made = {}) : v_(std::in_place_index<0>, std::move(value)), owed_(made) {}  // NOLINT: implicit on purpose
  Result(Status status)                                                                       // NOLINT
      : v_(std::in_place_index<1>, std::move(status.state_)), owed_(status.owed_.made()) {
    status.owed_.looked();
  }
  bool is_ok() const {
    owed_.looked();
    return v_.index() == 0;
  }
  explicit operator bool() const { return is_ok(); }
  T& value() & {
    owed_.looked();
    return std::get<0>(v_);
  }
  const T& value() const& {
    owed_.looked();
    return std::get<0>(v_);
  }
  T&& value() && {
    owed_.looked();
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  // The failure (a success when there is a value), owing a look of its own.
  Status status() const {
    owed_.looked();
    if (v_.index() == 0) return Status(owed_.made());
    return Status(std::get<1>(v_), owed_.made());
  }
  void ignore_error() const { owed_.looked(); }

 private:
  std::variant<T, Status::Failure> v_;
  [[no_unique_address]] status_internal::LookOwed owed_;
};

// `first` when it failed, else `then`: of a step and the clean-up after it
// (a lock let go), the step's failure is the news, and the clean-up's that
// comes with it is dropped.
inline Status first_failure(Status first, Status then) {
  if (first.is_ok()) return then;
  then.ignore_error();
  return first;
}

// The system's text of the error number `err` (errno), in English whatever
// the locale: the failures the table layer reports read the same on every
// machine, and the layers that speak Polish can find the cause in them.
std::string errno_text(int err);

}  // namespace core
