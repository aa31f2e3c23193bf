#include "xtarnvik/periods.h"

#include <optional>

namespace xtarnvik {

namespace {

std::optional<Okres>& working_slot() {
  static std::optional<Okres> slot;
  return slot;
}

}  // namespace

Okres Okres::of(int month, int year) {
  Okres p;
  if (month < 1 || month > 12 || year < 1 || year > 9999) return p;
  p.month_ = month;
  p.year_ = year;
  return p;
}

Okres Okres::of(const core::Date& date) {
  if (date.is_empty()) return Okres();
  return of(date.month(), date.year());
}

core::Date Okres::first_day() const {
  return is_empty() ? core::Date() : core::Date::from_ymd(year_, month_, 1);
}

core::Date Okres::last_day() const { return first_day().end_of_month(); }

void set_working_period(const Okres& period) { working_slot() = period; }

Okres working_period() {
  const auto& slot = working_slot();
  if (slot && !slot->is_empty()) return *slot;
  return Okres::of(core::Date::today());
}

int _OKRES(int month, int year) { return year * 12 + month - 1; }

int _OKRES(const Okres& period) {
  return period.is_empty() ? 0 : _OKRES(period.month(), period.year());
}

int _OKRES(const core::Date& date) { return _OKRES(Okres::of(date)); }

int _MIESIAC(const Okres& period) {
  return period.is_empty() ? working_period().month() : period.month();
}

int _MIESIAC(const core::Date& date) { return _MIESIAC(Okres::of(date)); }

int _ROK(const Okres& period) { return period.is_empty() ? working_period().year() : period.year(); }

int _ROK(const core::Date& date) { return _ROK(Okres::of(date)); }

void _NASTEPNY(int& month, int& year) {
  if (month >= 12) {
    month = 1;
    ++year;
  } else {
    ++month;
  }
}

}  // namespace xtarnvik
