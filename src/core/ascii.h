// Case of ASCII letters only. Every byte outside 'a'..'z' / 'A'..'Z' stays
// as it is: Polish letters (0x80 and up in every code page of the suite)
// are never touched, so these suit names of files, fields, tags, aliases
// and settings keys. Case of text in a code page: core::upper (codepage.h).
#pragma once

#include <string>
#include <string_view>

namespace core {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);

// Equal but for the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace core
