// The suite settings of an office: the values of the suite context that an
// office sets for all its stations (working date, question level,
// Polish-letter standard, printing values, JPK directory, the enterprise
// and plant chosen last).
//
// File: VELDRA.CFG in the configuration directory, text, one setting a
// line, in the layout of the office's settings files (xtarnvik/settings.h):
//
//   # comment (also "; comment"); blank lines are ignored
//   [suite]
//   working_date = DD.MM.YYYY      (empty: the system date)
//   question_level = 0..3          (`p_query`)
//   polish_letters = 1..4          (`p_pol`: 1 Mazovia, 2 CP852, 3 Windows-1250, 4 none)
//   lines_per_page = <number>      (`p_licz_wie`)
//   box_frames = yes|no            (`p_graf`)
//   narrow_printer = yes|no        (`p_10_cali`)
//   bold_on = <hex bytes>          (`dev_b_on`, e.g. 1B45)
//   bold_off = <hex bytes>         (`dev_b_off`)
//   jpk_dir = <directory path text> (`p_jpkkat`)
//   enterprise = <code>            (`p_przds`, without its padding)
//   plant = <digit>                (`p_zkld`)
//
// Names compare ignoring case; unknown lines are ignored; a value that does
// not parse leaves the default. The office tool writes the file; the suite's
// set-up (`VELDRA`, veldra.h) reads it at every start of a program.
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/date.h"
#include "core/status.h"
#include "xbase/commit_options.h"

namespace xveldra {

struct SuiteSettings {
  core::Date working_date;  // empty = the system date
  int question_level = 2;
  core::CodePage polish_letters = core::CodePage::kCp852;
  int lines_per_page = 60;
  bool box_frames = true;
  bool narrow_printer = false;
  std::string bold_on = "\x1b" "E";
  std::string bold_off = "\x1b" "F";
  std::string jpk_dir;
  std::string enterprise;
  std::string plant = "1";
};

inline constexpr std::string_view kSuiteSettingsFile = "VELDRA.CFG";

SuiteSettings parse_suite_settings(std::string_view text);
std::string format_suite_settings(const SuiteSettings& s);

// Reads and writes the file at a host path (a missing file reads as the
// defaults; writing replaces the file in one step, xbase/replace_file.h,
// `commits` the office's).
core::Result<SuiteSettings> read_suite_settings(const std::string& path);
core::Status write_suite_settings(const std::string& path, const SuiteSettings& s,
                                  const xbase::CommitOptions& commits);

}  // namespace xveldra
