// The layout every settings file of the office shares (ZAZIDOV.CFG,
// office_settings.h; VELDRA.CFG, xveldra/suite_settings.h): how it is
// read, and how the program changes a line of it.
//
// The file is UTF-8 text, one setting a line under a section line:
//
//   # comment (also "; comment"); blank lines are ignored
//   [section]                # a comment may follow anything after a blank
//   key = value              ; this one too
//
// * A line ends with LF, CR LF or a lone CR (as Windows and old Mac editors
//   write them); a UTF-8 byte-order mark before the first line and a
//   Ctrl+Z end-of-file mark after the last one are no part of the text.
// * "#" or ";" at the start of a line, or after a blank, starts a comment
//   that runs to the end of the line ("a#b" is a value, "a #b" is "a").
// * Section and key names are compared ignoring case; key and value lose
//   the blanks around them. The keys of a section of enterprise codes
//   ([locks]) are compared as enterprise codes are everywhere in these
//   files (enterprise_code_key).
// * Offices keep files an earlier office tool wrote: it put an enterprise
//   code into its section as the tables hold it, in their code page. A key
//   of such a section that is not UTF-8 is read so, in the tables' code
//   page when the reader knows it (SettingsLayout::tables_code_page), and
//   then compared and written like any other; the rest of its line, and
//   every other line, is UTF-8 as below.
// * The file is read strictly: a file that is missing, empty, no text or
//   not UTF-8 (a UTF-16 file as Notepad saves "Unicode", a value in
//   Windows-1250), a line that is neither a section nor a setting, an
//   unknown section or key, a key given twice and a value that does not
//   read are refused with a message (in the 7-bit notation) that names the
//   file, the line, the key and the value and says what is wrong; nothing
//   of such a file is taken. A key that is absent keeps its default. The
//   value of a secret key (a password's hash) is never shown.
//
// The program changes a file it finds (update_settings_file) only in the
// lines it sets (the key of a code in the tables' code page written anew
// in UTF-8): every other line, comment and line end stays as it was;
// a key the file lacks is added at the end of its section, with the file's
// own line end. The file is written through a symbolic link to its target,
// and the new file keeps the old one's mode (and owner and group, where the
// writer may give them); a file the user may not write is refused, never
// replaced through its directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/status.h"
#include "xbase/io/commit_options.h"

namespace xtarnvik {

// The words of a yes/no setting: 1/0, yes/no, true/false, tak/nie, in any
// case; nullopt for any other text.
std::optional<bool> parse_yes_no(std::string_view text);

// Why a setting does not read: a key its section does not have, a yes/no
// setting that holds another word.
inline constexpr std::string_view kUnknownSetting = "nieznane ustawienie";
inline constexpr std::string_view kYesNoExpected = "oczekiwano: tak/nie, yes/no, true/false albo 1/0";

// The one rule for an enterprise code written in a settings file (UTF-8)
// or typed: two codes name the same enterprise when their keys are equal.
// The key is the code without the blanks around it, its letters (ASCII and
// Polish) in capitals.
std::string enterprise_code_key(std::string_view code);

// Which of the enterprise codes `codes` (UTF-8, as the tables hold them)
// `given` names: the code written as it is given, else the one code whose
// key is the same. Where it names none, `alike` (when given) receives
// every code whose key is the same: several make `given` ambiguous.
std::optional<size_t> find_enterprise(const std::vector<std::string>& codes, std::string_view given,
                                      std::vector<size_t>* alike = nullptr);

// The number of characters of a UTF-8 text (a byte that starts no
// character counts as one).
size_t utf8_length(std::string_view text);

// One setting of a file as the reader meets it.
struct Setting {
  const std::string& section;  // lower case
  std::string_view key;        // as written, without the blanks around it
                               // (a code in the tables' code page: in UTF-8)
  std::string_view value;      // as written, without blanks and comment
  int line;                    // from 1
};

// What a settings file holds and how its values read.
struct SettingsLayout {
  std::vector<std::string> sections;  // lower case
  // Sections whose keys are enterprise codes.
  std::vector<std::string> code_sections;
  // The code page of the office's tables, in which a code that is not
  // UTF-8 is read (see above); nullopt where it is not known, for a reader
  // that looks at no code: such a code is then taken as its bytes are.
  std::optional<core::CodePage> tables_code_page;
  // Keys (lower case) whose values are never shown.
  std::vector<std::string> secret_keys;
  // Why a setting does not read, in the 7-bit notation ("nieznane
  // ustawienie" for a key the section does not have); "" when it reads,
  // after taking it.
  std::function<std::string(const Setting&)> take;
};

// Reads the text of the settings file `file` (its path, for the message)
// strictly (see above): `layout.take` gets every setting in file order;
// the first one that does not read, or a text that is empty or no UTF-8
// text, ends the reading with Status::invalid naming the file, the line
// and what is wrong.
core::Status read_each_setting(std::string_view file, std::string_view text, const SettingsLayout& layout);

// The text of a settings file at a host path: Status::not_found when the
// file does not exist, an I/O error when it cannot be read (messages in
// the 7-bit notation, naming the file).
core::Result<std::string> read_settings_text(const std::string& host_path);

// A line the program sets: `key` in `section` (lower case) takes `value`,
// or goes (nullopt).
struct SettingEdit {
  std::string section;
  std::string key;
  std::optional<std::string> value;
};

// The text of a settings file (one that reads) with `edits` made (see
// above).
std::string edit_settings_text(std::string_view text, const SettingsLayout& layout,
                               const std::vector<SettingEdit>& edits);

// Changes the settings file at the host path `path` by `edits`: the file
// must read as `layout` reads it (read_each_setting) and the user must be
// allowed to write it; it is then replaced in one step (xbase/io/replace_file.h,
// `commits` the office's) as said above. Messages in the 7-bit notation.
core::Status update_settings_file(const std::string& path, const SettingsLayout& layout,
                                  const std::vector<SettingEdit>& edits, const xbase::CommitOptions& commits);

}  // namespace xtarnvik
