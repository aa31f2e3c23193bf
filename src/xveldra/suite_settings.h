// The suite settings of an office: the values of the suite context that an
// office sets for all its stations (working date, question level,
// Polish-letter standard, printing values, JPK directory, the enterprise
// and plant chosen last).
//
// File: VELDRA.CFG in the configuration directory, in the layout of the
// office's settings files (xtarnvik/settings_file.h):
//
//   [suite]
//   working_date = DD.MM.YYYY      (empty: the system date)
//   question_level = 0..3          (`p_query`; default 2)
//   polish_letters = 1..4          (`p_pol`: 1 Mazovia, 2 CP852, 3 Windows-1250,
//                                  4 none; default 2)
//   lines_per_page = 26..999       (`p_licz_wie`; default 60; every printout
//                                  fits on a page of 26 lines)
//   box_frames = yes|no            (`p_graf`, a yes/no word; default yes)
//   narrow_printer = yes|no        (`p_10_cali`; default no)
//   bold_on = <hex bytes>          (`dev_b_on`, e.g. 1B45; default 1B45)
//   bold_off = <hex bytes>         (`dev_b_off`; default 1B46)
//   jpk_dir = <directory path text> (`p_jpkkat`; a relative path is read
//                                  against the office's directory)
//   enterprise = <code>            (`p_przds`, at most 10 characters, as
//                                  enterprise codes compare in these files:
//                                  xtarnvik::enterprise_code_key; empty: the
//                                  first enterprise)
//   plant = <digit>                (`p_zkld`; empty: 1)
//
// Each key is defined once, in the table of suite_settings.cc, which both
// reads and writes it. The office tool writes the file when it makes an
// office; the program changes only the line of the working date
// (update_suite_settings); the suite's set-up (`VELDRA`, veldra.h) reads it
// at every start of a program.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"
#include "core/status.h"
#include "xbase/io/commit_options.h"

namespace xveldra {

// The fewest lines a page must hold: every printout's header, a row and
// its footer fit on it.
inline constexpr int kLeastLinesPerPage = 26;

struct SuiteSettings {
  core::Date working_date;  // empty = the system date
  int question_level = 2;
  core::CodePage polish_letters = core::CodePage::kCp852;
  int lines_per_page = 60;
  bool box_frames = true;
  bool narrow_printer = false;
  std::string bold_on = "\x1b" "E";
  std::string bold_off = "\x1b" "F";
  std::string jpk_dir;     // as written (UTF-8)
  std::string enterprise;  // as written (UTF-8)
  std::string plant = "1";
  // The keys the file gave (lower case), with their lines.
  std::map<std::string, int> given;
};

inline constexpr std::string_view kSuiteSettingsFile = "VELDRA.CFG";

// The settings in a text (`file`: the file's path, for the message).
core::Result<SuiteSettings> parse_suite_settings(std::string_view text,
                                                 std::string_view file = kSuiteSettingsFile);
// The text of a new file holding `s`.
std::string format_suite_settings(const SuiteSettings& s);

// Reads the file at a host path (a missing file is an error).
core::Result<SuiteSettings> read_suite_settings(const std::string& path);
// Writes a new file at a host path holding `s`, in one step
// (xbase/io/replace_file.h, `commits` the office's), in place of any file of
// that name.
core::Status write_suite_settings(const std::string& path, const SuiteSettings& s,
                                  const xbase::CommitOptions& commits);
// Changes the lines of `keys` of the file at a host path to the values of
// `s`; every other line stays as it is (xtarnvik::update_settings_file).
core::Status update_suite_settings(const std::string& path, const SuiteSettings& s,
                                   const std::vector<std::string_view>& keys, const xbase::CommitOptions& commits);
// The host path of this office's suite settings file (in the configuration
// directory, xtarnvik/paths.h).
std::string suite_settings_path();

// The JPK directory of `jpk_dir` (as written) for the office whose
// configuration directory is `office` (a path text): a relative path is
// taken inside the office.
std::string jpk_directory(std::string_view jpk_dir, std::string_view office);

}  // namespace xveldra
