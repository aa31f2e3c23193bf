// The validity tests of the register forms' date fields (reached by name
// from the forms): `OK_D_PRZ` for a whole date typed by a quarterly
// taxpayer, `OK_DZIEN` for a day typed by a monthly taxpayer. Each shows its
// own message and answers false when the value is refused.
#pragma once

#include <string_view>

#include "core/date.h"
#include "register/session.h"
#include "xtarnvik/base_context.h"

namespace reg {

// True when `data_prz` is filled and lies in the quarter of months
// `mies_p` to `mies_k` of `rok_p`. `kind` ("przychodu", "spisu") names the
// date in the message.
bool OK_D_PRZ(xtarnvik::BaseContext& ctx, int mies_p, int mies_k, int rok_p,
              const core::Date& data_prz, std::string_view kind);

// True when `dzien` exists in the month of `data_przch` (the stored revenue
// date of the entry being edited). An empty date has no days: every day is
// refused.
bool OK_DZIEN(xtarnvik::BaseContext& ctx, int dzien, const core::Date& data_przch);
// The same on the current `ZAZIDOV` record's `DATA_PRZCH`.
bool OK_DZIEN(Session& s, int dzien);

}  // namespace reg
