// The office settings store: what the office's administrator sets for every
// station (service password, printer, reports directory, data locks).
//
// File: ZAZIDOV.CFG in the configuration directory (paths.h), text, one
// setting a line:
//
//   # comment (also "; comment"); blank lines are ignored
//   [office]
//   service_password = pbkdf2-sha256$<iterations>$<salt hex>$<key hex>
//                                     (as zazidov-office set-password writes
//                                     it; empty or missing: none set)
//   printer = <lp destination>        (empty or missing: lp's default)
//   reports = <directory path text>   (empty or missing: <config>\RAPORTY\)
//   synced_commits = 1|0              (a yes/no word; yes: every table
//                                     commit is synced so that it also
//                                     survives a power cut; no or missing:
//                                     a commit survives the death of its
//                                     process, not of the machine)
//   [locks]
//   <enterprise code> = 0|1|2         (0 none, 1 everything, 2 level 2 only,
//                                     see gate.h)
//
// The layout every settings file of the office shares (VELDRA.CFG too):
// section and key names are compared ignoring case (an enterprise code of
// [locks] exactly); key and value lose the blanks around them; an
// enterprise code is written without the blanks that pad it to its field
// width. A yes/no setting takes 1/0, yes/no, true/false or tak/nie in any
// case. The file is read strictly: a file that is missing, empty or not
// text, a line that is neither a section nor a setting, an unknown section
// or key, a key given twice and a value that does not read are refused with
// a message (in the 7-bit notation) that names the file and what is wrong
// with it, the line, key and value included; nothing of such a file is
// taken. A key that is absent keeps its default.
// The service password is never stored in the clear: service_mode.h makes
// and checks the hash. The office tool writes the file; the program only
// reads it, afresh at each use, so a change takes effect at once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "xtarnvik/base_context.h"

namespace xtarnvik {

// The words of a yes/no setting: 1/0, yes/no, true/false, tak/nie, in any
// case; nullopt for any other text.
std::optional<bool> parse_yes_no(std::string_view text);

// Why a setting does not read: a key its section does not have, a yes/no
// setting that holds another word.
inline constexpr std::string_view kUnknownSetting = "nieznane ustawienie";
inline constexpr std::string_view kYesNoExpected = "oczekiwano: tak/nie, yes/no, true/false albo 1/0";

// What a settings file holds and how its values read, for read_each_setting.
struct SettingsLayout {
  std::vector<std::string> sections;  // lower case
  // Sections whose keys are compared exactly (enterprise codes), not
  // ignoring case, when a key given twice is looked for.
  std::vector<std::string> exact_key_sections;
  // Why `value` of `key` in `section` does not read, in the 7-bit notation
  // ("nieznane ustawienie" for a key the section does not have); "" when
  // it reads, after taking it.
  std::function<std::string(const std::string& section, std::string_view key, std::string_view value)>
      take;
};
// Reads the text of the settings file `file` (its path, for the message)
// strictly (see above): `layout.take` gets every setting in file order;
// the first one that does not read, or a text that is empty or not text,
// ends the reading with Status::invalid naming the file, the line and
// what is wrong.
core::Status read_each_setting(std::string_view file, std::string_view text,
                               const SettingsLayout& layout);
// The text of a settings file at a host path: Status::not_found when the
// file does not exist, an I/O error when it cannot be read (messages in
// the 7-bit notation, naming the file).
core::Result<std::string> read_settings_text(const std::string& host_path);
// The lines of a settings message (a message holds several, '\n' apart).
std::vector<std::string> message_lines(std::string_view message);

// Whether a printer name may be passed to lp: only names a spooler can
// have (no blank, control character, '/', '#' or '\\', not starting '-').
bool printer_name_reads(std::string_view name);

struct OfficeSettings {
  std::string service_password;      // salted hash, "" = none set
  std::string printer;               // lp destination, "" = default
  std::string reports;               // path text, "" = default
  bool synced_commits = false;       // commits synced to the disk
  std::map<std::string, int> locks;  // trimmed enterprise code -> level
};

// Parses the text of a settings file (`file`: its path, for the message).
// `password` kReplaced leaves the service password's form unchecked (the
// office tool is about to replace it).
enum class PasswordLine { kChecked, kReplaced };
core::Result<OfficeSettings> parse_settings(std::string_view text, std::string_view file = "ZAZIDOV.CFG",
                                            PasswordLine password = PasswordLine::kChecked);
// The text of a settings file holding `s`.
std::string format_settings(const OfficeSettings& s);

// Reads the settings file at a path text: a file that is missing, cannot
// be read or does not read gives an error.
core::Result<OfficeSettings> read_settings(std::string_view path,
                                           PasswordLine password = PasswordLine::kChecked);
// Replaces the settings file in one step.
core::Status write_settings(std::string_view path, const OfficeSettings& s);

// The settings of this office (the file in the configuration directory).
core::Result<OfficeSettings> office_settings();

// Tells the user that the office settings cannot be read: the reason as
// the system gave it (`why`, the file's path with it) and what follows from
// it (`effect`, a line in the 7-bit notation). Settings that cannot be read
// are never taken for the defaults without a word.
void tell_unreadable_settings(BaseContext& ctx, const core::Status& why, std::string_view effect);

// Tells at the start of a program that a settings file cannot be taken as
// it is (`why`: the file and what is wrong with it) and that the program
// ends without writing anything.
void tell_settings_refused(BaseContext& ctx, const core::Status& why);

}  // namespace xtarnvik
