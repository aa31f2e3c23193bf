#include "xtarnvik/ini_file.h"

#include "core/ascii.h"
#include "xbase/io/replace_file.h"
#include "xmerlo/paths.h"

namespace xtarnvik {

namespace {

// A line break inside a value or name would start a new line of the file.
std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

void IniDocument::set(std::string_view section, std::string_view key, std::string value) {
  if (!live_) return;
  Section* sec = nullptr;
  for (auto& s : sections_)
    if (core::ascii_iequal(s.name, section)) sec = &s;
  if (sec == nullptr) {
    sections_.push_back(Section{std::string(section), {}});
    sec = &sections_.back();
  }
  for (auto& kv : sec->keys) {
    if (core::ascii_iequal(kv.first, key)) {
      kv.second = std::move(value);
      return;
    }
  }
  sec->keys.emplace_back(std::string(key), std::move(value));
}

std::string IniDocument::text() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += "[" + one_line(sections_[i].name) + "]\r\n";
    for (const auto& [k, v] : sections_[i].keys) out += one_line(k) + "=" + one_line(v) + "\r\n";
  }
  if (cp_ != core::CodePage::kWin1250) out = core::recode(out, cp_, core::CodePage::kWin1250);
  return out;
}

void IniDocument::clear() {
  sections_.clear();
  live_ = false;
}

IniDocument CREATEINIFILE(std::string_view file, core::CodePage cp) {
  return IniDocument(std::string(file), cp);
}

void WRITEINI(IniDocument& ini, std::string_view section, std::string_view key, std::string_view text) {
  ini.set(section, key, std::string(text));
}

void WRITEININUMERIC(IniDocument& ini, std::string_view section, std::string_view key,
                     const core::Decimal& number) {
  ini.set(section, key, number.to_string());
}

void WRITEININUMERIC(IniDocument& ini, std::string_view section, std::string_view key,
                     const core::Decimal& number, int decimals) {
  ini.set(section, key, number.to_string(decimals));
}

void WRITEININUMERIC(IniDocument& ini, std::string_view section, std::string_view key, int64_t number) {
  ini.set(section, key, std::to_string(number));
}

core::Status UPDATEINIFILE(IniDocument& ini, const xbase::CommitOptions& commits) {
  if (!ini.live()) return core::Status::invalid("no INI document");
  return xbase::replace_file(xmerlo::find_existing(ini.path()), ini.text(), commits);
}

void DESTROYINIFILE(IniDocument& ini) { ini.clear(); }

}  // namespace xtarnvik
