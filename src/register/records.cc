#include "register/records.h"

#include "core/text.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace reg {

xbase::WorkArea* zazidov_area(Session& s) { return xtarnvik::find_area(s.base(), kZazidov); }
xbase::WorkArea* ryczal_s_area(Session& s) { return xtarnvik::find_area(s.base(), kRyczalS); }

std::string przych_field(int k) { return "PRZYCH_" + std::to_string(k); }
std::string odlicz_field(int k) { return "ODLICZ_" + std::to_string(k); }

EntryAmounts entry_amounts(const xbase::WorkArea& zazidov) {
  EntryAmounts a{};
  for (int k = 0; k < kColumns; ++k) a[size_t(k)] = zazidov.get_decimal(przych_field(k));
  return a;
}

EntryKind current_kind(const xbase::WorkArea& zazidov) {
  return entry_kind(zazidov.get_char("STATUS_POZ"));
}

PeriodTotals period_totals(const xbase::WorkArea& ryczal_s) {
  PeriodTotals t;
  for (int k = 0; k < kColumns; ++k) {
    t.przych[size_t(k)] = ryczal_s.get_decimal(przych_field(k));
    t.odlicz[size_t(k)] = ryczal_s.get_decimal(odlicz_field(k));
  }
  t.odl_podat = ryczal_s.get_decimal("ODL_PODAT");
  return t;
}

int period_status(const xbase::WorkArea& ryczal_s) {
  return static_cast<int>(ryczal_s.get_decimal("STATUS").to_int64());
}

core::Status add_to_period(xbase::WorkArea& ryczal_s, const PeriodTotals& delta) {
  if (delta.is_zero()) return core::Status::ok();
  const PeriodTotals before = period_totals(ryczal_s);
  // Writes the fields the change touches; a total the field cannot hold is
  // refused by the table layer.
  auto put = [&](const PeriodTotals& t) -> core::Status {
    for (int k = 0; k < kColumns; ++k) {
      if (!delta.przych[size_t(k)].is_zero()) {
        core::Status st = ryczal_s.set_decimal(przych_field(k), t.przych[size_t(k)]);
        if (!st) return st;
      }
      if (!delta.odlicz[size_t(k)].is_zero()) {
        core::Status st = ryczal_s.set_decimal(odlicz_field(k), t.odlicz[size_t(k)]);
        if (!st) return st;
      }
    }
    if (!delta.odl_podat.is_zero()) return ryczal_s.set_decimal("ODL_PODAT", t.odl_podat);
    return core::Status::ok();
  };
  core::Status st = put(before + delta);
  if (st) st = ryczal_s.commit();
  // All or nothing: a refused total or a failed write leaves the record as
  // it was, never some columns moved and others not.
  if (!st) put(before).ignore_error();
  return st;
}

std::string period_key(const Session& s, int year, int month) {
  return xveldra::period_key(s.suite.p_przds, s.suite.p_zkld, year, month);
}

bool transfer_order_possible(Session& s, const xbase::WorkArea& zazidov) {
  if (zazidov.eof()) return false;
  const std::string doc(core::alltrim(zazidov.get_char("NR_DOW_SPR")));
  return doc == xmerlo::_P(s.base(), kTaxAfterText) && zazidov.get_decimal("PRZYCH_1").sign() > 0;
}

bool table_ok(Session& s, const xbase::WorkArea& area, const core::Status& status) {
  return xtarnvik::told_if_failed(s.base(), status, "Bl`a`d bazy ", area.alias());
}

bool reread_period(Session& s, xbase::WorkArea& ryczal_s) {
  if (ryczal_s.eof()) return true;
  return table_ok(s, ryczal_s, ryczal_s.go_to(ryczal_s.recno()));
}

}  // namespace reg
