// Single-byte code pages of the suite's Polish-letter standard, their
// conversion to and from Unicode, the 7-bit Polish notation and collation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The suite's Polish-letter standard `p_pol`: 1 Mazovia, 2 CP852,
// 3 Windows-1250, 4 none (plain ASCII letters in place of Polish ones).
enum class CodePage : int { kMazovia = 1, kCp852 = 2, kWin1250 = 3, kNone = 4 };

// 1..4 to a code page; anything else is nullopt.
std::optional<CodePage> code_page_from_number(int n);
// Exactly "1".."4" (a command-line or stored standard) to a code page;
// anything else, blanks included, is nullopt.
std::optional<CodePage> code_page_from_text(std::string_view text);

// The 18 Polish letters in a fixed order: ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż.
inline constexpr std::array<char32_t, 18> kPolishLetters = {
    U'ą', U'ć', U'ę', U'ł', U'ń', U'ó', U'ś', U'ź', U'ż',
    U'Ą', U'Ć', U'Ę', U'Ł', U'Ń', U'Ó', U'Ś', U'Ź', U'Ż'};

// Unicode of every byte of the code page (all 256 bytes map; kNone maps
// like CP437-free ASCII: bytes above 127 map to themselves as Latin-1).
char32_t to_unicode(unsigned char byte, CodePage cp);
// The byte for a Unicode character, or nullopt when the page lacks it.
std::optional<unsigned char> from_unicode(char32_t ch, CodePage cp);

// Whole texts. from_utf8 puts `replacement` for characters the page lacks
// (kNone writes a Polish letter as its plain letter: ą -> a).
std::string to_utf8(std::string_view bytes, CodePage cp);
std::string from_utf8(std::string_view utf8, CodePage cp, char replacement = '?');
// The next character of UTF-8 text at byte `i`, `i` moved past it; nullopt
// (`i` moved one byte) where the bytes are no UTF-8: a byte that starts no
// character, a sequence cut short or longer than needed, a surrogate.
std::optional<char32_t> next_utf8_char(std::string_view utf8, size_t& i);
// Byte text from one standard to another (through Unicode).
std::string recode(std::string_view bytes, CodePage from, CodePage to);

// The 7-bit notation of the program's texts: a letter followed by a grave
// accent stands for the Polish letter ("Bl`a`d" -> "Błąd"): a` c` e` l` n`
// o` s` x` (ż, as in "NALEX`NY") z` (ź, as in "paz`dziernik") and the
// capitals. A pair that names no Polish letter
// stays as written; converted text passes unchanged. With kNone the
// letters become their plain ASCII letters.
std::string polish(std::string_view text, CodePage cp);

// The 7-bit notation of a UTF-8 text: each Polish letter as its letter and
// the accent ("ą" -> "a`"), every other character past ASCII and every byte
// that is no UTF-8 as `other`.
std::string utf8_to_notation(std::string_view utf8, char other = '?');

// A UTF-8 text with its ASCII and Polish letters in capitals; every other
// character, and every byte that is no UTF-8, as it is.
std::string utf8_upper(std::string_view utf8);

// Upper and lower case of a byte and a text in the code page: the ASCII
// letters and the 18 Polish letters; every other byte keeps its case.
unsigned char to_upper(unsigned char byte, CodePage cp);
unsigned char to_lower(unsigned char byte, CodePage cp);
std::string upper(std::string_view text, CodePage cp);
std::string lower(std::string_view text, CodePage cp);
bool is_alpha(unsigned char byte, CodePage cp);

// Polish collation: every byte's sort weight in the code page. Letters sort
// a ą b c ć d e ę ... l ł ... n ń o ó ... s ś ... z ź ż (A < Ą < B).
// Order of the weights: bytes below 'A' (controls, blank, punctuation,
// digits) in byte order; the capitals A Ą B ... Z Ź Ż; the bytes [ \ ] ^ _ `;
// the small letters a ą b ... z ź ż; then every other byte in byte order.
// So all capitals sort before all small letters ("Żółw" < "bąk"), as the
// xBase run times order mixed-case Polish keys. Equal weights only for
// equal bytes.
const std::array<uint8_t, 256>& collation_weights(CodePage cp);
// <0, 0, >0 comparing byte texts by the weights (shorter prefix first).
int collate(std::string_view a, std::string_view b, CodePage cp);

}  // namespace core
