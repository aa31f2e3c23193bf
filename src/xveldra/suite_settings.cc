/*
 * Reads and writes the suite section of the settings file. suite_keys pairs each key name with a
 * parser (`take`, which returns a reason or "") and a writer (`text`). suite_layout links that
 * table to xtarnvik's settings reader and records, in `given`, the line of each value it takes.
 * format_suite_settings writes every key in table order. update_suite_settings rewrites only the
 * keys it is given, after the reader has checked the file as it stands. jpk_directory places a
 * relative JPK directory under the office directory.
 */
#include "xveldra/suite_settings.h"

#include <functional>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/hex.h"
#include "core/text.h"
#include "xbase/io/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/settings_file.h"
#include "xveldra/tables.h"

namespace xveldra {

namespace {

constexpr std::string_view kSuite = "suite";

// Digits only, with no sign or blanks. Six digits at most keep `v` within 999999. `out` changes
// only on success: "03" with range 0..3 gives 3, while "-1" and "4" fail.
bool number_from(std::string_view text, int lo, int hi, int& out) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// A key of the file: how its value reads into the settings (why it does
// not, "" once taken) and how the settings write it.
struct SuiteKey {
  std::string_view name;
  // "" means the value was taken. Any other text is the message shown, and the settings keep their
  // former value.
  std::function<std::string(SuiteSettings& s, std::string_view value)> take;
  std::function<std::string(const SuiteSettings& s)> text;
};

// A yes/no key of the member `field`.
SuiteKey yes_no_key(std::string_view name, bool SuiteSettings::*field) {
  // A pointer to member lets one helper serve both `box_frames` and `narrow_printer`.
  return {name,
          [field](SuiteSettings& s, std::string_view value) -> std::string {
            const std::optional<bool> yes = xtarnvik::parse_yes_no(value);
            if (!yes) return std::string(xtarnvik::kYesNoExpected);
            s.*field = *yes;
            return "";
          },
          [field](const SuiteSettings& s) -> std::string { return s.*field ? "yes" : "no"; }};
}

// A key of printer bytes (written in hex) of the member `field`.
SuiteKey bytes_key(std::string_view name, std::string SuiteSettings::*field) {
  return {name,
          [field](SuiteSettings& s, std::string_view value) -> std::string {
            const std::optional<std::string> bytes = core::hex_decode(value);
            if (!bytes) return "oczekiwano bajto`w zapisanych szesnastkowo, po dwie cyfry (np. 1B45)";
            s.*field = *bytes;
            return "";
          },
          [field](const SuiteSettings& s) { return core::hex_encode(s.*field); }};
}

// Every key of the file, in the order a new file lists them.
const std::vector<SuiteKey>& suite_keys() {
  // Built once. Its order is the order in which format_suite_settings writes the keys.
  static const std::vector<SuiteKey> keys = {
      {"working_date",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         // Empty: the system's date. Otherwise a whole date as written: a
         // day that does not exist is never taken for another.
         const core::Date d = core::Date::from_dmy(value);
         // A non-empty value must equal the date's own dmy() text exactly, so any other spelling
         // is rejected rather than reinterpreted.
         if (!value.empty() && (d.is_empty() || d.dmy() != value)) {
           return "oczekiwano daty DD.MM.RRRR, kto`ra istnieje (albo nic: data systemowa)";
         }
         s.working_date = d;
         return "";
       },
       [](const SuiteSettings& s) { return s.working_date.is_empty() ? std::string() : s.working_date.dmy(); }},
      {"question_level",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         // number_from writes into `question_level` only when the value lies within 0..3.
         if (!number_from(value, 0, 3, s.question_level)) return "oczekiwano liczby od 0 do 3";
         return "";
       },
       [](const SuiteSettings& s) { return std::to_string(s.question_level); }},
      {"polish_letters",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         int n = 0;
         if (!number_from(value, 1, 4, n)) {
           return "oczekiwano 1 (Mazovia), 2 (CP852), 3 (Windows-1250) albo 4 (bez polskich liter)";
         }
         // The dereference relies on number_from having limited n to 1..4 first.
         s.polish_letters = *core::code_page_from_number(n);
         return "";
       },
       [](const SuiteSettings& s) { return std::to_string(static_cast<int>(s.polish_letters)); }},
      {"lines_per_page",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         // The lower bound is kLeastLinesPerPage, so a value below it is rejected with the message
         // that follows.
         if (!number_from(value, kLeastLinesPerPage, 999, s.lines_per_page)) {
           return "oczekiwano liczby od " + std::to_string(kLeastLinesPerPage) +
                  " do 999 (tyle wierszy strony potrzebuja` wydruki)";
         }
         return "";
       },
       [](const SuiteSettings& s) { return std::to_string(s.lines_per_page); }},
      yes_no_key("box_frames", &SuiteSettings::box_frames),
      yes_no_key("narrow_printer", &SuiteSettings::narrow_printer),
      bytes_key("bold_on", &SuiteSettings::bold_on),
      bytes_key("bold_off", &SuiteSettings::bold_off),
      {"jpk_dir",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         // Any text is taken, the empty one included; jpk_directory resolves it later.
         s.jpk_dir = std::string(value);
         return "";
       },
       [](const SuiteSettings& s) { return s.jpk_dir; }},
      {"enterprise",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         // Counts characters, not bytes, so a two-byte letter counts as one toward kPrzedsWidth.
         if (xtarnvik::utf8_length(value) > size_t(kPrzedsWidth)) {
           return "kod firmy ma najwyx`ej " + std::to_string(kPrzedsWidth) + " znako`w";
         }
         s.enterprise = std::string(value);
         return "";
       },
       [](const SuiteSettings& s) { return std::string(core::rtrim(s.enterprise)); }},
      {"plant",
       [](SuiteSettings& s, std::string_view value) -> std::string {
         // Empty: the first plant.
         if (!value.empty() && (value.size() != 1 || value[0] < '0' || value[0] > '9')) {
           return "oczekiwano jednej cyfry (kod zakl`adu)";
         }
         // An empty value puts back the default plant of a fresh SuiteSettings.
         s.plant = value.empty() ? SuiteSettings{}.plant : std::string(value);
         return "";
       },
       [](const SuiteSettings& s) { return s.plant; }},
  };
  return keys;
}

const SuiteKey* find_key(std::string_view name) {
  // Lower-cased, so "Working_Date" finds `working_date`, whose table name is lower case.
  const std::string key = core::ascii_lower(name);
  for (const SuiteKey& k : suite_keys())
    if (k.name == key) return &k;
  return nullptr;
}

// How VELDRA.CFG reads, its values taken into `s`.
xtarnvik::SettingsLayout suite_layout(SuiteSettings& s) {
  xtarnvik::SettingsLayout layout;
  layout.sections = {std::string(kSuite)};
  // Captures `s` by reference, so the layout must not be used after `s` is gone.
  layout.take = [&s](const xtarnvik::Setting& set) -> std::string {
    const SuiteKey* key = find_key(set.key);
    if (key == nullptr) return std::string(xtarnvik::kUnknownSetting);
    std::string why = key->take(s, set.value);
    // Only a taken value records its line. A key given twice keeps the line of its last taken
    // occurrence.
    if (why.empty()) s.given[std::string(key->name)] = set.line;
    return why;
  };
  return layout;
}

}  // namespace

core::Result<SuiteSettings> parse_suite_settings(std::string_view text, std::string_view file) {
  SuiteSettings s;
  // The first error returns its status, and the partly filled settings are dropped.
  if (auto st = xtarnvik::read_each_setting(file, text, suite_layout(s)); !st) return st;
  return s;
}

std::string format_suite_settings(const SuiteSettings& s) {
  std::string out = "# Suite settings of this office (written by zazidov-office)\n[suite]\n";
  // Every key is written, including those still at their defaults.
  for (const SuiteKey& k : suite_keys()) out += std::string(k.name) + " = " + k.text(s) + "\n";
  return out;
}

core::Result<SuiteSettings> read_suite_settings(const std::string& path) {
  auto text = xtarnvik::read_settings_text(path);
  if (!text) return text.status();
  return parse_suite_settings(*text, path);
}

std::string suite_settings_path() {
  return xmerlo::find_existing(xtarnvik::config_dir() + std::string(kSuiteSettingsFile));
}

core::Status write_suite_settings(const std::string& path, const SuiteSettings& s,
                                  const xbase::CommitOptions& commits) {
  // Replaces the whole file with freshly formatted text, so nothing of the old file survives.
  // update_suite_settings, by contrast, edits keys in place.
  return xbase::replace_file(path, format_suite_settings(s), commits);
}

core::Status update_suite_settings(const std::string& path, const SuiteSettings& s,
                                   const std::vector<std::string_view>& keys, const xbase::CommitOptions& commits) {
  std::vector<xtarnvik::SettingEdit> edits;
  for (std::string_view name : keys) {
    const SuiteKey* key = find_key(name);
    // An unknown name fails before any edit is made, so the file is never partly updated.
    if (key == nullptr) return core::Status::invalid("no suite setting " + std::string(name));
    edits.push_back({std::string(kSuite), std::string(key->name), key->text(s)});
  }
  SuiteSettings read;  // what the file holds, read to check it before the change
  return xtarnvik::update_settings_file(path, suite_layout(read), edits, commits);
}

std::string jpk_directory(std::string_view jpk_dir, std::string_view office) {
  // Counts as absolute when it starts with '/' or '\', or has a drive letter such as "D:".
  const bool absolute = !jpk_dir.empty() && (jpk_dir[0] == '/' || jpk_dir[0] == '\\' ||
                                             (jpk_dir.size() >= 2 && jpk_dir[1] == ':'));
  if (jpk_dir.empty() || absolute) return std::string(jpk_dir);
  std::string dir(office);
  // Uses '/' when the office path contains one, else '\'. For example, "D:\BIURO\" with "JPK"
  // gives "D:\BIURO\JPK", since trailing separators are dropped first.
  const char separator = dir.find('/') != std::string::npos ? '/' : '\\';
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir + separator + std::string(jpk_dir);
}

}  // namespace xveldra
