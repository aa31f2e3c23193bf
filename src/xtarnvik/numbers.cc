#include "xtarnvik/numbers.h"

#include "xmerlo/picture.h"
#include "core/text.h"

namespace xtarnvik {

core::Decimal E_ROUND(const core::Decimal& x, int places) { return x.round(places); }

core::Decimal E_INT(const core::Decimal& x) { return x.trunc(0); }

// One rendering with the screen's fields: xmerlo's pictures.
std::string E_TRANSFOR(const core::Decimal& value, std::string_view picture) {
  return xmerlo::transform_number(value, xmerlo::Picture::parse(picture));
}

std::string E_TRANSFOR(int64_t value, std::string_view picture) {
  return E_TRANSFOR(core::Decimal::from_int(value), picture);
}

std::string E_TRANSFOR(const core::Date& value, std::string_view picture) {
  return xmerlo::transform(xbase::Value(value), picture);
}

std::string E_TRANSFOR(std::string_view text, std::string_view picture) {
  return xmerlo::transform(xbase::Value(std::string(text)), picture);
}

int ASCAN_EXACT(const std::vector<std::string>& array, std::string_view value) {
  for (size_t i = 0; i < array.size(); ++i)
    if (array[i] == value) return int(i + 1);
  return 0;
}

int NUMTOKEN(std::string_view text, std::string_view delimiters) {
  int parts = 0;
  bool in_part = false;
  for (char c : text) {
    const bool delimiter = delimiters.find(c) != std::string_view::npos;
    if (!delimiter && !in_part) ++parts;
    in_part = !delimiter;
  }
  return parts;
}

core::Date STOD(std::string_view yyyymmdd) { return core::Date::from_dtos(yyyymmdd); }

core::Date EOM(const core::Date& date) { return date.end_of_month(); }

std::string Z_DUZEJ(std::string_view text, core::CodePage cp) {
  std::string s(text);
  if (!s.empty()) s[0] = char(core::to_upper((unsigned char)s[0], cp));
  return s;
}

std::string _PRZESUN(std::string_view text, int w, std::string_view code, core::CodePage cp) {
  if (w <= 0) return std::string();
  const std::string t = core::polish(text, cp);
  if (static_cast<int>(t.size()) >= w) return t.substr(0, size_t(w));
  if (code == "^") return core::padc(t, w);
  if (code == ">") return core::padl(t, w);
  return core::padr(t, w);
}

}  // namespace xtarnvik
