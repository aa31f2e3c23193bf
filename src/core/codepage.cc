#include "core/codepage.h"

#include <algorithm>
#include <utility>

namespace core {

namespace {

// Upper halves of the three pages; all three keep ASCII in the lower half.
// Mazovia: code page 437 with the Polish letters at their Mazovia places.
constexpr char32_t kMazoviaHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0107, 0x00C4, 0x0104,  // 88
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9,  // 90
    0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192,  // 98
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
// Code page 852 (DOS Latin-2).
constexpr char32_t kCp852High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8
};
// Windows-1250; the five bytes it leaves undefined stand for the C1 controls
// of the same number, so every byte keeps a distinct character.
constexpr char32_t kWin1250High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Plain letters that stand for the Polish ones where no Polish letters exist,
// in the order of kPolishLetters.
constexpr char kPlainLetters[18] = {'a', 'c', 'e', 'l', 'n', 'o', 's', 'z', 'z',
                                    'A', 'C', 'E', 'L', 'N', 'O', 'S', 'Z', 'Z'};

// Alphabetical order of the Polish alphabet, extended by the letters q v x
// that Polish texts borrow. Small letters only; capitals follow the same order.
constexpr char32_t kAlphabet[35] = {
    U'a', U'ą', U'b', U'c', U'ć', U'd', U'e', U'ę', U'f', U'g', U'h', U'i',
    U'j', U'k', U'l', U'ł', U'm', U'n', U'ń', U'o', U'ó', U'p', U'q', U'r',
    U's', U'ś', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'ź', U'ż'};

// Capital of a small letter of kAlphabet.
char32_t capital(char32_t c) {
  if (c < 128) return c - 32;
  for (size_t i = 0; i < 9; ++i)
    if (kPolishLetters[i] == c) return kPolishLetters[i + 9];
  return c;
}

struct Page {
  std::array<char32_t, 256> to_unicode{};
  std::array<std::pair<char32_t, unsigned char>, 256> by_unicode{};  // sorted
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  std::array<bool, 256> alpha{};
  std::array<uint8_t, 256> weight{};
  std::array<int, 18> polish_byte{};  // -1 when the page has no such letter
};

int find_byte(const Page& p, char32_t c) {
  for (int b = 0; b < 256; ++b)
    if (p.to_unicode[size_t(b)] == c) return b;
  return -1;
}

Page build_page(CodePage cp) {
  Page p;
  const char32_t* high = nullptr;
  switch (cp) {
    case CodePage::kMazovia: high = kMazoviaHigh; break;
    case CodePage::kCp852: high = kCp852High; break;
    case CodePage::kWin1250: high = kWin1250High; break;
    case CodePage::kNone: break;
  }
  for (int b = 0; b < 256; ++b)
    p.to_unicode[size_t(b)] = (b < 128 || high == nullptr) ? char32_t(b) : high[b - 128];
  for (int b = 0; b < 256; ++b) p.by_unicode[size_t(b)] = {p.to_unicode[size_t(b)], (unsigned char)b};
  std::sort(p.by_unicode.begin(), p.by_unicode.end());

  for (size_t i = 0; i < 18; ++i)
    p.polish_byte[i] = high == nullptr ? -1 : find_byte(p, kPolishLetters[i]);

  // Case: ASCII letters and the Polish letters only; every other byte,
  // other accented letters included, keeps its case.
  for (int b = 0; b < 256; ++b) {
    p.upper[size_t(b)] = p.lower[size_t(b)] = (unsigned char)b;
    p.alpha[size_t(b)] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  }
  for (int b = 'a'; b <= 'z'; ++b) {
    p.upper[size_t(b)] = (unsigned char)(b - 32);
    p.lower[size_t(b - 32)] = (unsigned char)b;
  }
  for (size_t i = 0; i < 9; ++i) {
    const int lo = p.polish_byte[i], up = p.polish_byte[i + 9];
    if (lo < 0 || up < 0) continue;
    p.upper[size_t(lo)] = (unsigned char)up;
    p.lower[size_t(up)] = (unsigned char)lo;
    p.alpha[size_t(lo)] = p.alpha[size_t(up)] = true;
  }

  // Collation: every byte gets a distinct weight. Bytes below 'A' (controls,
  // blank, punctuation, digits) come first in byte order, then the capitals
  // in Polish alphabetical order, the bytes between 'Z' and 'a', the small
  // letters in Polish order, and last all remaining bytes in byte order.
  // Capitals before small letters is the order the DOS xBase run times
  // gave Polish keys, so indexes built by them and by us agree.
  std::array<bool, 256> placed{};
  int next = 0;
  auto place = [&](int b) {
    if (b < 0 || placed[size_t(b)]) return;
    placed[size_t(b)] = true;
    p.weight[size_t(b)] = uint8_t(next++);
  };
  auto letter_byte = [&](char32_t c) -> int {
    if (c < 128) return int(c);
    for (size_t i = 0; i < 18; ++i)
      if (kPolishLetters[i] == c) return p.polish_byte[i];
    return -1;
  };
  for (int b = 0; b < 'A'; ++b) place(b);
  for (char32_t c : kAlphabet) place(letter_byte(capital(c)));
  for (int b = 'Z' + 1; b < 'a'; ++b) place(b);
  for (char32_t c : kAlphabet) place(letter_byte(c));
  for (int b = 0; b < 256; ++b) place(b);
  return p;
}

const Page& page(CodePage cp) {
  static const Page pages[4] = {build_page(CodePage::kMazovia), build_page(CodePage::kCp852),
                                build_page(CodePage::kWin1250), build_page(CodePage::kNone)};
  const int i = int(cp) - 1;
  return pages[(i >= 0 && i < 4) ? i : 3];
}

int polish_index(char32_t c) {
  for (size_t i = 0; i < 18; ++i)
    if (kPolishLetters[i] == c) return int(i);
  return -1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Next character of UTF-8 text; a malformed sequence gives U+FFFD and
// consumes one byte.
char32_t next_utf8(std::string_view s, size_t& i) { return next_utf8_char(s, i).value_or(0xFFFD); }

}  // namespace

std::optional<char32_t> next_utf8_char(std::string_view s, size_t& i) {
  const unsigned char b0 = (unsigned char)s[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + size_t(len) > s.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char b = (unsigned char)s[i + size_t(k)];
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += size_t(len);
  return c;
}

std::optional<CodePage> code_page_from_number(int n) {
  if (n < 1 || n > 4) return std::nullopt;
  return CodePage(n);
}

std::optional<CodePage> code_page_from_text(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '4') return std::nullopt;
  return CodePage(text[0] - '0');
}

char32_t to_unicode(unsigned char byte, CodePage cp) { return page(cp).to_unicode[byte]; }

std::optional<unsigned char> from_unicode(char32_t ch, CodePage cp) {
  if (cp == CodePage::kNone) {
    const int i = polish_index(ch);
    if (i >= 0) return (unsigned char)kPlainLetters[i];
  }
  const auto& v = page(cp).by_unicode;
  auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(ch, (unsigned char)0));
  if (it != v.end() && it->first == ch) return it->second;
  return std::nullopt;
}

std::string to_utf8(std::string_view bytes, CodePage cp) {
  const Page& p = page(cp);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) append_utf8(out, p.to_unicode[(unsigned char)c]);
  return out;
}

std::string from_utf8(std::string_view utf8, CodePage cp, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = (unsigned char)utf8[i];
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    const auto byte = from_unicode(next_utf8(utf8, i), cp);
    out += byte ? char(*byte) : replacement;
  }
  return out;
}

std::string recode(std::string_view bytes, CodePage from, CodePage to) {
  if (from == to) return std::string(bytes);
  const Page& src = page(from);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const unsigned char b = (unsigned char)c;
    if (b < 0x80) {
      out += c;
      continue;
    }
    const auto t = from_unicode(src.to_unicode[b], to);
    out += t ? char(*t) : '?';
  }
  return out;
}

namespace {

// The letter before the accent in the 7-bit notation, in the order of
// kPolishLetters: z` is the letter with the acute (ź), x` the one with the
// dot (ż).
constexpr char kMarked[] = "acelnoszxACELNOSZX";

}  // namespace

std::string polish(std::string_view text, CodePage cp) {
  const Page& p = page(cp);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i + 1 < text.size() && text[i + 1] == '`') {
      const char* hit = std::char_traits<char>::find(kMarked, 18, c);
      if (hit != nullptr) {
        const int letter = int(hit - kMarked);
        const int byte = p.polish_byte[size_t(letter)];
        out += byte >= 0 ? char(byte) : kPlainLetters[letter];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string utf8_to_notation(std::string_view utf8, char other) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> c = next_utf8_char(utf8, i);
    if (c && *c < 0x80) {
      out += char(*c);
      continue;
    }
    const int letter = c ? polish_index(*c) : -1;
    if (letter < 0) {
      out += other;
    } else {
      out += kMarked[letter];
      out += '`';
    }
  }
  return out;
}

std::string utf8_upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t at = i;
    const std::optional<char32_t> c = next_utf8_char(utf8, i);
    const int letter = c ? polish_index(*c) : -1;
    if (c && *c >= 'a' && *c <= 'z') out += char(*c - 'a' + 'A');
    else if (letter >= 0 && letter < 9) append_utf8(out, kPolishLetters[size_t(letter) + 9]);
    else out.append(utf8.substr(at, i - at));
  }
  return out;
}

unsigned char to_upper(unsigned char byte, CodePage cp) { return page(cp).upper[byte]; }
unsigned char to_lower(unsigned char byte, CodePage cp) { return page(cp).lower[byte]; }

std::string upper(std::string_view text, CodePage cp) {
  const Page& p = page(cp);
  std::string out(text);
  for (char& c : out) c = char(p.upper[(unsigned char)c]);
  return out;
}

std::string lower(std::string_view text, CodePage cp) {
  const Page& p = page(cp);
  std::string out(text);
  for (char& c : out) c = char(p.lower[(unsigned char)c]);
  return out;
}

bool is_alpha(unsigned char byte, CodePage cp) { return page(cp).alpha[byte]; }

const std::array<uint8_t, 256>& collation_weights(CodePage cp) { return page(cp).weight; }

int collate(std::string_view a, std::string_view b, CodePage cp) {
  const auto& w = page(cp).weight;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = int(w[(unsigned char)a[i]]) - int(w[(unsigned char)b[i]]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace core
