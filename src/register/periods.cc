#include "register/periods.h"

#include "core/text.h"

namespace reg {

namespace {

// The month as a whole number 1 to 12, 0 for anything else.
int whole_month(const core::Decimal& mc) {
  if (mc.trunc(0) != mc) return 0;
  const int64_t m = mc.to_int64();
  return m >= 1 && m <= 12 ? static_cast<int>(m) : 0;
}

}  // namespace

int NRKWARTAL(int mc) { return mc >= 1 && mc <= 12 ? (mc + 2) / 3 : 0; }
int MIES_PK(int mc) { return NRKWARTAL(mc) == 0 ? 0 : 3 * NRKWARTAL(mc) - 2; }
int MIES_KK(int mc) { return 3 * NRKWARTAL(mc); }

int NRKWARTAL(const core::Decimal& mc) { return NRKWARTAL(whole_month(mc)); }
int MIES_PK(const core::Decimal& mc) { return MIES_PK(whole_month(mc)); }
int MIES_KK(const core::Decimal& mc) { return MIES_KK(whole_month(mc)); }

std::string ARAB2RZYM(int quarter) {
  static const char* const kNumerals[] = {"I", "II", "III", "IV"};
  return quarter >= 1 && quarter <= 4 ? kNumerals[quarter - 1] : "";
}

std::string ARAB2RZYM(int quarter, bool with_months, const std::array<std::string, 12>& tab_mies) {
  std::string text = ARAB2RZYM(quarter);
  if (!with_months || text.empty()) return text;
  text.resize(3, ' ');
  text += " (";
  text += core::alltrim(tab_mies[3 * quarter - 3]);
  text += " - ";
  text += core::alltrim(tab_mies[3 * quarter - 1]);
  text += ")";
  return text;
}

core::Date first_day_of_month(int mc, int year) { return core::Date::from_ymd(year, mc, 1); }

core::Date last_day_of_month(int mc, int year) { return first_day_of_month(mc, year).end_of_month(); }

core::Date date_with_day(int day, const core::Date& stored) {
  if (stored.is_empty()) return core::Date();
  return core::Date::from_ymd(stored.year(), stored.month(), day);
}

bool day_fits_month(int day, const core::Date& date) {
  return !date.is_empty() && day >= 1 && day <= core::days_in_month(date.year(), date.month());
}

}  // namespace reg
