/*
 * Sums register entries into period totals and writes them into a period record. add_entries seeks
 * each month's period key in the register's first order and walks forward in read holds while
 * in_month matches, adding each entry's delta to the sums. recompute_period locks the period
 * record, then runs add_entries and replace_period inside one commit of both tables, and tries a
 * busy lock again after pause. replace_period writes every column and writes the earlier values
 * back when any step fails. period_name only builds the text by which messages name a period.
 */
#include "periods/period_sums.h"

#include <thread>

#include "core/text.h"
#include "register/records.h"
#include "xtarnvik/table_services.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace periods {

namespace {

// True while the current entry belongs to the enterprise, plant and month.
bool in_month(const xbase::WorkArea& z, const std::string& przeds, const std::string& zaklad,
              int year, int month) {
  // At the end of the table no entry is of the month; an entry with a blank revenue date never
  // matches either, so it ends the walk.
  if (z.eof()) return false;
  const core::Date d = z.get_date("DATA_PRZCH");
  return !d.is_empty() && d.year() == year && d.month() == month &&
         z.get_char("PRZEDS") == przeds && z.get_char("ZAKLAD") == zaklad;
}

void pause(xtarnvik::BaseContext& ctx) {
  const xtarnvik::LockRetry& retry = xtarnvik::table_session(ctx).lock_retry();
  if (retry.sleep) retry.sleep(retry.pause);
  else std::this_thread::sleep_for(retry.pause);
}

}  // namespace

Pass add_entries(xbase::WorkArea& zazidov, const Months& m, reg::PeriodTotals& sums,
                 const EntryHook& hook, xtarnvik::BetweenHolds between) {
  // The period key seek below relies on the first order, which is set only when it is not already
  // current.
  if (zazidov.order() != 1 && !zazidov.set_order(1)) return Pass::kError;
  zazidov.clear_scopes();
  const std::string przeds = xveldra::przeds_code(m.przeds);
  const std::string zaklad = core::padr(m.zaklad, xveldra::kZakladWidth);
  for (int month = m.first; month <= m.last; ++month) {
    // A seek without a match is still walked: in_month decides whether the entry it stands on
    // belongs to the month.
    auto found = zazidov.seek(xbase::Value(xveldra::period_key(przeds, zaklad, m.year, month)));
    if (!found) return Pass::kError;
    bool stopped = false;
    const core::Status walked = xtarnvik::walk_in_read_holds(zazidov, [&]() -> core::Result<bool> {
      if (!in_month(zazidov, przeds, zaklad, m.year, month)) return false;
      sums += reg::delta_add(reg::current_kind(zazidov), reg::entry_amounts(zazidov));
      // The skip comes before the hook, so a stop leaves the area past the entry already added.
      if (core::Status st = zazidov.skip(1); !st) return st;
      // With no hook the walk never stops early.
      stopped = hook && !hook();
      return !stopped;
    }, between);
    if (!walked) return Pass::kError;
    if (stopped) return Pass::kStopped;
  }
  return Pass::kDone;
}

core::Status replace_period(xbase::WorkArea& ryczal_s, const reg::PeriodTotals& totals,
                            const Write& what) {
  // These values are read before any change and are put back if the write does not complete.
  const reg::PeriodTotals before = reg::period_totals(ryczal_s);
  const int status_before = reg::period_status(ryczal_s);
  auto put = [&](const reg::PeriodTotals& t, std::optional<int> status) -> core::Status {
    for (int k = 0; k < reg::kColumns; ++k) {
      if (core::Status st = ryczal_s.set_decimal(reg::przych_field(k), t.przych[size_t(k)]); !st)
        return st;
      if (core::Status st = ryczal_s.set_decimal(reg::odlicz_field(k), t.odlicz[size_t(k)]); !st)
        return st;
    }
    if (what.odl_podat) {
      if (core::Status st = ryczal_s.set_decimal("ODL_PODAT", t.odl_podat); !st) return st;
    }
    if (status) return ryczal_s.set_decimal("STATUS", core::Decimal::from_int(*status));
    return core::Status::ok();
  };
  // STATUS is written only when asked for, and the restore below then puts back the old status
  // too; otherwise STATUS is left untouched both times.
  core::Status st = put(totals, what.status);
  if (st) st = ryczal_s.commit();
  // A refused value or a failed write leaves the record as it was, never
  // some columns replaced and others not.
  if (!st) put(before, what.status ? std::optional<int>(status_before) : std::nullopt).ignore_error();
  return st;
}

Outcome recompute_period(xtarnvik::BaseContext& ctx, xbase::WorkArea& zazidov,
                         xbase::WorkArea& ryczal_s, const Months& m, const Write& what,
                         const EntryHook& hook) {
  // At least one attempt is made, even when the session's retry count is zero or negative.
  const int attempts = std::max(1, xtarnvik::table_session(ctx).lock_retry().attempts);
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt > 1) pause(ctx);
    // The record is found, or appended, anew on each attempt before its record number is taken.
    if (!xveldra::find_or_append_period(ryczal_s, m.przeds, m.zaklad, m.year, m.last))
      return Outcome::kFailed;
    const uint32_t record = ryczal_s.recno();
    core::Status locked = ryczal_s.rlock();
    // Another station holds the record, so the next attempt follows after a pause; if every
    // attempt meets the lock, the result is kBusy.
    if (locked.code() == core::Status::Code::kLocked) continue;
    if (!locked) return Outcome::kFailed;
    Pass pass = Pass::kError;
    const core::Status written =
        xbase::commit_together({&zazidov, &ryczal_s}, [&]() -> core::Status {
          reg::PeriodTotals sums;
          // The commit across both tables keeps the index held, which kIndexStaysHeld tells the
          // walk.
          pass = add_entries(zazidov, m, sums, hook, xtarnvik::BetweenHolds::kIndexStaysHeld);
          // A stop or a read error fails the commit, so nothing of this period is written; pass
          // tells the two apart after it.
          if (pass != Pass::kDone) return core::Status::invalid("the entries were not summed");
          if (core::Status st = ryczal_s.go_to(record); !st) return st;
          return replace_period(ryczal_s, sums, what);
        });
    // Nothing is pending on the record any more: what was written stays
    // written whatever the unlock says (the lock goes with the table at the
    // latest).
    ryczal_s.unlock(record).ignore_error();
    // A stop is reported as kStopped even though the failed commit also left `written` false.
    if (pass == Pass::kStopped) return Outcome::kStopped;
    return written ? Outcome::kWritten : Outcome::kFailed;
  }
  return Outcome::kBusy;
}

std::string period_name(const std::array<std::string, 12>& tab_mies, int year, int month,
                        std::string_view zaklad) {
  // For month 3 of 2024 and plant "1" this gives the trimmed tab_mies[2], then " 2024, zakl`ad 1";
  // month must be 1 to 12.
  std::string text = std::string(core::alltrim(tab_mies[size_t(month - 1)])) + " " +
                     core::str(year, 4);
  if (!zaklad.empty()) text += ", zakl`ad " + std::string(zaklad);
  return text;
}

}  // namespace periods
