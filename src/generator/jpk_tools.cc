#include "generator/jpk_tools.h"

#include <cstdio>

#include "core/text.h"
#include "generator/tools.h"

namespace generator {

std::string XmlDateTime(const LocalTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  const std::string text(buf);
  return core::left(text, 10) + "T" + core::substr(text, 12);
}

std::string XmlDate(const core::Date& d) { return d.iso(); }

std::string XmlAmount(const core::Decimal& amount) {
  // FormatAmount already writes "." whatever the locale.
  return FormatAmount(amount);
}

std::string CleanNip(std::string_view text) {
  std::string s(text);
  for (std::string_view drop : {" ", "-", "/", "\\"}) s = ReplaceAll(s, drop, "");
  return ReplaceAll(s, "PL", "");
}

}  // namespace generator
