// xBase text helpers over single-byte texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace core {

// STR(n, width, decimals): right-aligned in `width`, `decimals` places,
// rounded half away from zero; asterisks when it does not fit.
std::string str(const Decimal& n, int width, int decimals = 0);
std::string str(int64_t n, int width);
// STRZERO: as STR with leading zeros (a minus sign stays in front).
std::string strzero(const Decimal& n, int width, int decimals = 0);
std::string strzero(int64_t n, int width);

// PADR/PADL/PADC: cut or pad with `fill` to exactly `width` bytes.
std::string padr(std::string_view s, int width, char fill = ' ');
std::string padl(std::string_view s, int width, char fill = ' ');
std::string padc(std::string_view s, int width, char fill = ' ');

std::string_view rtrim(std::string_view s);  // TRIM: trailing blanks
std::string_view ltrim(std::string_view s);
std::string_view alltrim(std::string_view s);

std::string replicate(std::string_view s, int count);
std::string space(int count);

// SUBSTR with xBase rules: 1-based start (0 counts as 1, a negative start
// counts from the end), start past the end gives ""; count -1 = the rest.
std::string substr(std::string_view s, int start, int count = -1);
std::string left(std::string_view s, int count);
std::string right(std::string_view s, int count);

}  // namespace core
