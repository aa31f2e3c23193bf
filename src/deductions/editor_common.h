// The deduction editor shared by `ED_ODLICZ` (periods before 2022, up to
// eight rate columns) and `ED_ODL_NEW` (from 2022, ten columns in the
// enterprise's column order). Both edit the current `ZAZIDOV` entry, a
// deduction from revenue ("o") or from tax ("z"), which the key handler has
// locked and copied; they fill the entry's record buffer, which the key
// handler books together with the period record's totals.
//
// On opening a deduction from revenue is spread again over the period's
// current revenue (columns 1 to 7, or 1 to 9 with ten columns) into the
// form's values: it is booked with the rest when the user saves, and an
// editor left unsaved leaves the entry untouched.
// An entry whose columns have no positive total (the annual correction) or
// a period without revenue in those columns keeps its stored amounts.
//
// The fields, numbered in this order: entry date; revenue day (monthly
// taxpayer) or date (quarterly); the amounts (one for "z", one per rate
// row for "o"); the social-insurance mark (with ten columns, for "o", the
// kind: none, social, health); the owner, when the enterprise has several
// owners in the year; the remarks.
#pragma once

#include "register/session.h"

namespace deductions {

// True when the entry was saved, false when the form was abandoned.
bool edit_deduction(reg::Session& s, int rok, bool ten_columns);

}  // namespace deductions
