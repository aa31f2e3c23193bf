// Bytes as hexadecimal digits, two a byte with the high half first, and
// back: the one encoding of settings values, password hashes, escaped
// texts and key dumps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class HexLetters { kUpper, kLower };

std::string hex_encode(std::string_view bytes, HexLetters letters = HexLetters::kUpper);

// The value of one digit (0-9, A-F, a-f), or -1 for any other character.
int hex_digit(char c);

// The bytes of a text of digit pairs in either case; nullopt when its
// length is odd or a character is no digit.
std::optional<std::string> hex_decode(std::string_view hex);

}  // namespace core
