// Why an operation failed, told in Polish. The table layer and the system
// below it explain a failure in English, the same on every machine
// (core::errno_text), so that tools such as xbtool show them as they are;
// the messages of the program, which are Polish, tell the failure in
// Polish through this one place, from the cause the failure carries as
// data (core::Cause), never from its English text.
#pragma once

#include <string>

#include "core/status.h"

namespace xtarnvik {

// The text of a failure for a Polish message (7-bit notation):
// * a cause of the table layer's own (a value too wide for its field, a
//   damaged table, memo or index file) is said in Polish whole, naming the
//   file and what its cause names;
// * a system error an office meets (rights, a full or read-only disk,
//   something else where a file belongs) is named in Polish, the layer's
//   text following in parentheses for whoever looks after the office;
// * other damage is said to be damage, with the layer's text;
// * anything else comes back as the failure's message.
std::string reason(const core::Status& status);
// The system error `err` (an errno value) for a Polish message: its Polish
// name with the system's text, or the system's text alone.
std::string system_error(int err);

}  // namespace xtarnvik
