#include "core/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace core {

const std::string& Status::message() const {
  static const std::string kNone;
  owed_.looked();
  return state_.get() != nullptr ? state_.get()->message : kNone;
}

const Cause& Status::cause() const {
  static const Cause kNone;
  owed_.looked();
  return state_.get() != nullptr ? state_.get()->cause : kNone;
}

Status Status::system_error(std::string what, int err, Origin made) {
  Cause cause;
  cause.err = err;
  return Status(Code::kIo, std::move(what) + ": " + errno_text(err), made, std::move(cause));
}

Status Status::with_message(std::string m, std::string_view file, Origin made) const {
  owed_.looked();
  if (state_.get() == nullptr) return Status(made);
  Cause cause = state_.get()->cause;
  if (cause.file.empty()) cause.file = file;
  return Status(state_.get()->code, std::move(m), made, std::move(cause));
}

std::string Status::to_string() const {
  const char* name = "OK";
  switch (code()) {
    case Code::kOk: return "OK";
    case Code::kNotFound: name = "not found"; break;
    case Code::kCorruption: name = "corrupt"; break;
    case Code::kInvalid: name = "invalid"; break;
    case Code::kIo: name = "I/O error"; break;
    case Code::kLocked: name = "locked"; break;
    case Code::kExists: name = "exists"; break;
    case Code::kUnsupported: name = "unsupported"; break;
    case Code::kCancelled: name = "cancelled"; break;
  }
  return std::string(name) + ": " + message();
}

std::string errno_text(int err) {
  if (const char* text = ::strerrordesc_np(err); text != nullptr) return text;
  return "error " + std::to_string(err);
}

#ifdef ZZ_CHECKED_RESULTS
namespace status_internal {

void dropped_unseen(Origin made) {
  // An exception on its way out is the failure to tell; the results it
  // leaves behind were never to be looked at.
  if (std::uncaught_exceptions() > 0) return;
  std::fprintf(stderr, "a Status or Result made at %s:%u was dropped without being looked at\n", made.file(),
               made.line());
  std::fflush(stderr);
  std::abort();
}

}  // namespace status_internal
#endif

}  // namespace core
