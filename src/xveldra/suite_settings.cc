#include "xveldra/suite_settings.h"

#include <sstream>

#include "core/ascii.h"
#include "core/hex.h"
#include "core/text.h"
#include "xbase/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/settings.h"
#include "xveldra/tables.h"

namespace xveldra {

namespace {

using core::ascii_lower;

bool parse_int(std::string_view text, int lo, int hi, int& out) {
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

// Why a value of the suite settings does not read ("" when it reads,
// after setting it in `s`).
std::string take(SuiteSettings& s, std::string_view name, std::string_view value) {
  const std::string key = ascii_lower(name);
  int n = 0;
  if (key == "working_date") {
    // Empty: the system's date. Otherwise a whole date as written: a day
    // that does not exist is never taken for another.
    const core::Date d = core::Date::from_dmy(value);
    if (!value.empty() && (d.is_empty() || d.dmy() != value)) {
      return "oczekiwano daty DD.MM.RRRR, kto`ra istnieje (albo nic: data systemowa)";
    }
    s.working_date = d;
  } else if (key == "question_level") {
    if (!parse_int(value, 0, 3, n)) return "oczekiwano liczby od 0 do 3";
    s.question_level = n;
  } else if (key == "polish_letters") {
    if (!parse_int(value, 1, 4, n)) {
      return "oczekiwano 1 (Mazovia), 2 (CP852), 3 (Windows-1250) albo 4 (bez polskich liter)";
    }
    s.polish_letters = *core::code_page_from_number(n);
  } else if (key == "lines_per_page") {
    if (!parse_int(value, 10, 999, n)) return "oczekiwano liczby od 10 do 999";
    s.lines_per_page = n;
  } else if (key == "box_frames" || key == "narrow_printer") {
    const std::optional<bool> yes = xtarnvik::parse_yes_no(value);
    if (!yes) return std::string(xtarnvik::kYesNoExpected);
    (key == "box_frames" ? s.box_frames : s.narrow_printer) = *yes;
  } else if (key == "bold_on" || key == "bold_off") {
    const std::optional<std::string> bytes = core::hex_decode(value);
    if (!bytes) return "oczekiwano bajto`w zapisanych szesnastkowo, po dwie cyfry (np. 1B45)";
    (key == "bold_on" ? s.bold_on : s.bold_off) = *bytes;
  } else if (key == "jpk_dir") {
    s.jpk_dir = std::string(value);
  } else if (key == "enterprise") {
    if (value.size() > size_t(kPrzedsWidth)) {
      return "kod firmy ma najwyx`ej " + std::to_string(kPrzedsWidth) + " znako`w";
    }
    s.enterprise = std::string(value);
  } else if (key == "plant") {
    // Empty: the first plant.
    if (!value.empty() && (value.size() != 1 || value[0] < '0' || value[0] > '9')) {
      return "oczekiwano jednej cyfry (kod zakl`adu)";
    }
    s.plant = value.empty() ? SuiteSettings{}.plant : std::string(value);
  } else {
    return std::string(xtarnvik::kUnknownSetting);
  }
  return "";
}

}  // namespace

core::Result<SuiteSettings> parse_suite_settings(std::string_view text, std::string_view file) {
  SuiteSettings s;
  xtarnvik::SettingsLayout layout;
  layout.sections = {"suite"};
  layout.take = [&s](const std::string&, std::string_view key, std::string_view value) {
    return take(s, key, value);
  };
  if (auto st = xtarnvik::read_each_setting(file, text, layout); !st) return st;
  return s;
}

std::string format_suite_settings(const SuiteSettings& s) {
  std::ostringstream o;
  o << "# Suite settings of this office (written by zazidov-office)\n";
  o << "[suite]\n";
  o << "working_date = " << (s.working_date.is_empty() ? "" : s.working_date.dmy()) << "\n";
  o << "question_level = " << s.question_level << "\n";
  o << "polish_letters = " << static_cast<int>(s.polish_letters) << "\n";
  o << "lines_per_page = " << s.lines_per_page << "\n";
  o << "box_frames = " << (s.box_frames ? "yes" : "no") << "\n";
  o << "narrow_printer = " << (s.narrow_printer ? "yes" : "no") << "\n";
  o << "bold_on = " << core::hex_encode(s.bold_on) << "\n";
  o << "bold_off = " << core::hex_encode(s.bold_off) << "\n";
  o << "jpk_dir = " << s.jpk_dir << "\n";
  o << "enterprise = " << core::rtrim(s.enterprise) << "\n";
  o << "plant = " << s.plant << "\n";
  return o.str();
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
  return xbase::replace_file(path, format_suite_settings(s), commits);
}

}  // namespace xveldra
