/*
 * Converts the Polish letters of table texts between the three letter standards through byte maps
 * built from the core's code pages, turns this program's UTF-8 texts into Windows-1250 bytes, and
 * supplies the generator's small text, amount, date, mask, directory and path helpers. Conversion
 * runs ConvertCodePage to map_for to build_map to letter_byte. The maps live in a function-local
 * static, so the first call builds all nine pairs and later calls only index them. The other
 * helpers share no state.
 */
#include "generator/tools.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/paths.h"

namespace generator {

namespace {

// The byte of the Polish letter core::kPolishLetters[letter] in a standard
// (1, 2 or 3: the numbers of the core's code pages); 0 for another standard.
unsigned char letter_byte(size_t letter, int standard) {
  // Standards outside 1 to 3 give 0, so from_unicode is only asked about one of the three code
  // pages; a letter a code page lacks also gives 0 through value_or.
  if (standard < kStandardMazovia || standard > kStandardWin1250) return 0;
  return core::from_unicode(core::kPolishLetters[letter], core::CodePage(standard)).value_or(0);
}

// For one pair of standards: what each byte becomes (the identity for bytes
// that are no letter of the source standard).
using ByteMap = std::array<unsigned char, 256>;

// Starts from the identity, then points each letter's source byte at the same letter's target
// byte, so every byte that is no source letter keeps its value.
ByteMap build_map(int source, int target) {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) map[size_t(b)] = static_cast<unsigned char>(b);
  for (size_t i = 0; i < core::kPolishLetters.size(); ++i) {
    map[letter_byte(i, source)] = letter_byte(i, target);
  }
  return map;
}

const ByteMap* map_for(int source, int target) {
  // Initialised once, on the first call, with every pair including the equal ones on the diagonal,
  // which map_for never hands out.
  static const std::array<std::array<ByteMap, 3>, 3> maps = [] {
    std::array<std::array<ByteMap, 3>, 3> m{};
    for (int s = 1; s <= 3; ++s)
      for (int t = 1; t <= 3; ++t) m[size_t(s - 1)][size_t(t - 1)] = build_map(s, t);
    return m;
  }();
  // Equal or unknown standards give null, which ConvertCodePage takes as a plain copy; for example
  // (2, 3) gives maps[1][2].
  if (source < 1 || source > 3 || target < 1 || target > 3 || source == target) return nullptr;
  return &maps[size_t(source - 1)][size_t(target - 1)];
}

bool is_trim_char(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string ConvertCodePage(std::string_view text, int source, int target) {
  const ByteMap* map = map_for(source, target);
  std::string out(text);
  if (map == nullptr) return out;
  // One table lookup per byte, so the output always has the input's length.
  for (char& c : out) c = static_cast<char>((*map)[static_cast<unsigned char>(c)]);
  return out;
}

std::string ConvertCodePageForErrors(std::string_view text, int source, int target) {
  return ConvertCodePage(text, source, target);
}

std::string XmlText(std::string_view text, int char_standard) {
  // Windows-1250 and every other standard fall through to an unchanged copy.
  if (char_standard == kStandardMazovia || char_standard == kStandardCp852) {
    return ConvertCodePage(text, char_standard, kStandardWin1250);
  }
  return std::string(text);
}

std::string Win1250(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    // A four-byte lead, a stray continuation byte or a sequence cut short by the end of the text
    // keeps cp at 0 and len at 1, so that byte becomes '?' and the bytes after it are read again
    // on their own.
    char32_t cp = 0;
    size_t len = 1;
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = char32_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = char32_t(((c & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(utf8[i + 2]) & 0x3F));
      len = 3;
    }
    // Only the Polish letters: any other character of the source is a '?'.
    const auto& letters = core::kPolishLetters;
    const auto letter = std::find(letters.begin(), letters.end(), cp);
    out.push_back(letter == letters.end()
                      ? '?'
                      : static_cast<char>(letter_byte(size_t(letter - letters.begin()), kStandardWin1250)));
    i += len;
  }
  return out;
}

std::string TrimText(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && is_trim_char(text[b])) ++b;
  // Wide fields end in long runs of blanks: pass over them eight at a time.
  static constexpr std::string_view kBlanks = "        ";
  // Example: "ab" followed by ten blanks; this loop takes off eight (e goes from 12 to 4) and the
  // loop below takes off the last two. Only plain blanks are skipped here; a tab or other control
  // stops it and is left to the byte loop.
  while (e >= b + kBlanks.size() && text.substr(e - kBlanks.size(), kBlanks.size()) == kBlanks) {
    e -= kBlanks.size();
  }
  while (e > b && is_trim_char(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::vector<std::string> SplitText(std::string_view separator, std::string_view text) {
  std::vector<std::string> pieces;
  std::string_view rest = text;
  // Needed because the loop stops once rest is empty and would drop the empty piece after a final
  // separator: "," and "a,b," give "a", "b", "".
  const bool ends_with_separator =
      !separator.empty() && text.size() >= separator.size() &&
      text.substr(text.size() - separator.size()) == separator;
  while (!rest.empty()) {
    // An empty separator never splits: the whole text is one piece.
    const size_t at = separator.empty() ? std::string_view::npos : rest.find(separator);
    if (at == std::string_view::npos) {
      pieces.emplace_back(rest);
      break;
    }
    pieces.emplace_back(rest.substr(0, at));
    rest = rest.substr(at + separator.size());
  }
  // An empty text also gives one empty piece, so the result is never empty.
  if (pieces.empty() || ends_with_separator) pieces.emplace_back();
  return pieces;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    // Searches from just past the previous match, so matches do not overlap and inserted text is
    // never searched again: "aa" in "aaa" replaced by "b" gives "ba".
    const size_t at = text.find(find, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(replacement);
    pos = at + find.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool IsEmptyText(std::string_view text, bool trim) {
  // With trim, a text of only blanks and control bytes counts as empty.
  return trim ? TrimText(text).empty() : text.empty();
}

namespace {

// Cents as text with two decimals; the magnitude type decides the cost of
// each division.
template <typename Magnitude>
std::string cents_text(Magnitude u, bool negative) {
  // 64 bytes hold the 39 digits of the largest unsigned 128-bit value plus the point and the sign.
  char buf[64];
  int pos = sizeof buf;
  int produced = 0;
  do {
    buf[--pos] = char('0' + int(u % 10));
    u /= 10;
    if (++produced == 2) buf[--pos] = '.';
  } while (u != 0 || produced < 3);
  if (negative) buf[--pos] = '-';
  return std::string(buf + pos, sizeof buf - size_t(pos));
}

}  // namespace

std::string FormatAmount(const core::Decimal& amount) {
  // Written once per amount of every row: digits straight from the units.
  const core::Decimal cents = amount.scale() == 2 ? amount : amount.rescale(2);
  const __int128 units = cents.units();
  const bool negative = units < 0;
  // Negating in the unsigned type also gives the magnitude of the most negative 128-bit value,
  // which has no positive signed counterpart.
  const unsigned __int128 u = negative ? -static_cast<unsigned __int128>(units)
                                       : static_cast<unsigned __int128>(units);
  // Every amount of a table fits 64 bits, whose division is far cheaper.
  if (u <= UINT64_MAX) return cents_text(static_cast<uint64_t>(u), negative);
  return cents_text(u, negative);
}

core::Date DtosToDate(std::string_view text) {
  std::string padded(text);
  // Shorter texts are padded with blanks and longer ones cut, so from_dtos always gets exactly
  // eight characters.
  if (padded.size() < 8) padded.append(8 - padded.size(), ' ');
  return core::Date::from_dtos(std::string_view(padded).substr(0, 8));
}

bool MatchMask(std::string_view pattern, std::string_view name) {
  // Iterative matcher with one backtrack point for the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || core::ascii_lower(pattern[p]) == core::ascii_lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ListDirectory(std::string_view mask) {
  std::vector<std::string> names;
  const std::string dir = core::directory_of(mask);
  // Only the part after the last '/' is a pattern; the directory part is used as given.
  const size_t slash = mask.rfind('/');
  const std::string_view pattern =
      slash == std::string_view::npos ? mask : mask.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  // Names come in readdir order, unsorted.
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (MatchMask(pattern, name)) names.emplace_back(name);
  }
  closedir(d);
  return names;
}

std::string CleanPathPart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A ".." pair becomes a single "_", so "..." gives "_."; bytes of 128 and above pass
    // unchanged.
    if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
      out.push_back('_');
      ++i;
    } else if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c < 32 || c == 127) {
      out.push_back('_');
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

}  // namespace generator
