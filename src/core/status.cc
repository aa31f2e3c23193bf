#include "core/status.h"

#include <cstring>

namespace core {

std::string Status::to_string() const {
  const char* name = "OK";
  switch (code_) {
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
  return std::string(name) + ": " + message_;
}

std::string errno_text(int err) {
  if (const char* text = ::strerrordesc_np(err); text != nullptr) return text;
  return "error " + std::to_string(err);
}

}  // namespace core
