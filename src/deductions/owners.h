// The owners of the enterprise as the deduction forms and the register
// browse show them: the owner lists of a year (`DAJ_WLASCICIELI`), the
// owner column of a register row (`ZUS_WLASC`) and the health contribution
// that F2 proposes in the new deduction from revenue (`DAJ_ODL_ZDR`).
//
// All three work on the register table set that the browse keeps open
// (`WLASNOSC`, `PODATNIK`, `PODATN_S`); none opens a table, writes or locks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "register/session.h"
#include "xbase/area/work_area.h"

namespace deductions {

// Walks the owners of the session's enterprise in `year` (WLASNOSC from the
// enterprise-year key on) and calls `each` with PODATNIK standing on the
// owner's person. An owner whose person is missing is told and passed over.
// The two tables are left where the walk ends; when they cannot be set up
// nothing is walked. False when a table could not be set up or read (told):
// the owners walked are then not all of them.
using OwnerVisitor =
    std::function<void(const xbase::WorkArea& wlasnosc, const xbase::WorkArea& podatnik)>;
bool for_each_owner(reg::Session& s, int year, const OwnerVisitor& each);

// `DAJ_WLASCICIELI(_rok, tab_id, tab_wlasc)`: both lists replaced: element 1
// no owner (six blanks, " Brak " padded to 57), then one element per owner
// of the enterprise in `rok`, in the first order of `WLASNOSC`. An owner
// whose person is missing from `PODATNIK` is reported and left out. Leaves
// `WLASNOSC` and `PODATNIK` in their first order where the scan ended.
// False when the tables could not be read (told): the lists may lack owners,
// and a form that took them would write an entry without its owner.
bool DAJ_WLASCICIELI(reg::Session& s, int rok, std::vector<std::string>& tab_id,
                     std::vector<std::string>& tab_wlasc);

// `ZUS_WLASC()`: the owner column of the current `ZAZIDOV` row, exactly 55
// characters: the owner's name for an owner's social-insurance deduction,
// blanks otherwise. `PODATNIK` is put back as it was.
std::string ZUS_WLASC(reg::Session& s);

// `DAJ_ODL_ZDR(id, year, month)`: the deduction proposed for the health
// contribution of person `id` in an entry of `year`/`month`: half of the
// person's `UBEZP_ZDR` of the month before (December of the year before
// for January), rounded to two decimals; 0 when there is no record, and
// when `PODATN_S` cannot be read (told). `PODATN_S` is put back as it was.
core::Decimal DAJ_ODL_ZDR(reg::Session& s, std::string_view id, int year, int month);

}  // namespace deductions
