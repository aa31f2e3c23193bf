/*
 * Removes, once the user confirms, every register entry and period record of the current
 * enterprise and plant that is older than a chosen month. RYCZ_RED passes the data-lock gate at
 * level 2, asks for the month and opens both tables shared. It then counts the records up to the
 * month before, which sets the progress bar's total. remove_up_to finds the oldest month left with
 * oldest_month, over and over, and hands each one to remove_month. remove_month locks all of that
 * month's records and marks them deleted in one commit of both tables. A month held by another
 * station is tried again after the session's lock pause, and the month that stopped the run is
 * named in the closing message.
 */
#include "periods/removal.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A month of the enterprise and plant as the tables' keys hold it; 0/0 for
// entries without a revenue date.
struct Month {
  int year = 0;
  int month = 0;
  // Months are compared through this value, both against each other and against the limit.
  int okres() const { return xtarnvik::_OKRES(month, year); }
};

Month month_of_entry(const xbase::WorkArea& z) {
  const core::Date d = z.get_date("DATA_PRZCH");
  return d.is_empty() ? Month{} : Month{d.year(), d.month()};
}

Month month_of_record(const xbase::WorkArea& r) {
  // ROK and MIESIAC are numeric fields of the period record, read as whole numbers.
  return Month{static_cast<int>(r.get_decimal("ROK").to_int64()),
               static_cast<int>(r.get_decimal("MIESIAC").to_int64())};
}

// The oldest month that has a live entry or period record of the enterprise
// and plant (`prefix`); nullopt when there is none.
core::Result<std::optional<Month>> oldest_month(xbase::WorkArea& z, xbase::WorkArea& r,
                                                const std::string& prefix) {
  std::optional<Month> oldest;
  // Both tables are sought by the enterprise-and-plant prefix alone, and the record each seek
  // lands on is taken as that table's oldest for the prefix.
  auto found = r.seek(xbase::Value(prefix));
  if (!found) return found.status();
  if (*found) oldest = month_of_record(r);
  found = z.seek(xbase::Value(prefix));
  if (!found) return found.status();
  if (*found) {
    const Month m = month_of_entry(z);
    // The earlier of the two months wins; an entry without a revenue date gives the 0/0 month.
    if (!oldest || m.okres() < oldest->okres()) oldest = m;
  }
  return oldest;
}

enum class Removed { kAll, kLocked, kFailed };

struct Progress {
  xtarnvik::BaseContext& ctx;
  int64_t done = 0;
  int64_t total = 0;
};

// Locks the current record with one attempt and notes it; `busy` when
// another station holds it.
core::Status lock_for_removal(xbase::WorkArea& area, std::vector<uint32_t>& taken, bool& busy) {
  // Only one attempt is made here, because remove_up_to waits and retries for the whole month.
  core::Status st = area.rlock();
  if (st.code() == core::Status::Code::kLocked) busy = true;
  // Only locks actually taken are noted, and only the noted records are marked deleted.
  if (st) taken.push_back(area.recno());
  return st;
}

// Marks deleted the month's entries, then its period record, as one commit.
// Every record is locked before any is marked, so a month one of whose
// records another station holds is left whole (kLocked).
Removed remove_month(reg::Session& s, xbase::WorkArea& z, xbase::WorkArea& r, const Month& m,
                     Progress& progress) {
  bool busy = false;
  const std::string key = reg::period_key(s, m.year, m.month);
  const core::Status st = xbase::commit_together({&z, &r}, [&]() -> core::Status {
    std::vector<uint32_t> entries, records;
    auto found = z.seek(xbase::Value(key));
    if (!found) return found.status();
    const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
    const std::string zaklad = core::padr(s.suite.p_zkld, xveldra::kZakladWidth);
    // The walk runs forward from the seek while the enterprise, plant and month still match; a
    // seek without a match locks no entry.
    while (*found && !z.eof() && z.get_char("PRZEDS") == przeds &&
           z.get_char("ZAKLAD") == zaklad && month_of_entry(z).okres() == m.okres()) {
      if (core::Status locked = lock_for_removal(z, entries, busy); !locked) return locked;
      if (core::Status next = z.skip(1); !next) return next;
    }
    // The 0/0 month of entries without a revenue date has no period record to remove.
    if (m.month >= 1) {
      found = r.seek(xbase::Value(key));
      if (!found) return found.status();
      if (*found) {
        if (core::Status locked = lock_for_removal(r, records, busy); !locked) return locked;
      }
    }
    // The period record last: what a kill leaves of a month is never its
    // entries without their totals.
    for (uint32_t recno : entries) {
      // Marking starts only after every lock is held, and each marked record moves the progress
      // bar by one.
      if (core::Status go = z.go_to(recno); !go) return go;
      if (core::Status del = z.delete_record(); !del) return del;
      xtarnvik::GOPROGRES(progress.ctx, ++progress.done, progress.total);
    }
    for (uint32_t recno : records) {
      if (core::Status go = r.go_to(recno); !go) return go;
      if (core::Status del = r.delete_record(); !del) return del;
      xtarnvik::GOPROGRES(progress.ctx, ++progress.done, progress.total);
    }
    return core::Status::ok();
  });
  // Nothing is pending any more (what was marked is written, or nothing
  // is): the locks go whatever the unlock says.
  z.unlock_all().ignore_error();
  r.unlock_all().ignore_error();
  // busy means another station refused a lock; every other failure is kFailed.
  if (st) return Removed::kAll;
  return busy ? Removed::kLocked : Removed::kFailed;
}

// Removes month after month, oldest first, up to `limit`. On kLocked /
// kFailed `stuck` holds the month that stopped the run.
Removed remove_up_to(reg::Session& s, xbase::WorkArea& z, xbase::WorkArea& r,
                     const std::string& prefix, int limit, Progress& progress, Month& stuck) {
  xtarnvik::BaseContext& ctx = s.base();
  const xtarnvik::LockRetry& retry = xtarnvik::table_session(ctx).lock_retry();
  const int attempts = std::max(1, retry.attempts);
  int refused = 0;
  for (;;) {
    const core::Result<std::optional<Month>> next = oldest_month(z, r, prefix);
    if (!next) return Removed::kFailed;
    // The run is done when nothing is left or when the oldest month lies past the limit.
    if (!next.value() || next.value()->okres() > limit) return Removed::kAll;
    const Month m = *next.value();
    const Removed removed = remove_month(s, z, r, m, progress);
    if (removed == Removed::kAll) {
      // Refusals are counted per month, so a removed month starts the count again.
      refused = 0;
      continue;
    }
    stuck = m;
    // A failure ends the run at once, and a locked month ends it after `attempts` refusals in a
    // row; in between the run pauses as the session's lock retry says.
    if (removed == Removed::kFailed || ++refused >= attempts) return removed;
    if (retry.sleep) retry.sleep(retry.pause);
    else std::this_thread::sleep_for(retry.pause);
  }
}

std::optional<uint64_t> count_up_to(xtarnvik::BaseContext& ctx, xbase::WorkArea& area, const std::string& prefix,
                                    const std::string& limit_key) {
  // The top and bottom scopes bound the count to the prefix up to the limit month's key, and both
  // are cleared afterwards.
  xtarnvik::CMXSETSCOPE(ctx, area, xtarnvik::kScopeTop, xbase::Value(prefix));
  xtarnvik::CMXSETSCOPE(ctx, area, xtarnvik::kScopeBottom, xbase::Value(limit_key));
  const std::optional<uint64_t> n = xtarnvik::count_or_tell(ctx, area);
  xtarnvik::CMXCLRSCOPE(ctx, area, xtarnvik::kScopeTop);
  xtarnvik::CMXCLRSCOPE(ctx, area, xtarnvik::kScopeBottom);
  return n;
}

}  // namespace

void RYCZ_RED(reg::Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  const std::string remembered = xtarnvik::table_session(ctx).selected_alias();
  // When the gate refuses, the function ends here, before any question is asked.
  if (xtarnvik::BLOKADA(ctx, 2, s.suite.p_przds)) return;
  xtarnvik::Okres p;
  if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, p, true)) return;
  int y = xtarnvik::_ROK(ctx, p);
  int m = xtarnvik::_MIESIAC(ctx, p);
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
  // The chosen month itself is kept and the limit is the month before it: for example, January
  // 2024 gives December 2023.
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
  Month stuck;
  std::optional<xtarnvik::WindowHandle> progress_window;
  // A table that cannot be counted is told, and nothing is removed.
  bool uncounted = false;
  if (z != nullptr && r != nullptr) {
    const std::optional<uint64_t> periods = count_up_to(ctx, *r, prefix, limit_key);
    // The entries are counted only when the periods could be counted.
    const std::optional<uint64_t> entries = periods ? count_up_to(ctx, *z, prefix, limit_key) : std::nullopt;
    uncounted = !entries;
    if (!uncounted) {
      Progress progress{ctx};
      // The total is both counts added, which matches one step per deleted record.
      progress.total = static_cast<int64_t>(*periods + *entries);
      progress_window = xtarnvik::INITPROGRES(ctx);
      xtarnvik::select_area(ctx, reg::kZazidov);
      removed = remove_up_to(s, *z, *r, prefix, limit, progress, stuck);
    }
  }
  xtarnvik::_CLOSE_SET(ctx, "ZAZIDOV");
  xtarnvik::select_area(ctx, remembered);
  xtarnvik::ZWIN(ctx, wait);
  if (progress_window) xtarnvik::ZWIN(ctx, *progress_window);
  // count_or_tell has already told of the failure, so nothing more is shown.
  if (uncounted) return;
  if (removed != Removed::kAll) {
    // A stuck month without a revenue date, or with a month outside 1 to 12, is named by the words
    // for "no revenue date".
    const std::string period = stuck.month >= 1 && stuck.month <= 12
                                   ? period_name(s.suite.tab_mies, stuck.year, stuck.month)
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
  // The message of the end is shown only at question levels above 2.
  if (s.suite.p_query > 2)
    xtarnvik::KOM3(ctx, "Usuwanie zapiso`w ewidencji zostal`o zakon`czone !", 0, 0, 3);
}

}  // namespace periods
