// Memory-variable files: named values with their type, saved together and
// restored by name (the program parameters of an enterprise and plant live
// in one such file).
//
// File layout (our own; text, lines end with "\n"):
//
//   ZZMEM 1                      magic and layout version
//   <NAME> <TYPE> <VALUE>        one line per value, in the order saved
//   ...
//   #END <count>                 the number of value lines; a file without
//                                it (cut short) is corrupt
//
// NAME: 1 to 64 of A-Z a-z 0-9 _, as the caller spelled it (lookups compare
//       case-insensitively).
// TYPE: C text, N number, D date, L logical.
// VALUE: everything after the second blank up to the end of the line.
//   C  the text's bytes as they are (single-byte code page, unconverted);
//      a backslash, a byte below 0x20 and 0x7F are written \xHH (two hex
//      digits), so a value never spans lines and trailing blanks survive.
//   N  plain decimal text with its scale: "3", "-12.50".
//   D  YYYYMMDD, or nothing for the empty date.
//   L  T or F.
//
// Writing replaces the file atomically: a temporary file in the same
// directory is written, flushed to disk and renamed over the old one, so a
// reader sees the old file or the new one, never a mixture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "xbase/format/value.h"

namespace xbase {

struct MemVar {
  std::string name;
  Value value;
};

// Saves every value of `vars` whose name begins with `prefix` (compared
// case-insensitively; "" = all) to `path`, replacing the file. Nil values
// are not saved. A name that the layout cannot hold is an error and
// nothing is written.
core::Status save_memvars(const std::string& path, const std::vector<MemVar>& vars,
                          std::string_view prefix = "");

// Reads every value of the file in its stored order, names as stored and
// whatever type each has (the caller decides what to accept). A missing
// file is kNotFound; a file that breaks the layout is kCorruption.
core::Result<std::vector<MemVar>> load_memvars(const std::string& path);

// The value named `name` (case-insensitive) in `vars`, or nullptr.
const MemVar* find_memvar(const std::vector<MemVar>& vars, std::string_view name);

}  // namespace xbase
