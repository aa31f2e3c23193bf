/*
 * Builds failure statuses that carry a table-layer Fault in their cause's fault field, and reads
 * that field back as a Fault.
 */
#include "xbase/io/fault.h"

#include <utility>

namespace xbase {

core::Status fault_status(core::Status::Code code, Fault fault, std::string message, core::Cause cause,
                          core::Origin made) {
  cause.fault = static_cast<int>(fault);
  return core::Status::of(code, std::move(message), std::move(cause), made);
}

core::Status damage(Fault fault, const std::string& file, std::string_view what, core::Cause cause,
                    core::Origin made) {
  // The file goes both into the cause and at the front of the message.
  cause.file = file;
  return fault_status(core::Status::Code::kCorruption, fault, file + ": " + std::string(what), std::move(cause),
                      made);
}

Fault fault_of(const core::Status& status) { return static_cast<Fault>(status.cause().fault); }

}  // namespace xbase
