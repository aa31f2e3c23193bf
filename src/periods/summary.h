// The monthly summary (`PODS_EWID`): for a month from January 2016 of the
// current enterprise and plant, the enterprise table (the month's revenue,
// deductions and taxes as the register records them) and one owner table
// per co-owner of the month's year with the co-owner's share and tax
// (summary_tax.h), laid out as summary_layout.h says.
//
// The report is written to "xpfrlorb.dov" in a directory made for this run
// alone (so that stations working in one directory never read or erase
// each other's report), shown in the viewer and erased with its directory
// when the viewer is closed. The file is UTF-8 text, its frame in box
// characters, as a printout sent to a file; the viewer shows the frame as
// a frame. In every letter standard the frame's code page 852 bytes are
// told from the letters as in the printouts (xtarnvik/frames.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "periods/summary_tax.h"
#include "register/session.h"

namespace periods {

inline constexpr std::string_view kSummaryFile = "xpfrlorb.dov";

// The co-owners of the current enterprise in `year` with their shares of
// `month` (`WLASNOSC` and `PODATNIK` of the caller's set, left in their
// first order). A person missing from `PODATNIK` is reported and left out;
// a denominator of 0 is reported and the share taken as 0 over 1. False
// when the tables could not be read (told): the lists may lack co-owners.
bool DAJ_UDZIALY(reg::Session& s, int year, int month, std::vector<std::string>& tab_id,
                 std::vector<std::string>& tab_wlasc, std::vector<Share>& tab_udzialy);

// The report's lines for `month` of `year`, from the open set (`ZAZIDOV`,
// `WLASNOSC`, `PODATNIK`) and the rates read for the year. The month's
// entries are read in holds of the index (xtarnvik/read_holds.h). When they
// cannot be read the failure is told and there are no lines.
std::optional<std::vector<std::string>> summary_lines(reg::Session& s, int month, int year);

// The text of the report's file: its lines (in the standard `cp`) as UTF-8,
// frames as box characters.
std::vector<std::string> summary_file_text(const std::vector<std::string>& lines, core::CodePage cp);

// The menu entry. True after the report was shown; false when the user
// left the choice, the rates or tables could not be read, the month lies
// before 2016, or the report could not be written or shown.
bool PODS_EWID(reg::Session& s);

}  // namespace periods
