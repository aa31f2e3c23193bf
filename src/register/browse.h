// The register browse `RYCZ_EWI`: the entries of one month (or, for a
// quarterly taxpayer, one quarter) in the columns of the period's rate
// regime, with the summary panel of the period record below them; every
// key goes to the key handler `F_ZAZIDOV`.
#pragma once

#include <string>
#include <vector>

#include "register/regimes.h"
#include "register/session.h"
#include "xtarnvik/viewer.h"

namespace reg {

// The browse columns of a regime and the screen rows that go with them.
struct BrowseSetup {
  std::vector<xtarnvik::BrowseColumn> columns;
  int dbe_y2 = 0;        // the row dividing the browse pane from the panel
  int panel_bottom = 0;  // last row of the summary pane
  int l_st_wysw = 0;     // rate lines of the panel (ten-column regime)
};

// Builds the columns (headings, pictures and accessors over the current
// `ZAZIDOV` record) for `regime`, with the rates the suite reports for the
// browsed year and, from 2022, the enterprise's column order. `doc_width`
// and `remarks_width` are the widths of `NR_DOW_SPR` and `UWAGI`.
BrowseSetup browse_setup(Session& s, Regime regime, int doc_width, int remarks_width);

// The title of the browse window for the register context's period.
std::string browse_title(Session& s, bool quarterly);

// The status line of an open or a closed period.
std::string browse_status_line(bool closed);

// RYCZ_EWI: the menu entry of the register.
void RYCZ_EWI(Session& s);

}  // namespace reg
