#include "xtarnvik/office_settings.h"

#include "core/ascii.h"
#include "xbase/io/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings_file.h"

namespace xtarnvik {

namespace {

constexpr std::string_view kOffice = "office";
constexpr std::string_view kLocks = "locks";
constexpr std::string_view kPassword = "service_password";

// How ZAZIDOV.CFG reads, its values taken into `s`.
SettingsLayout office_layout(OfficeSettings& s, PasswordLine password, std::optional<core::CodePage> tables) {
  SettingsLayout layout;
  layout.sections = {std::string(kOffice), std::string(kLocks)};
  layout.code_sections = {std::string(kLocks)};
  layout.tables_code_page = tables;
  layout.secret_keys = {std::string(kPassword)};
  layout.take = [&s, password](const Setting& set) -> std::string {
    const std::string_view value = set.value;
    if (set.section == kLocks) {
      if (value != "0" && value != "1" && value != "2") {
        return "oczekiwano poziomu blokady firmy: 0 (brak), 1 (wszystko) albo 2 (usuwanie, "
               "przenumerowanie, zamykanie)";
      }
      s.locks.push_back(EnterpriseLock{std::string(set.key), value[0] - '0', set.line});
      return "";
    }
    const std::string k = core::ascii_lower(set.key);
    if (k == kPassword) {
      if (password == PasswordLine::kChecked && !value.empty() && !password_hash_reads(value)) {
        return "nie jest to skro`t hasl`a z zazidov-office set-password";
      }
      s.service_password = value;
    } else if (k == "printer") {
      if (!value.empty() && !printer_name_reads(value)) {
        return "bl`e`dna nazwa drukarki (bez odste`po`w i znako`w / # \\, nie od znaku -)";
      }
      s.printer = value;
    } else if (k == "reports") {
      s.reports = value;
    } else if (k == "synced_commits") {
      const std::optional<bool> yes = parse_yes_no(value);
      if (!yes) return std::string(kYesNoExpected);
      s.synced_commits = *yes;
    } else {
      return std::string(kUnknownSetting);
    }
    return "";
  };
  return layout;
}

// Changes the file at a path text by one edit; the file's own choice of
// synced commits says how the new file is written.
core::Status store(std::string_view path, PasswordLine password, SettingEdit edit,
                   std::optional<core::CodePage> tables) {
  const std::string host = xmerlo::find_existing(path);
  OfficeSettings s;
  const SettingsLayout layout = office_layout(s, password, tables);
  auto text = read_settings_text(host);
  if (!text) return text.status();
  if (auto st = read_each_setting(host, *text, layout); !st) return st;
  xbase::CommitOptions commits;
  commits.synced = s.synced_commits;
  OfficeSettings again;  // read again under the update, into a fresh value
  return update_settings_file(host, office_layout(again, password, tables), {std::move(edit)}, commits);
}

}  // namespace

bool printer_name_reads(std::string_view name) {
  if (name.empty() || name.size() > 127 || name[0] == '-') return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '#' || c == '\\') return false;
  return true;
}

core::Result<OfficeSettings> parse_settings(std::string_view text, std::string_view file, PasswordLine password,
                                            std::optional<core::CodePage> tables) {
  OfficeSettings s;
  if (auto st = read_each_setting(file, text, office_layout(s, password, tables)); !st) return st;
  return s;
}

std::string format_settings(const OfficeSettings& s) {
  std::string out = "# zazidov office settings\n[office]\n";
  out += "service_password = " + s.service_password + "\n";
  out += "printer = " + s.printer + "\n";
  out += "reports = " + s.reports + "\n";
  out += std::string("synced_commits = ") + (s.synced_commits ? "1" : "0") + "\n";
  out += "[locks]\n";
  for (const EnterpriseLock& l : s.locks) out += l.code + " = " + std::to_string(l.level) + "\n";
  return out;
}

core::Result<OfficeSettings> read_settings(std::string_view path, PasswordLine password,
                                           std::optional<core::CodePage> tables) {
  const std::string host = xmerlo::find_existing(path);
  auto text = read_settings_text(host);
  if (!text) return text.status();
  return parse_settings(*text, host, password, tables);
}

core::Status write_settings(std::string_view path, const OfficeSettings& s) {
  xbase::CommitOptions commits;
  commits.synced = s.synced_commits;
  return xbase::replace_file(xmerlo::find_existing(path), format_settings(s), commits);
}

core::Status store_lock(std::string_view path, std::string_view code, int level, core::CodePage tables) {
  std::optional<std::string> value;
  if (level != 0) value = std::to_string(level);
  return store(path, PasswordLine::kChecked, SettingEdit{std::string(kLocks), std::string(code), value}, tables);
}

core::Status store_password_hash(std::string_view path, std::string_view hash) {
  return store(path, PasswordLine::kReplaced,
               SettingEdit{std::string(kOffice), std::string(kPassword), std::string(hash)}, std::nullopt);
}

core::Result<OfficeSettings> office_settings(std::optional<core::CodePage> tables) {
  return read_settings(settings_file(), PasswordLine::kChecked, tables);
}

}  // namespace xtarnvik
