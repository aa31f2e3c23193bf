/*
 * Reads, checks and writes the office settings file: a text of [section] headers and name = value
 * lines. read_each_setting walks the text line by line and hands each accepted setting to the
 * layout's take callback. It refuses the whole file at the first problem, with a message naming
 * the file, line and reason. parse_settings supplies a layout for the sections office and locks
 * that fills an OfficeSettings. format_settings writes the same form back, write_settings replaces
 * the file through xbase::replace_file, and the two tell_ functions show a refusal as a message
 * window, one row per message line.
 */
#include "xtarnvik/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ascii.h"
#include "core/text.h"
#include "xbase/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/reasons.h"

namespace xtarnvik {

namespace {

// Strips blanks, tabs and carriage returns, so files with CRLF line ends read like LF ones.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::optional<bool> parse_yes_no(std::string_view text) {
  // ASCII letters are lowered first, so "TAK" and "Yes" count. Any other text, the empty one
  // included, gives nullopt.
  const std::string v = core::ascii_lower(text);
  if (v == "1" || v == "yes" || v == "true" || v == "tak") return true;
  if (v == "0" || v == "no" || v == "false" || v == "nie") return false;
  return std::nullopt;
}

namespace {

bool in(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Formats names as "[a], [b]" for messages; an empty list gives an empty text.
std::string section_list(const std::vector<std::string>& sections) {
  std::string out;
  for (const std::string& s : sections) out += (out.empty() ? "[" : ", [") + s + "]";
  return out;
}

// A control character other than the line ends and the tab: a file
// holding one is no text (binary data, a file of another kind).
bool control_byte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

}  // namespace

core::Status read_each_setting(std::string_view file, std::string_view text, const SettingsLayout& layout) {
  const std::string name(file);
  // A UTF-8 byte-order mark, as some editors write it, is no setting.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // A file holding only whitespace is refused as empty rather than read as having no settings.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return core::Status::invalid("Plik ustawien` " + name + " jest pusty.");
  }
  int line_number = 0;
  size_t pos = 0;
  std::string section;
  bool in_section = false;
  std::map<std::string, int> seen;  // section + key -> the line that gave it
  // The <= lets a last line without a newline be read; after a final newline, one empty extra line
  // is read and skipped.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_number;
    const std::string where = "Plik ustawien` " + name + ", wiersz " + std::to_string(line_number) + ":";
    // Control bytes are checked before blank and comment lines are skipped, so even a comment
    // holding one refuses the file.
    for (unsigned char c : raw) {
      if (control_byte(c)) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", c);
        return core::Status::invalid("Plik ustawien` " + name + " nie jest plikiem tekstowym (wiersz " +
                                     std::to_string(line_number) + ": bajt " + code + ").");
      }
    }
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    auto refuse = [&](std::string_view shown, std::string_view why) {
      return core::Status::invalid(where + "\n" + std::string(shown) + "\n" + std::string(why));
    };
    if (line.front() == '[') {
      if (line.back() != ']') return refuse(line, "brak nawiasu ] na kon`cu nazwy sekcji");
      // The name between the brackets is trimmed and lowered, so "[ Office ]" is the section
      // office.
      section = core::ascii_lower(trim(line.substr(1, line.size() - 2)));
      if (!in(layout.sections, section)) {
        return refuse(line, "nieznana sekcja (plik ma: " + section_list(layout.sections) + ")");
      }
      in_section = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return refuse(line, "to nie jest ani ustawienie (nazwa = wartos`c`), ani nazwa sekcji [...]");
    }
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    const std::string shown = std::string(key) + " = " + std::string(value);
    if (key.empty()) return refuse(shown, "brak nazwy ustawienia przed znakiem =");
    if (!in_section) {
      return refuse(shown, "ustawienie przed nazwa` sekcji (plik ma: " + section_list(layout.sections) + ")");
    }
    // The duplicate key is the section, a newline, then the name, lowered unless the section keeps
    // exact names; in locks, "AB" and "ab" are two settings.
    const std::string id =
        section + "\n" + (in(layout.exact_key_sections, section) ? std::string(key) : core::ascii_lower(key));
    if (auto [at, added] = seen.emplace(id, line_number); !added) {
      return refuse(shown, "ustawienie podane drugi raz (pierwszy raz w wierszu " + std::to_string(at->second) + ")");
    }
    // take returns an empty text to accept the value, or else the reason shown under the line.
    if (const std::string why = layout.take(section, key, value); !why.empty()) return refuse(shown, why);
  }
  return core::Status::ok();
}

// Always returns at least one line: an empty message gives one empty line, and a trailing newline
// adds an empty last line.
std::vector<std::string> message_lines(std::string_view message) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    const size_t nl = message.find('\n', pos);
    lines.emplace_back(message.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// A missing file, or a path through a non-directory, is reported as not_found apart from read
// errors. EINTR restarts the read, and the descriptor is closed on every path once it is open.
core::Result<std::string> read_settings_text(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return core::Status::not_found("Brak pliku ustawien` " + host + ".");
    return core::Status::io("Nie mox`na odczytac` pliku ustawien` " + host + ": " + system_error(errno));
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return core::Status::io("Nie mox`na odczytac` pliku ustawien` " + host + ": " + system_error(e));
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return text;
}

// Bytes above 0x7F pass, so names with letters outside ASCII are accepted.
bool printer_name_reads(std::string_view name) {
  if (name.empty() || name.size() > 127 || name[0] == '-') return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '#' || c == '\\') return false;
  return true;
}

core::Result<OfficeSettings> parse_settings(std::string_view text, std::string_view file, PasswordLine password) {
  OfficeSettings s;
  SettingsLayout layout;
  layout.sections = {"office", "locks"};
  layout.exact_key_sections = {"locks"};
  // Captures s by reference, so values land in the OfficeSettings that is returned only when
  // read_each_setting finishes without a refusal.
  layout.take = [&s, password](const std::string& section, std::string_view key,
                               std::string_view value) -> std::string {
    if (section == "locks") {
      if (value != "0" && value != "1" && value != "2") {
        return "oczekiwano poziomu blokady firmy: 0 (brak), 1 (wszystko) albo 2 (usuwanie, "
               "przenumerowanie, zamykanie)";
      }
      // Lock codes keep their case as written; the level stored is the digit's value, 0, 1 or 2.
      s.locks[std::string(key)] = value[0] - '0';
      return "";
    }
    const std::string k = core::ascii_lower(key);
    if (k == "service_password") {
      // A non-empty value must be in hash form only with PasswordLine::kChecked; an empty value
      // passes and leaves no password set.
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
  if (auto st = read_each_setting(file, text, layout); !st) return st;
  return s;
}

std::string format_settings(const OfficeSettings& s) {
  // Writes every office key, empty ones included, and both section headers even when there are no
  // locks.
  std::string out = "# zazidov office settings\n[office]\n";
  out += "service_password = " + s.service_password + "\n";
  out += "printer = " + s.printer + "\n";
  out += "reports = " + s.reports + "\n";
  out += std::string("synced_commits = ") + (s.synced_commits ? "1" : "0") + "\n";
  out += "[locks]\n";
  for (const auto& [code, level] : s.locks) out += code + " = " + std::to_string(level) + "\n";
  return out;
}

core::Result<OfficeSettings> read_settings(std::string_view path, PasswordLine password) {
  // Messages name the file that xmerlo::find_existing returns, not the given path.
  const std::string host = xmerlo::find_existing(path);
  auto text = read_settings_text(host);
  if (!text) return text.status();
  return parse_settings(*text, host, password);
}

core::Status write_settings(std::string_view path, const OfficeSettings& s) {
  xbase::CommitOptions commits;
  // The synced_commits value being written also decides how replace_file commits this very write.
  commits.synced = s.synced_commits;
  return xbase::replace_file(xmerlo::find_existing(path), format_settings(s), commits);
}

core::Result<OfficeSettings> office_settings() { return read_settings(settings_file()); }

void tell_unreadable_settings(BaseContext& ctx, const core::Status& why, std::string_view effect) {
  std::vector<std::string> lines = {"Nie mox`na odczytac` ustawien` biura:"};
  // The reason may span several lines; each becomes a row between the heading and the effect line.
  for (std::string& l : message_lines(reason(why))) lines.push_back(l);
  lines.emplace_back(effect);
  KOM3(ctx, lines, 0, 0, 7);
}

void tell_settings_refused(BaseContext& ctx, const core::Status& why) {
  std::vector<std::string> lines = message_lines(why.message());
  // A blank row separates the refusal's own lines from the closing notice.
  lines.emplace_back();
  lines.emplace_back("Program kon`czy prace` bez zapisu. Opis pliko`w ustawien`: README.");
  KOM3(ctx, lines, 0, 0, 7);
}

}  // namespace xtarnvik
