// The column report generator `GENERUJ`: given a catalogue of columns over
// the records of a work area, the user picks the columns (starting from a
// default choice) and the report goes to the chosen device: the records
// that belong to the report, read in the area's order from a start key,
// one line each, and a line of totals.
//
// Catalogue columns are values computed by the program for the current
// record, each with a type descriptor:
//   "1d8"      a date, shown "DD.MM.YYYY"
//   "1c<n>"    a text of n characters (the digits may be padded with blanks;
//              a ";" after them is an option and is ignored)
//   "1n<w><d>" a number w wide with d decimals ("1n122": 12 wide, 2
//              decimals); zero is shown blank; amounts are added up in
//              the totals line
//   "1n <w> ;$" a whole number w wide (no total)
//   "1s1"      an entry-kind letter, shown by its label from the kinds
// The generator only compares and formats values; no text from the user
// is evaluated.
//
// Default choice: a text of three-character fields, field n for column n,
// holding the column's position (1 first) or 0 for a column not chosen.
//
// Page layout (through the device layer): the first title line, the other
// two on one line, three heading lines (each column's title wrapped over
// them) and a rule make the six page-title lines; a body line per record;
// a rule and the totals.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/area/work_area.h"
#include "xbase/format/value.h"
#include "xtarnvik/base_context.h"
#include "xtarnvik/device.h"

namespace xtarnvik {

using ReportValue = std::function<xbase::Value(const xbase::WorkArea&)>;

struct ReportRequest {
  int kind = 5;
  // The catalogue: three parallel lists.
  std::vector<ReportValue> values;
  std::vector<std::string> types;
  std::vector<std::string> titles;  // 7-bit notation
  std::vector<std::string> title_lines;
  // Sort orders: the area order each yields, and their names.
  std::vector<std::function<int()>> orders;
  std::vector<std::string> order_names;
  // Search fields: values as texts and their names (kept for the dialog).
  std::vector<std::function<std::string(const xbase::WorkArea&)>> search_values;
  std::vector<std::string> search_names;
  // Start key of the read and the membership test of a record.
  std::function<std::string()> start_key;
  std::function<bool(const xbase::WorkArea&)> member;
  std::string default_choice;
  // Context values of the caller: the report file extension, the kind
  // code, and the entry kinds as letter + label ("fPrzycho`d").
  std::string extension;
  int kod = 1;
  std::vector<std::string> kinds;
};

// The columns of a choice text in the order of their positions (0-based
// catalogue indexes); fields beyond `count` and positions 0 are ignored.
std::vector<int> chosen_columns(std::string_view choice, int count);

// The report lines of the records of `area` for the chosen columns: the
// six page-title lines and then the body with its totals; texts in the
// letters of `cp`. The records are read in holds of the index
// (read_holds.h); a failure to read them is the result, never a shorter
// report.
struct ReportText {
  std::array<std::string, 6> page_title;
  std::vector<std::string> body;
};
core::Result<ReportText> report_text(const ReportRequest& r, const std::vector<int>& columns,
                                     xbase::WorkArea& area, core::CodePage cp);

// The whole run: the column choice, the device, the output. `dev` carries
// the printing values (its `rap_file` is set to "raport" + extension's
// letters when empty).
void GENERUJ(BaseContext& ctx, xbase::WorkArea& area, const ReportRequest& r, DeviceValues& dev);

}  // namespace xtarnvik
