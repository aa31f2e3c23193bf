// The quarter chooser `WYBIERZ_KWARTAL`: one of the four quarters of the
// working date's year.
#pragma once

#include <optional>

#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"

namespace reg {

// Sets `rok` to the working date's year and offers the four quarters of it,
// the quarter of the working period's month preselected, in a menu at
// `row` (row 0 when none), column 0. True: `mp` and `mk` hold the first and
// last month of the chosen quarter. False (Esc): `mp` holds the preselected
// item, `mk` the working period's month.
bool WYBIERZ_KWARTAL(xtarnvik::BaseContext& ctx, const xveldra::SuiteContext& suite, int& mp,
                     int& mk, int& rok, std::optional<int> row = std::nullopt);

}  // namespace reg
