/*
 * Copies each string and maps every byte through the one-character helpers, so bytes outside the
 * ASCII letters pass through unchanged.
 */
#include "core/ascii.h"

namespace core {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Both bytes are folded to capitals, so "Key" and "KEY" match; bytes above 0x7F must be
    // identical.
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace core
