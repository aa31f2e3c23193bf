#include "xveldra/settlement.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/text.h"
#include "xbase/io/file_lock.h"
#include "xveldra/rates.h"
#include "xveldra/tables.h"

namespace xveldra {

namespace {

// Appending a period record is serialised by a lock on the table file
// outside the xBase lock scheme, so no xBase program that shares the table
// is disturbed by it.
constexpr uint64_t kPeriodAppendLock = xbase::lock_offsets::kOwn + 1;

// Holds the period-append lock for its lifetime.
class PeriodAppendLock {
 public:
  explicit PeriodAppendLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      status_ = core::Status::io("cannot open " + path);
      return;
    }
    status_ = xbase::lock_range_wait(fd_, kPeriodAppendLock, 1, xbase::LockMode::kExclusive, path);
  }
  ~PeriodAppendLock() {
    if (fd_ >= 0) {
      // Closing the descriptor below drops the lock anyway.
      if (status_) xbase::unlock_range(fd_, kPeriodAppendLock, 1).ignore_error();
      ::close(fd_);
    }
  }
  PeriodAppendLock(const PeriodAppendLock&) = delete;
  PeriodAppendLock& operator=(const PeriodAppendLock&) = delete;
  const core::Status& status() const { return status_; }

 private:
  int fd_ = -1;
  core::Status status_;
};

// Works in the first order without the caller's scopes, so that a record
// outside them is still found (and never appended a second time); puts the
// scopes and the order back afterwards, leaving the record pointer alone.
class FirstOrderUnscoped {
 public:
  explicit FirstOrderUnscoped(xbase::WorkArea& area) : area_(area), order_(area.order()) {
    ok_ = order_ == 1 || area_.set_order(1).is_ok();
    if (!ok_) return;
    top_ = area_.scope_top();
    bottom_ = area_.scope_bottom();
    if (!top_.is_nil() || !bottom_.is_nil()) area_.clear_scopes();
  }
  ~FirstOrderUnscoped() {
    if (!ok_) return;
    // Putting back what the caller had: nothing is left to tell or undo.
    if (!top_.is_nil()) area_.set_scope_top(top_).ignore_error();
    if (!bottom_.is_nil()) area_.set_scope_bottom(bottom_).ignore_error();
    if (order_ != 1) area_.set_order(order_).ignore_error();
  }
  FirstOrderUnscoped(const FirstOrderUnscoped&) = delete;
  FirstOrderUnscoped& operator=(const FirstOrderUnscoped&) = delete;
  bool ok() const { return ok_; }

 private:
  xbase::WorkArea& area_;
  int order_;
  bool ok_ = false;
  xbase::Value top_, bottom_;
};

// Found or not; a failed seek is an error, never "not found" (it would
// append the period a second time).
core::Result<bool> seek_period(xbase::WorkArea& area, const std::string& key) {
  return area.seek(xbase::Value(key));
}

// A new period record: its key, and 0 in `STATUS` and every amount, so that
// no reader of the table meets a blank (null) number.
core::Status fill_new_period(xbase::WorkArea& ryczal_s, std::string_view przeds,
                             std::string_view zaklad, int year, int month) {
  if (auto st = initial_field_values(ryczal_s); !st) return st;
  if (auto st = ryczal_s.set_char("PRZEDS", przeds_code(przeds)); !st) return st;
  if (auto st = ryczal_s.set_char("ZAKLAD", core::padr(zaklad, kZakladWidth)); !st) return st;
  if (auto st = ryczal_s.set_decimal("ROK", core::Decimal::from_int(year)); !st) return st;
  if (auto st = ryczal_s.set_decimal("MIESIAC", core::Decimal::from_int(month)); !st) return st;
  return ryczal_s.commit();
}

}  // namespace

core::Status load_enterprise(SuiteContext& ctx) {
  ctx.lib.quarterly = false;
  ctx.lib.column_order.clear();
  ctx.lib.column_order_valid = false;

  auto przeds = open_suite_table_to_read(ctx, "PRZEDS");
  if (!przeds) return przeds.status();
  auto found = (*przeds)->seek(xbase::Value(przeds_code(ctx.p_przds)));
  if (!found) return found.status();
  if (!*found) return core::Status::not_found("no enterprise " + ctx.p_przds);
  xbase::WorkArea& e = **przeds;
  ctx.lib.quarterly = e.get_logical("KWARTAL");
  if (auto order = parse_column_order(e.get_char("KOL_STAW"))) {
    ctx.lib.column_order = std::move(*order);
    ctx.lib.column_order_valid = true;
  }
  ctx.p_nazwa_p = std::string(core::rtrim(e.get_char("NAZWA")));

  auto zaklad = open_suite_table_to_read(ctx, "ZAKLAD");
  if (!zaklad) return zaklad.status();
  auto plant = (*zaklad)->seek(
      xbase::Value(przeds_code(ctx.p_przds) + core::padr(ctx.p_zkld, kZakladWidth)));
  if (!plant) return plant.status();
  ctx.p_nazwa_z = *plant ? std::string(core::rtrim((*zaklad)->get_char("NAZWA"))) : ctx.p_nazwa_p;
  return core::Status::ok();
}

bool CZY_KWARTAL(const SuiteContext& ctx) { return ctx.lib.quarterly; }

int settlement_month(const SuiteContext& ctx, int month) {
  if (month < 1 || month > 12) return 0;
  return CZY_KWARTAL(ctx) ? ((month - 1) / 3 + 1) * 3 : month;
}

bool UST_MCPODS(const SuiteContext& ctx, xbase::WorkArea& ryczal_s, int year, int month) {
  return find_or_append_period(ryczal_s, ctx.p_przds, ctx.p_zkld, year, settlement_month(ctx, month));
}

bool find_or_append_period(xbase::WorkArea& ryczal_s, std::string_view przeds,
                           std::string_view zaklad, int year, int month) {
  const int m = month;
  if (m < 1 || m > 12 || year < 1 || year > 9999) return false;
  FirstOrderUnscoped first_order(ryczal_s);
  if (!first_order.ok()) return false;
  const std::string key = period_key(przeds, zaklad, year, m);
  auto found = seek_period(ryczal_s, key);
  if (!found) return false;
  if (*found) return true;

  // Missing: append it under the period-append lock, after looking again
  // (another station may have appended it while we waited).
  PeriodAppendLock lock(ryczal_s.path());
  if (!lock.status()) return false;
  found = seek_period(ryczal_s, key);
  if (!found) return false;
  if (*found) return true;
  if (!ryczal_s.append_blank()) return false;
  bool ok = fill_new_period(ryczal_s, przeds, zaklad, year, m).is_ok();
  // No half-made period record stays; when even the deletion fails there is
  // nothing more to try, and the caller hears that the period is missing.
  if (!ok) ryczal_s.delete_record().ignore_error();
  // The record's number is the one after its first commit: a recovery of
  // another station's dead commit since the append moves it on.
  ok = ryczal_s.commit().is_ok() && ok;
  const uint32_t recno = ryczal_s.recno();
  if (!ryczal_s.unlock(recno) || !ok) return false;
  // Stand on the record through the order, as a seek leaves it.
  found = seek_period(ryczal_s, key);
  return found && *found && ryczal_s.recno() == recno;
}

}  // namespace xveldra
