// The summary panel under the register browse: the fixed texts that the
// browse writes once (draw_panel_texts) and the values that `RZUC_OPIS`
// writes at every call of the key handler, from the current period record,
// the year's rates and `ryc_zprzegl`.
#pragma once

#include <vector>

#include "register/regimes.h"
#include "register/session.h"

namespace reg {

// The enterprise's column order (`RY_KOLEJ` of places 1 to `LEN_KOLEJ`).
std::vector<int> column_order(const xveldra::SuiteContext& suite);

// The head line, the rate labels and the fixed labels of the regime, in the
// normal colour of set 38 (the pane itself is the browse's).
void draw_panel_texts(Session& s, Regime regime);

// RZUC_OPIS: the panel's values in the emphasis colour of set 38; the
// colour set in force before is selected again at the end. Reads only the
// current `RYCZAL_S` record and the register context.
void RZUC_OPIS(Session& s);

}  // namespace reg
