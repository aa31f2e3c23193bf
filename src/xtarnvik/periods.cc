#include "xtarnvik/periods.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/text.h"
#include "screen/keys.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/windows.h"

namespace xtarnvik {

namespace {

// The session's working period (empty until the suite sets it).
struct WorkingPeriod {
  Okres period;
};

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

void set_working_period(BaseContext& ctx, const Okres& period) {
  ctx.part<WorkingPeriod>().period = period;
}

Okres working_period(BaseContext& ctx) {
  const Okres& set = ctx.part<WorkingPeriod>().period;
  return set.is_empty() ? Okres::of(core::Date::today()) : set;
}

int _OKRES(int month, int year) { return year * 12 + month - 1; }

int _OKRES(const Okres& period) {
  return period.is_empty() ? 0 : _OKRES(period.month(), period.year());
}

int _OKRES(const core::Date& date) { return _OKRES(Okres::of(date)); }

int _MIESIAC(BaseContext& ctx, const Okres& period) {
  return period.is_empty() ? working_period(ctx).month() : period.month();
}

int _MIESIAC(BaseContext& ctx, const core::Date& date) { return _MIESIAC(ctx, Okres::of(date)); }

int _ROK(BaseContext& ctx, const Okres& period) {
  return period.is_empty() ? working_period(ctx).year() : period.year();
}

int _ROK(BaseContext& ctx, const core::Date& date) { return _ROK(ctx, Okres::of(date)); }

void _NASTEPNY(int& month, int& year) {
  if (month >= 12) {
    month = 1;
    ++year;
  } else {
    ++month;
  }
}

}  // namespace xtarnvik

// ---- The month chooser ----------------------------------------------------

namespace xtarnvik {

namespace {

namespace key = screen::key;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "styczen`", "luty",     "marzec",   "kwiecien`",     "maj",      "czerwiec",
    "lipiec",   "sierpien`", "wrzesien`", "paz`dziernik", "listopad", "grudzien`"};

constexpr std::string_view kMonthYearKeys =
    "Go`ra/Do`l`-Miesia`c, Lewo/Prawo,PgUp/PgDn-Rok, Enter-Wybo`r, Esc-Rezygnacja";
constexpr std::string_view kMonthKeys = "Go`ra/Do`l`-Miesia`c, Enter-Wybo`r, Esc-Rezygnacja";

// One step of the chooser: a month (and year) from `start`; nullopt on Esc.
std::optional<Okres> choose_month(BaseContext& ctx, int row, int col, Okres start, bool with_year,
                                  std::string_view title) {
  constexpr int kWidth = 20;  // inside the frame
  const int extra = with_year ? 2 : 0;
  const int height = 12 + extra;  // rows inside the frame
  const int top = std::clamp(row, 0, screen::kRows - 1 - (height + 2));
  const int left = std::clamp(col, 0, screen::kCols - (kWidth + 2));
  const WindowHandle h =
      _ROZWIN(ctx, kStyleDialog, top, left, top + height + 1, left + kWidth + 1, title, ctx.current_set());
  const ColourSet& set = ctx.colour_set(ctx.current_set());
  screen::Screen& scr = ctx.screen();
  const bool cursor = scr.cursor().visible;
  scr.show_cursor(false);
  int month = start.month();
  int year = start.year();
  // The status line names the chooser's keys, not those of what called it.
  STATLINE(ctx, with_year ? kMonthYearKeys : kMonthKeys);
  std::optional<Okres> result;
  for (;;) {
    if (with_year) {
      const std::string y = "<  rok " + std::to_string(year) + "  >";
      scr.write(top + 1, left + 1, core::padc(y, kWidth), set[ColourSet::kEmphasis]);
      scr.write(top + 2, left + 1, std::string(kWidth, ' '), set[ColourSet::kNormal]);
    }
    for (int m = 1; m <= 12; ++m) {
      const std::string name = " " + xmerlo::_P(ctx, kMonthNames[size_t(m - 1)]);
      scr.write(top + extra + m, left + 1, core::padr(name, kWidth),
                m == month ? set[ColourSet::kActive] : set[ColourSet::kNormal]);
    }
    const int k = scr.inkey(true);
    if (scr.leaves_like_esc(k)) break;
    if (k == key::kEnter) {
      result = Okres::of(month, year);
      break;
    }
    if (k == key::kUp) month = month == 1 ? 12 : month - 1;
    else if (k == key::kDown) month = month == 12 ? 1 : month + 1;
    else if (k == key::kHome) month = 1;
    else if (k == key::kEnd) month = 12;
    else if (with_year && (k == key::kPgUp || k == key::kLeft || k == '-') && year > 1) --year;
    else if (with_year && (k == key::kPgDn || k == key::kRight || k == '+') && year < 9999) ++year;
  }
  STATLINE(ctx, -1);
  scr.show_cursor(cursor);
  ZWIN(ctx, h);
  return result;
}

Okres start_of(BaseContext& ctx, const Okres& preset) {
  return preset.is_empty() ? working_period(ctx) : preset;
}

}  // namespace

bool WYB_OKRESU(BaseContext& ctx, int row, int col, Okres& period, bool with_year) {
  const auto chosen = choose_month(ctx, row, col, start_of(ctx, period), with_year, "Wybierz miesia`c");
  if (!chosen) return false;
  period = *chosen;
  return true;
}

bool WYB_OKRESU(BaseContext& ctx, int row, int col, Okres& from, Okres& to, bool with_year) {
  const auto first = choose_month(ctx, row, col, start_of(ctx, from), with_year, "Od miesia`ca");
  if (!first) return false;
  Okres start = !to.is_empty() && _OKRES(to) >= _OKRES(*first) ? to : *first;
  for (;;) {
    const auto last = choose_month(ctx, row, col, start, with_year, "Do miesia`ca");
    if (!last) return false;
    if (_OKRES(*last) >= _OKRES(*first)) {
      from = *first;
      to = *last;
      return true;
    }
    KOM3(ctx, "Koniec okresu nie mox`e poprzedzac` jego pocza`tku !", 0, 0, 3);
    start = *first;
  }
}

}  // namespace xtarnvik
