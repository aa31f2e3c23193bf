// The office settings store: what the office's administrator sets for every
// station (service password, printer, reports directory, data locks).
//
// File: ZAZIDOV.CFG in the configuration directory (paths.h), in the
// layout of the office's settings files (settings_file.h):
//
//   [office]
//   service_password = pbkdf2-sha256$<iterations>$<salt hex>$<key hex>
//                                     (as zazidov-office set-password writes
//                                     it; empty or missing: none set; its
//                                     value is never shown)
//   printer = <lp destination>        (empty or missing: lp's default)
//   reports = <directory path text>   (empty or missing: <config>\RAPORTY\)
//   synced_commits = 1|0              (a yes/no word; yes: every table
//                                     commit is synced so that it also
//                                     survives a power cut; no or missing:
//                                     a commit survives the death of its
//                                     process, not of the machine)
//   [locks]
//   <enterprise code> = 0|1|2         (0 none, 1 everything, 2 level 2 only,
//                                     see gate.h; the code in UTF-8, compared
//                                     as enterprise_code_key compares it; one
//                                     in the tables' code page, as an earlier
//                                     office tool wrote it, is read from it)
//
// The service password is never stored in the clear: service_mode.h makes
// and checks the hash. The office tool writes the file; the program only
// reads it, afresh at each use, so a change takes effect at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"

namespace xtarnvik {

// Whether a printer name may be passed to lp: only names a spooler can
// have (no blank, control character, '/', '#' or '\\', not starting '-').
bool printer_name_reads(std::string_view name);

// A line of [locks].
struct EnterpriseLock {
  std::string code;  // UTF-8: as written, or read in the tables' code page
  int level = 0;
  int line = 0;      // of the file, for a message; 0 for one not read
  bool operator==(const EnterpriseLock& o) const { return code == o.code && level == o.level; }
};

struct OfficeSettings {
  std::string service_password;      // salted hash, "" = none set
  std::string printer;               // lp destination, "" = default
  std::string reports;               // path text, "" = default
  bool synced_commits = false;       // commits synced to the disk
  std::vector<EnterpriseLock> locks;  // in file order
};

// Parses the text of a settings file (`file`: its path, for the message).
// `password` kReplaced leaves the service password's form unchecked (the
// office tool is about to replace it). `tables`, the code page of the
// office's tables, reads a code of [locks] that is not UTF-8: every reader
// that compares codes gives it (without it such a code keeps its bytes,
// and one given twice, in UTF-8 and in old bytes, is not seen).
enum class PasswordLine { kChecked, kReplaced };
core::Result<OfficeSettings> parse_settings(std::string_view text, std::string_view file = "ZAZIDOV.CFG",
                                            PasswordLine password = PasswordLine::kChecked,
                                            std::optional<core::CodePage> tables = std::nullopt);
// The text of a new settings file holding `s`.
std::string format_settings(const OfficeSettings& s);

// Reads the settings file at a path text: a file that is missing, cannot
// be read or does not read gives an error.
core::Result<OfficeSettings> read_settings(std::string_view path,
                                           PasswordLine password = PasswordLine::kChecked,
                                           std::optional<core::CodePage> tables = std::nullopt);
// Writes a settings file holding `s` in one step, in place of any file of
// that name (a new office's; a file that is there is changed by the store_
// calls below, which keep what the administrator wrote).
core::Status write_settings(std::string_view path, const OfficeSettings& s);

// Sets the data lock of the enterprise `code` (UTF-8) in the settings file
// at a path text: its line (matched as enterprise_code_key matches, a code
// in the code page `tables` of the office's tables too) takes `level`, or
// goes for 0; only that line changes (settings_file.h).
core::Status store_lock(std::string_view path, std::string_view code, int level, core::CodePage tables);
// Sets the service password's hash, in place of a line that did not read.
core::Status store_password_hash(std::string_view path, std::string_view hash);

// The settings of this office (the file in the configuration directory);
// `tables` as parse_settings takes it.
core::Result<OfficeSettings> office_settings(std::optional<core::CodePage> tables = std::nullopt);

}  // namespace xtarnvik
