#include "periods/rebuild.h"

#include <optional>

#include "core/text.h"
#include "periods/period_sums.h"
#include "register/quarter_chooser.h"
#include "register/records.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace periods {

namespace {

constexpr std::string_view kSet = "ZAKLAD | ZAZIDOV | RYCZAL_S";
// The keyboard is looked at every so many entries: often enough for a
// prompt stop, rarely enough not to slow a large register down.
constexpr int kStopInterval = 64;

const char* const kPlantCodes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The progress of one entry passed, and the user's stop request.
EntryHook progress_hook(reg::Session& s, RebuildRun& run) {
  return [&s, &run] {
    ++run.done;
    xtarnvik::GOPROGRES(s.base(), run.done, run.total);
    return !xtarnvik::PRZERWA_Z_INTERWALEM(s.base(), kStopInterval, run.done);
  };
}

// Whether the plant table holds the plant of the current enterprise, or
// nullopt when it could not be read: such a plant is neither rebuilt nor
// taken for a missing one (whose entries are only passed).
std::optional<bool> plant_exists(reg::Session& s, std::string_view zaklad) {
  xbase::WorkArea* plants = xtarnvik::find_area(s.base(), "ZAKLAD");
  if (plants == nullptr) return false;
  auto found = plants->seek(xbase::Value(xveldra::przeds_code(s.suite.p_przds) +
                                         core::padr(zaklad, xveldra::kZakladWidth)));
  if (!found.is_ok()) return std::nullopt;
  return found.value();
}

// A period left as it was because the plant table could not be read.
bool plant_unread(reg::Session& s, const Months& m, RebuildRun& run) {
  run.not_rebuilt.push_back(period_name(s.suite.tab_mies, m.year, m.last, m.zaklad) +
                            " - bl`a`d odczytu bazy ZAKLAD");
  xtarnvik::select_area(s.base(), reg::kZazidov);
  return false;
}

// Entries of plant `zaklad` from month `m1` of `y1` to month `m2` of `y2`;
// nullopt when they cannot be counted (told).
std::optional<uint64_t> count_entries(reg::Session& s, xbase::WorkArea& z, std::string_view zaklad, int m1,
                                      int y1, int m2, int y2) {
  const std::string& p = s.suite.p_przds;
  xtarnvik::CMXSETSCOPE(s.base(), z, xtarnvik::kScopeTop,
                        xbase::Value(xveldra::period_key(p, zaklad, y1, m1)));
  xtarnvik::CMXSETSCOPE(s.base(), z, xtarnvik::kScopeBottom,
                        xbase::Value(xveldra::period_key(p, zaklad, y2, m2)));
  const std::optional<uint64_t> n = xtarnvik::count_or_tell(s.base(), z);
  z.clear_scopes();
  return n;
}

// Writes one period record from its entries and notes what it could not.
bool recompute(reg::Session& s, const Months& m, RebuildRun& run) {
  xbase::WorkArea* z = reg::zazidov_area(s);
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  if (z == nullptr || r == nullptr) return false;
  const Outcome outcome =
      recompute_period(s.base(), *z, *r, m, Write{}, progress_hook(s, run));
  xtarnvik::select_area(s.base(), reg::kZazidov);
  switch (outcome) {
    case Outcome::kWritten: return true;
    case Outcome::kStopped: return false;
    case Outcome::kBusy:
      run.not_rebuilt.push_back(period_name(s.suite.tab_mies, m.year, m.last, m.zaklad) +
                                " - zapisy zaje`te przez inne stanowisko");
      return true;
    case Outcome::kFailed:
      run.not_rebuilt.push_back(period_name(s.suite.tab_mies, m.year, m.last, m.zaklad) +
                                " - bl`a`d zapisu");
      return false;
  }
  return false;
}

// A plant the table does not hold: its entries are only passed.
bool pass_only(reg::Session& s, const Months& m, RebuildRun& run) {
  xbase::WorkArea* z = reg::zazidov_area(s);
  if (z == nullptr) return false;
  reg::PeriodTotals ignored;
  const Pass pass = add_entries(*z, m, ignored, progress_hook(s, run), xtarnvik::BetweenHolds::kOthersCommit);
  return pass == Pass::kDone;
}

void tell_not_rebuilt(reg::Session& s, const std::vector<std::string>& periods) {
  if (periods.empty()) return;
  constexpr size_t kShown = 8;
  std::vector<std::string> lines{"Nie skorygowano podsumowan` okreso`w:"};
  for (size_t i = 0; i < periods.size() && i < kShown; ++i) lines.push_back(periods[i]);
  if (periods.size() > kShown)
    lines.push_back("... i " + std::to_string(periods.size() - kShown) + " innych");
  lines.push_back("Okresy te pozostal`y bez zmian - powto`rz korekte`.");
  xtarnvik::KOM3(s.base(), lines, 0, 0, 7);
}

}  // namespace

bool _KOREKTA(reg::Session& s, int month, int year, std::string_view zaklad, RebuildRun& run) {
  const Months m{s.suite.p_przds, std::string(zaklad), year, month, month};
  const std::optional<bool> plant = plant_exists(s, zaklad);
  if (!plant) return plant_unread(s, m, run);
  const bool ok = *plant ? recompute(s, m, run) : pass_only(s, m, run);
  xtarnvik::select_area(s.base(), reg::kZazidov);
  return ok;
}

bool _KOR_KWART(reg::Session& s, int first, int last, int year, std::string_view zaklad,
                RebuildRun& run) {
  const Months quarter{s.suite.p_przds, std::string(zaklad), year, first, last};
  const std::optional<bool> plant = plant_exists(s, zaklad);
  if (!plant) return plant_unread(s, quarter, run);
  if (!*plant) {
    const bool ok = pass_only(s, quarter, run);
    xtarnvik::select_area(s.base(), reg::kZazidov);
    return ok;
  }
  // The first months keep their own months' sums; the quarter's record, the
  // last month's of this very plant, the sums of all its months (it would
  // hold the last month's own sums only for a moment, so they are not
  // written first).
  for (int month = first; month < last; ++month) {
    if (!_KOREKTA(s, month, year, zaklad, run)) return false;
  }
  const bool ok = recompute(s, quarter, run);
  xtarnvik::select_area(s.base(), reg::kZazidov);
  return ok;
}

void RYCZ_KOR(reg::Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  const std::string remembered = xtarnvik::table_session(ctx).selected_alias();
  if (!xtarnvik::_OPEN_SET(ctx, kSet, "SSS")) {
    xtarnvik::select_area(ctx, remembered);
    return;
  }
  auto leave = [&] {
    xtarnvik::_CLOSE_SET(ctx, "ZAKLAD");
    xtarnvik::select_area(ctx, remembered);
  };

  const bool quarterly = xveldra::CZY_KWARTAL(s.suite);
  int m1 = 0, y1 = 0, m2 = 0, y2 = 0;
  if (quarterly) {
    int year = 0;
    if (!reg::WYBIERZ_KWARTAL(ctx, s.suite, m1, m2, year)) return leave();
    y1 = y2 = year;
  } else {
    xtarnvik::Okres from, to;
    if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, from, to, true)) return leave();
    m1 = xtarnvik::_MIESIAC(ctx, from);
    y1 = xtarnvik::_ROK(ctx, from);
    m2 = xtarnvik::_MIESIAC(ctx, to);
    y2 = xtarnvik::_ROK(ctx, to);
  }

  xtarnvik::select_area(ctx, reg::kZazidov);
  xbase::WorkArea* z = reg::zazidov_area(s);
  if (z == nullptr) return leave();
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "korekta zapiso`w ...");
  RebuildRun run;
  if (xtarnvik::_OKRES(m1, y1) <= xtarnvik::_OKRES(m2, y2)) {
    for (const char* code : kPlantCodes) {
      const std::optional<uint64_t> n = count_entries(s, *z, code, m1, y1, m2, y2);
      if (!n) {
        // Told; nothing is rebuilt from a register that cannot be read.
        xtarnvik::ZWIN(ctx, wait);
        return leave();
      }
      run.total += static_cast<int64_t>(*n);
    }
  }
  const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
  xtarnvik::STATLINE(ctx, "Esc-Przerwanie");

  for (const char* code : kPlantCodes) {
    if (quarterly) {
      (void)_KOR_KWART(s, m1, m2, y1, code, run);
      continue;
    }
    int month = m1, year = y1;
    while (xtarnvik::_OKRES(month, year) <= xtarnvik::_OKRES(m2, y2)) {
      if (!_KOREKTA(s, month, year, code, run)) break;
      xtarnvik::_NASTEPNY(month, year);
    }
  }

  xtarnvik::ZWIN(ctx, wait);
  xtarnvik::ZWIN(ctx, progress);
  xtarnvik::STATLINE(ctx, -1);
  tell_not_rebuilt(s, run.not_rebuilt);
  // The rebuild shows nothing else once it has begun: at every question
  // level above 1 its end is told.
  if (s.suite.p_query > 1) xtarnvik::KOM3(ctx, "Korekta zostal`a zakon`czona !", 0, 0, 3);
  leave();
}

}  // namespace periods
