// Why an operation failed, told in Polish. The table layer and the system
// below it explain a failure in English, the same on every machine
// (core::errno_text), so that tools such as xbtool show them as they are;
// the messages of the program, which are Polish, give the causes a user can
// act on in Polish through this one place, with the layer's own text kept
// after them for whoever looks after the office.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace xtarnvik {

// The text of a failure for a Polish message (7-bit notation): a system
// cause found in it ("No space left on device") becomes its Polish name,
// the layer's text following in parentheses; a value too wide for its
// field is said in Polish whole. Any other text, and one that names its
// cause in Polish already, comes back as it is.
std::string reason(std::string_view layer_text);
std::string reason(const core::Status& status);
// The system error `err` (an errno value) for a Polish message: its Polish
// name with the system's text, or the system's text alone.
std::string system_error(int err);
// The Polish name (7-bit notation) of the system cause that `layer_text`
// tells, "" when it tells none of those: for a caller that writes the
// layer's text in another encoding than the name.
std::string system_cause(std::string_view layer_text);

}  // namespace xtarnvik
