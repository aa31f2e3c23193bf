#include "xveldra/suite_settings.h"

#include <sstream>

#include "core/ascii.h"
#include "core/hex.h"
#include "core/text.h"
#include "xbase/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/settings.h"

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

bool parse_bool(std::string_view text, bool& out) {
  const std::string v = ascii_lower(text);
  if (v == "yes" || v == "1" || v == "true") {
    out = true;
    return true;
  }
  if (v == "no" || v == "0" || v == "false") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

SuiteSettings parse_suite_settings(std::string_view text) {
  SuiteSettings s;
  xtarnvik::for_each_setting(text, [&s](const std::string& section, std::string_view name,
                                        std::string_view value) {
    if (section != "suite") return;
    const std::string key = ascii_lower(name);
    int n = 0;
    if (key == "working_date") {
      s.working_date = core::Date::from_dmy(value);
    } else if (key == "question_level" && parse_int(value, 0, 3, n)) {
      s.question_level = n;
    } else if (key == "polish_letters" && parse_int(value, 1, 4, n)) {
      s.polish_letters = *core::code_page_from_number(n);
    } else if (key == "lines_per_page" && parse_int(value, 10, 999, n)) {
      s.lines_per_page = n;
    } else if (key == "box_frames") {
      parse_bool(value, s.box_frames);
    } else if (key == "narrow_printer") {
      parse_bool(value, s.narrow_printer);
    } else if (key == "bold_on") {
      if (auto bytes = core::hex_decode(value)) s.bold_on = *bytes;
    } else if (key == "bold_off") {
      if (auto bytes = core::hex_decode(value)) s.bold_off = *bytes;
    } else if (key == "jpk_dir") {
      s.jpk_dir = std::string(value);
    } else if (key == "enterprise") {
      s.enterprise = std::string(value);
    } else if (key == "plant" && value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
      s.plant = std::string(value);
    }
  });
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
  return parse_suite_settings(*text);
}

core::Status write_suite_settings(const std::string& path, const SuiteSettings& s,
                                  const xbase::CommitOptions& commits) {
  return xbase::replace_file(path, format_suite_settings(s), commits);
}

}  // namespace xveldra
