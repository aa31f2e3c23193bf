#include "xtarnvik/reasons.h"

#include <cctype>
#include <cerrno>

namespace xtarnvik {

namespace {

struct SystemCause {
  int err;
  const char* polish;  // 7-bit notation
};

// The causes an office meets: rights, a full or read-only disk, something
// else where a file belongs.
constexpr SystemCause kCauses[] = {
    {EACCES, "Brak uprawnien` do pliku lub katalogu"},
    {EPERM, "Operacja niedozwolona (brak uprawnien`)"},
    {ENOSPC, "Brak miejsca na dysku"},
    {EDQUOT, "Przekroczony przydzial` miejsca na dysku"},
    {EROFS, "System pliko`w jest tylko do odczytu"},
    {EISDIR, "W miejscu pliku jest katalog"},
    {ENOTDIR, "W miejscu katalogu jest plik"},
    {ENOENT, "Brak pliku lub katalogu"},
    {EFBIG, "Plik przekroczyl` dopuszczalny rozmiar"},
    {EIO, "Bl`a`d odczytu lub zapisu dysku"},
};

// "value V does not fit field F" (xbase) as Polish, in its place.
bool too_wide(std::string& text) {
  static constexpr std::string_view kValue = "value ";
  static constexpr std::string_view kFit = " does not fit field ";
  const size_t fit = text.find(kFit);
  if (fit == std::string::npos) return false;
  const size_t value = text.rfind(kValue, fit);
  if (value == std::string::npos) return false;
  const size_t name = fit + kFit.size();
  size_t end = name;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  const std::string shown = text.substr(value + kValue.size(), fit - value - kValue.size());
  text.replace(value, end - value,
               "wartos`c` " + shown + " nie mies`ci sie` w polu " + text.substr(name, end - name));
  if (value == 0) text[0] = 'W';
  return true;
}

}  // namespace

std::string system_cause(std::string_view layer_text) {
  for (const SystemCause& c : kCauses) {
    if (layer_text.find(core::errno_text(c.err)) != std::string_view::npos) return c.polish;
  }
  return {};
}

std::string reason(std::string_view layer_text) {
  std::string text(layer_text);
  if (too_wide(text)) return text;
  const std::string cause = system_cause(text);
  // A text told once already (a message built on a reason) stays as it is.
  if (cause.empty() || text.find(cause) != std::string::npos) return text;
  return cause + " (" + text + ")";
}

std::string reason(const core::Status& status) { return reason(status.message()); }

std::string system_error(int err) { return reason(core::errno_text(err)); }

}  // namespace xtarnvik
