#include "periods/removal.h"

#include <functional>
#include <optional>
#include <thread>

#include "core/text.h"
#include "periods/period_sums.h"
#include "register/records.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/gate.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/tables.h"

namespace periods {

namespace {

// The month and year a record belongs to.
using PeriodOf = std::function<std::pair<int, int>(const xbase::WorkArea&)>;

enum class Removed { kAll, kLocked, kFailed };

struct Progress {
  xtarnvik::BaseContext& ctx;
  int64_t done = 0;
  int64_t total = 0;
};

// Marks deleted, oldest first, the records of the enterprise and plant
// (`prefix`) whose period is not later than `limit`. On kLocked / kFailed
// `stuck` holds the period of the record that stopped the run.
Removed remove_up_to(xtarnvik::BaseContext& ctx, xbase::WorkArea& area, const std::string& prefix,
                     int limit, const PeriodOf& period_of, Progress& progress,
                     std::pair<int, int>& stuck) {
  const xtarnvik::LockRetry& retry = xtarnvik::table_session(ctx).lock_retry();
  const int attempts = std::max(1, retry.attempts);
  int refused = 0;
  for (;;) {
    auto found = area.seek(xbase::Value(prefix));
    if (!found) return Removed::kFailed;
    if (!*found || area.eof()) return Removed::kAll;
    const std::pair<int, int> period = period_of(area);
    if (xtarnvik::_OKRES(period.first, period.second) > limit) return Removed::kAll;
    const uint32_t recno = area.recno();
    core::Status st = area.rlock();
    if (st) {
      st = area.delete_record();
      if (core::Status un = area.unlock(recno); st && !un) st = un;
      if (!st) {
        stuck = period;
        return Removed::kFailed;
      }
      refused = 0;
    } else if (st.code() == core::Status::Code::kLocked) {
      if (++refused >= attempts) {
        stuck = period;
        return Removed::kLocked;
      }
      if (retry.sleep) retry.sleep(retry.pause);
      else std::this_thread::sleep_for(retry.pause);
    } else {
      stuck = period;
      return Removed::kFailed;
    }
    xtarnvik::GOPROGRES(ctx, ++progress.done, progress.total);
  }
}

uint64_t count_up_to(xtarnvik::BaseContext& ctx, xbase::WorkArea& area, const std::string& prefix,
                     const std::string& limit_key) {
  xtarnvik::CMXSETSCOPE(ctx, area, xtarnvik::kScopeTop, xbase::Value(prefix));
  xtarnvik::CMXSETSCOPE(ctx, area, xtarnvik::kScopeBottom, xbase::Value(limit_key));
  const uint64_t n = xtarnvik::CMXKEYCOUNT(ctx, area);
  xtarnvik::CMXCLRSCOPE(ctx, area, xtarnvik::kScopeTop);
  xtarnvik::CMXCLRSCOPE(ctx, area, xtarnvik::kScopeBottom);
  return n;
}

}  // namespace

void RYCZ_RED(reg::Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  const std::string remembered = xtarnvik::table_session(ctx).selected_alias();
  if (xtarnvik::BLOKADA(2, s.suite.p_przds)) return;
  xtarnvik::Okres p;
  if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, p, true)) return;
  int y = xtarnvik::_ROK(p);
  int m = xtarnvik::_MIESIAC(p);
  const std::vector<std::string> note{
      "UWAGA: Usunie`cie zapiso`w ewidencji zazido`vu jest nieodwracalne !", " ",
      "W lokalnej sieci komputerowej podczas przetwarzania",
      "inni ux`ytkownicy nie moga` dodawac` oraz modyfikowac`", "zapiso`w w ewidencji ryczaltu !"};
  if (!xtarnvik::DECYZJA(ctx, false,
                         "Czy usuna`c` zapisy starsze, nix` " + s.suite.tab_mies[size_t(m - 1)] +
                             core::str(y, 5) + " ?",
                         0, 0, note))
    return;
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "usuwanie zapiso`w ewidencji ...");
  if (!xtarnvik::_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S", "SS")) {
    xtarnvik::select_area(ctx, remembered);
    xtarnvik::ZWIN(ctx, wait);
    return;
  }
  if (m == 1) {
    m = 12;
    --y;
  } else {
    --m;
  }
  const int limit = xtarnvik::_OKRES(m, y);
  const std::string prefix = xveldra::przeds_code(s.suite.p_przds) +
                             core::padr(s.suite.p_zkld, xveldra::kZakladWidth);
  const std::string limit_key = reg::period_key(s, y, m);
  xbase::WorkArea* z = reg::zazidov_area(s);
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  Removed removed = Removed::kFailed;
  std::pair<int, int> stuck{0, 0};
  std::optional<xtarnvik::WindowHandle> progress_window;
  if (z != nullptr && r != nullptr) {
    Progress progress{ctx};
    progress.total = static_cast<int64_t>(count_up_to(ctx, *r, prefix, limit_key) +
                                          count_up_to(ctx, *z, prefix, limit_key));
    progress_window = xtarnvik::INITPROGRES(ctx);
    xtarnvik::select_area(ctx, reg::kRyczalS);
    removed = remove_up_to(
        ctx, *r, prefix, limit,
        [](const xbase::WorkArea& a) {
          return std::pair<int, int>(static_cast<int>(a.get_decimal("MIESIAC").to_int64()),
                                     static_cast<int>(a.get_decimal("ROK").to_int64()));
        },
        progress, stuck);
    if (removed == Removed::kAll) {
      xtarnvik::select_area(ctx, reg::kZazidov);
      removed = remove_up_to(
          ctx, *z, prefix, limit,
          [](const xbase::WorkArea& a) {
            const core::Date d = a.get_date("DATA_PRZCH");
            return std::pair<int, int>(d.is_empty() ? 0 : d.month(), d.is_empty() ? 0 : d.year());
          },
          progress, stuck);
    }
  }
  xtarnvik::_CLOSE_SET(ctx, "ZAZIDOV");
  xtarnvik::select_area(ctx, remembered);
  xtarnvik::ZWIN(ctx, wait);
  if (progress_window) xtarnvik::ZWIN(ctx, *progress_window);
  if (removed != Removed::kAll) {
    const std::string period = stuck.first >= 1 && stuck.first <= 12
                                   ? period_name(s.suite.tab_mies, stuck.second, stuck.first)
                                   : std::string("bez daty przychodu");
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{
                       removed == Removed::kLocked
                           ? "Zapis okresu " + period + " jest zablokowany przez inne stanowisko."
                           : "Nie udal`o sie` usuna`c` zapisu okresu " + period + ".",
                       "Usuwanie zapiso`w ewidencji zostal`o przerwane !"},
                   0, 0, 7);
    return;
  }
  if (s.suite.p_query > 2)
    xtarnvik::KOM3(ctx, "Usuwanie zapiso`w ewidencji zostal`o zakon`czone !", 0, 0, 3);
}

}  // namespace periods
