// The register's two tables as the screens of the register read and change
// them: the open work areas of `ZAZIDOV` and `RYCZAL_S`, an entry's amounts,
// a period record's totals and state, and the update of those totals.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "register/session.h"
#include "register/totals.h"
#include "xbase/area/work_area.h"

namespace reg {

inline constexpr std::string_view kZazidov = "ZAZIDOV";
inline constexpr std::string_view kRyczalS = "RYCZAL_S";

// The open work areas (nullptr when the table is not open).
xbase::WorkArea* zazidov_area(Session& s);
xbase::WorkArea* ryczal_s_area(Session& s);

// "PRZYCH_k" / "ODLICZ_k".
std::string przych_field(int k);
std::string odlicz_field(int k);

// `PRZYCH_0` .. `PRZYCH_9` of the current entry.
EntryAmounts entry_amounts(const xbase::WorkArea& zazidov);
// The kind of the current entry.
EntryKind current_kind(const xbase::WorkArea& zazidov);
// The totals of the current period record.
PeriodTotals period_totals(const xbase::WorkArea& ryczal_s);
// `STATUS` of the current period record.
int period_status(const xbase::WorkArea& ryczal_s);

// Adds `delta` to the current period record (which the caller has locked)
// and writes it. All or nothing: when a total does not fit its field or the
// write fails, the record keeps its totals and the error is returned.
core::Status add_to_period(xbase::WorkArea& ryczal_s, const PeriodTotals& delta);

// The period key of the session's enterprise and plant.
std::string period_key(const Session& s, int year, int month);

// True when the current entry is a tax after deductions entry (its trimmed
// document number is the converted "PODATEK PO ODLICZENIU") with an amount
// above 0: the entries a transfer order can be printed for.
bool transfer_order_possible(Session& s, const xbase::WorkArea& zazidov);

// Texts the register stores in `NR_DOW_SPR` of generated entries (7-bit
// notation; they pass _P before they are stored, except those marked).
inline constexpr std::string_view kTaxDueText = "NALEX`NY PODATEK";
inline constexpr std::string_view kTaxAfterText = "PODATEK PO ODLICZENIU";
inline constexpr std::string_view kStockText = "REMANENT";  // stored as written

// The one check of a table call the register's screens make: true when
// `status` is ok; otherwise the user is told, in a window naming the table
// of `area` and the table layer's reason, and false comes back. A write that
// fails is told and books nothing; a read that fails is never "not found".
bool table_ok(Session& s, const xbase::WorkArea& area, const core::Status& status);
template <typename T>
bool table_ok(Session& s, const xbase::WorkArea& area, const core::Result<T>& result) {
  return table_ok(s, area, result.status());
}

// Reads the current period record again from the file (what another
// station booked since counts); false, told, when it cannot be read.
bool reread_period(Session& s, xbase::WorkArea& ryczal_s);

}  // namespace reg
