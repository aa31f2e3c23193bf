// The office settings store: what the office's administrator sets for every
// station (service password, printer, reports directory, data locks).
//
// File: ZAZIDOV.CFG in the configuration directory (paths.h), text, one
// setting a line:
//
//   # comment (also "; comment"); blank lines are ignored
//   [office]
//   service_password = pbkdf2-sha256$<iterations>$<salt hex>$<key hex>
//   printer = <lp destination>        (empty or missing: lp's default)
//   reports = <directory path text>   (empty or missing: <config>\RAPORTY\)
//   synced_commits = 1                (every table commit is synced so that it
//                                     also survives a power cut; 0 or missing:
//                                     a commit survives the death of its
//                                     process, not of the machine)
//   [locks]
//   <enterprise code> = <level>       (0 none, 1 everything, 2 level 2 only;
//                                     a level that is not a number locks
//                                     everything, see gate.h)
//
// Section and key names are compared ignoring case; key and value lose the
// blanks around them; an enterprise code is written without the blanks that
// pad it to its field width. Lines this layout does not know are ignored.
// The service password is never stored in the clear: service_mode.h makes
// and checks the hash. The office tool writes the file; the program only
// reads it, afresh at each use, so a change takes effect at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/status.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// The layout every settings file of the office shares: "[section]" lines
// and "key = value" lines. Calls `each` for every key line in file order
// with the section in lower case ("" before the first section line), the
// key and the value without the blanks around them (key in its own case);
// comment lines ("#", ";"), blank lines and lines without "=" are skipped.
using SettingVisitor =
    std::function<void(const std::string& section, std::string_view key, std::string_view value)>;
void for_each_setting(std::string_view text, const SettingVisitor& each);
// The text of a settings file at a host path: "" when the file does not
// exist; an error when it exists but cannot be read.
core::Result<std::string> read_settings_text(const std::string& host_path);

struct OfficeSettings {
  std::string service_password;      // salted hash, "" = none set
  std::string printer;               // lp destination, "" = default
  std::string reports;               // path text, "" = default
  bool synced_commits = false;       // commits synced to the disk
  std::map<std::string, int> locks;  // trimmed enterprise code -> level
};

// Parses the text of a settings file.
OfficeSettings parse_settings(std::string_view text);
// The text of a settings file holding `s`.
std::string format_settings(const OfficeSettings& s);

// Reads the settings file at a path text: a missing file gives the empty
// settings; a file that exists but cannot be read gives an error.
core::Result<OfficeSettings> read_settings(std::string_view path);
// Replaces the settings file in one step.
core::Status write_settings(std::string_view path, const OfficeSettings& s);

// The settings of this office (the file in the configuration directory).
core::Result<OfficeSettings> office_settings();

// Tells the user that the office settings cannot be read: the reason as
// the system gave it (`why`, the file's path with it) and what follows from
// it (`effect`, a line in the 7-bit notation). Settings that cannot be read
// are never taken for the defaults without a word.
void tell_unreadable_settings(BaseContext& ctx, const core::Status& why, std::string_view effect);

}  // namespace xtarnvik
