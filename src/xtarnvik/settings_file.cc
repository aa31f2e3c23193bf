#include "xtarnvik/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/ascii.h"
#include "core/codepage.h"
#include "xbase/io/replace_file.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/settings_messages.h"

namespace xtarnvik {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfFileMark = '\x1A';  // Ctrl+Z

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool in(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A line of the file: its text and what ends it ("\n", "\r\n", "\r", or
// nothing for a last line without an end).
struct Line {
  std::string text;
  std::string end;
};

// A settings file's text taken apart: the lines between a byte-order mark
// and a Ctrl+Z end-of-file mark (with whatever line ends and marks follow
// it), each kept as it was, so that the text can be put together again.
struct FileText {
  std::string mark;
  std::vector<Line> lines;
  std::string end_mark;

  std::string joined() const {
    std::string out = mark;
    for (const Line& l : lines) out += l.text + l.end;
    return out + end_mark;
  }
  // The file's own line end, for a line the program adds.
  std::string line_end() const {
    for (const Line& l : lines)
      if (!l.end.empty()) return l.end;
    return "\n";
  }
};

FileText split(std::string_view text) {
  FileText f;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    f.mark = kByteOrderMark;
    text.remove_prefix(kByteOrderMark.size());
  }
  // A mark followed by more text is no end mark: it is refused as the
  // control byte it is.
  const size_t z = text.find(kEndOfFileMark);
  if (z != std::string_view::npos && text.find_first_not_of("\x1A \t\r\n", z) == std::string_view::npos) {
    f.end_mark = text.substr(z);
    text = text.substr(0, z);
  }
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t e = text.find_first_of("\r\n", pos);
    if (e == std::string_view::npos) {
      f.lines.push_back({std::string(text.substr(pos)), {}});
      break;
    }
    const size_t len = text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1;
    f.lines.push_back({std::string(text.substr(pos, e - pos)), std::string(text.substr(e, len))});
    pos = e + len;
  }
  return f;
}

// A line read: what kind of line it is and where its parts lie.
struct LineParts {
  enum class Kind { kEmpty, kSection, kSetting, kOther };
  Kind kind = Kind::kEmpty;
  std::string_view content;  // without the comment and the blanks around
  std::string_view name;     // the section's (inside the brackets) or the key
  bool closed = false;       // a section's name ends with "]"
  size_t value_begin = 0;    // the value in the line's text (an empty value:
  size_t value_end = 0;      // where it goes, right after "=")
};

LineParts parse_line(std::string_view text) {
  LineParts p;
  size_t end = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == '#' || text[i] == ';') && (i == 0 || blank(text[i - 1]))) {
      end = i;
      break;
    }
  }
  while (end > 0 && blank(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && blank(text[begin])) ++begin;
  p.content = text.substr(begin, end - begin);
  if (p.content.empty()) return p;
  if (p.content.front() == '[') {
    p.kind = LineParts::Kind::kSection;
    p.closed = p.content.size() > 1 && p.content.back() == ']';
    if (p.closed) p.name = trim(p.content.substr(1, p.content.size() - 2));
    return p;
  }
  const size_t eq = p.content.find('=');
  if (eq == std::string_view::npos) {
    p.kind = LineParts::Kind::kOther;
    return p;
  }
  p.kind = LineParts::Kind::kSetting;
  p.name = trim(p.content.substr(0, eq));
  const size_t after_eq = begin + eq + 1;
  size_t value = after_eq;
  while (value < end && blank(text[value])) ++value;
  p.value_begin = value < end ? value : after_eq;
  p.value_end = value < end ? end : after_eq;
  return p;
}

std::string_view value_of(std::string_view text, const LineParts& p) {
  return text.substr(p.value_begin, p.value_end - p.value_begin);
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!core::next_utf8_char(text, i)) return false;
  }
  return true;
}

// A code that an earlier office tool wrote as the tables hold it: a key of
// a code section that is not UTF-8.
bool old_code(const SettingsLayout& layout, const std::string& section, std::string_view key) {
  return in(layout.code_sections, section) && !valid_utf8(key);
}

// A key as it reads: an old code in UTF-8, from the tables' code page
// where that is known. Every comparison of a key goes through here.
std::string key_text(const SettingsLayout& layout, const std::string& section, std::string_view key) {
  if (!layout.tables_code_page || !old_code(layout, section, key)) return std::string(key);
  return core::to_utf8(key, *layout.tables_code_page);
}

// What identifies a key in its section: the name ignoring case, or as an
// enterprise code.
std::string key_id(const SettingsLayout& layout, const std::string& section, std::string_view key) {
  return section + "\n" +
         (in(layout.code_sections, section) ? enterprise_code_key(key_text(layout, section, key))
                                            : core::ascii_lower(key));
}

// The line as a finding shows it: "key = value" (the key as it reads), the
// line itself when it is no setting; a secret key's value never, whatever
// the line is.
std::string shown_line(std::string_view text, const LineParts& p, const SettingsLayout& layout,
                       const std::string& section) {
  std::string_view first = p.name;
  if (p.kind != LineParts::Kind::kSetting) first = p.content.substr(0, p.content.find_first_of(" \t="));
  if (in(layout.secret_keys, core::ascii_lower(first))) {
    return shown_setting(first) + " = (wartos`c` ukryta)";
  }
  if (p.kind != LineParts::Kind::kSetting) return shown_setting(p.content);
  return shown_setting(key_text(layout, section, p.name) + " = " + std::string(value_of(text, p)));
}

std::string section_list(const std::vector<std::string>& sections) {
  std::string out;
  for (const std::string& s : sections) out += (out.empty() ? "[" : ", [") + s + "]";
  return out;
}

// A control character other than the tab: a file holding one is no text
// (binary data, a file of another kind).
bool control_byte(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A file in UTF-16, as Windows Notepad saves "Unicode": its byte-order
// mark, or (without one) a zero byte beside the first ASCII character.
bool utf16(std::string_view text) {
  if (text.size() < 2) return false;
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  auto ascii = [](char c) { return c >= 0x09 && c <= 0x7E; };
  return (ascii(text[0]) && text[1] == '\0') || (text[0] == '\0' && ascii(text[1]));
}

}  // namespace

std::optional<bool> parse_yes_no(std::string_view text) {
  const std::string v = core::ascii_lower(text);
  if (v == "1" || v == "yes" || v == "true" || v == "tak") return true;
  if (v == "0" || v == "no" || v == "false" || v == "nie") return false;
  return std::nullopt;
}

std::string enterprise_code_key(std::string_view code) { return core::utf8_upper(trim(code)); }

std::optional<size_t> find_enterprise(const std::vector<std::string>& codes, std::string_view given,
                                      std::vector<size_t>* alike) {
  const std::string_view wanted = trim(given);
  const std::string key = enterprise_code_key(wanted);
  std::vector<size_t> same;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (trim(codes[i]) == wanted) return i;
    if (enterprise_code_key(codes[i]) == key) same.push_back(i);
  }
  if (alike != nullptr) *alike = same;
  if (same.size() == 1) return same.front();
  return std::nullopt;
}

size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) core::next_utf8_char(text, i);
  return n;
}

core::Status read_each_setting(std::string_view file, std::string_view text, const SettingsLayout& layout) {
  const std::string name(file);
  if (utf16(text)) {
    return core::Status::invalid(settings_place(name, 1) +
                                 "\nplik jest zapisany w kodowaniu UTF-16 (w Notatniku: \"Unicode\")"
                                 "\nzapisz go w kodowaniu UTF-8");
  }
  const FileText f = split(text);
  const bool empty = std::all_of(f.lines.begin(), f.lines.end(),
                                 [](const Line& l) { return trim(l.text).empty(); });
  if (empty) return core::Status::invalid("Plik ustawien` " + name + " jest pusty.");
  std::string section;
  bool in_section = false;
  std::map<std::string, int> seen;  // key_id -> the line that gave it
  for (size_t i = 0; i < f.lines.size(); ++i) {
    const std::string& raw = f.lines[i].text;
    const int line_number = static_cast<int>(i) + 1;
    for (unsigned char c : raw) {
      if (control_byte(c)) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", c);
        return core::Status::invalid("Plik ustawien` " + name + " nie jest plikiem tekstowym (wiersz " +
                                     std::to_string(line_number) + ": bajt " + code + ").");
      }
    }
    const LineParts p = parse_line(raw);
    if (p.kind == LineParts::Kind::kEmpty) continue;
    const std::string shown = shown_line(raw, p, layout, section);
    auto refuse = [&](std::string_view why) {
      return core::Status::invalid(settings_place(name, line_number) + "\n" + shown + "\n" + std::string(why));
    };
    // An old code is in other bytes: the rest of its line is text as any.
    const bool old = p.kind == LineParts::Kind::kSetting && in_section && old_code(layout, section, p.name);
    if (!valid_utf8(old ? value_of(raw, p) : p.content)) {
      return refuse("znaki spoza UTF-8 (plik zapisany w innym kodowaniu, np. Windows-1250): "
                    "zapisz plik w kodowaniu UTF-8");
    }
    if (p.kind == LineParts::Kind::kSection) {
      if (!p.closed) return refuse("brak nawiasu ] na kon`cu nazwy sekcji");
      section = core::ascii_lower(p.name);
      if (!in(layout.sections, section)) {
        return refuse("nieznana sekcja (plik ma: " + section_list(layout.sections) + ")");
      }
      in_section = true;
      continue;
    }
    if (p.kind == LineParts::Kind::kOther) {
      return refuse("to nie jest ani ustawienie (nazwa = wartos`c`), ani nazwa sekcji [...]");
    }
    if (p.name.empty()) return refuse("brak nazwy ustawienia przed znakiem =");
    if (!in_section) {
      return refuse("ustawienie przed nazwa` sekcji (plik ma: " + section_list(layout.sections) + ")");
    }
    if (auto [at, added] = seen.emplace(key_id(layout, section, p.name), line_number); !added) {
      return refuse("ustawienie podane drugi raz (pierwszy raz w wierszu " + std::to_string(at->second) + ")");
    }
    const std::string key = key_text(layout, section, p.name);
    if (const std::string why = layout.take(Setting{section, key, value_of(raw, p), line_number}); !why.empty()) {
      return refuse(why);
    }
  }
  if (!in_section) {
    // All of it comments: nothing of it is what the file is for.
    return core::Status::invalid("Plik ustawien` " + name + " nie ma x`adnej sekcji (plik ma: " +
                                 section_list(layout.sections) + ").");
  }
  return core::Status::ok();
}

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

std::string edit_settings_text(std::string_view text, const SettingsLayout& layout,
                               const std::vector<SettingEdit>& edits) {
  FileText f = split(text);
  const std::string nl = f.line_end();
  for (const SettingEdit& e : edits) {
    const std::string id = key_id(layout, e.section, e.key);
    std::string section;
    std::optional<size_t> found;  // the key's line
    std::optional<size_t> last;   // the section's last line that is not a comment
    for (size_t i = 0; i < f.lines.size(); ++i) {
      const LineParts p = parse_line(f.lines[i].text);
      if (p.kind == LineParts::Kind::kSection) {
        section = core::ascii_lower(p.name);
        if (section == e.section) last = i;
      } else if (p.kind == LineParts::Kind::kSetting && section == e.section) {
        last = i;
        if (key_id(layout, section, p.name) == id) found = i;
      }
    }
    if (found) {
      Line& line = f.lines[*found];
      if (!e.value) {
        f.lines.erase(f.lines.begin() + std::ptrdiff_t(*found));
        continue;
      }
      const LineParts p = parse_line(line.text);
      const size_t key_begin = size_t(p.name.data() - line.text.data());
      const size_t key_size = old_code(layout, e.section, p.name) ? p.name.size() : 0;
      std::string value = *e.value;
      // An empty value had no blank before it, and a comment may follow.
      if (p.value_begin == p.value_end) {
        value = " " + value;
        if (p.value_end < line.text.size() && !blank(line.text[p.value_end])) value += " ";
      }
      line.text.replace(p.value_begin, p.value_end - p.value_begin, value);
      // An old code is written anew, in UTF-8, as the program names it.
      if (key_size > 0) line.text.replace(key_begin, key_size, e.key);
      continue;
    }
    if (!e.value) continue;
    Line added{e.key + " = " + *e.value, nl};
    if (!last) {
      if (!f.lines.empty() && f.lines.back().end.empty()) f.lines.back().end = nl;
      f.lines.push_back({"[" + e.section + "]", nl});
      f.lines.push_back(std::move(added));
      continue;
    }
    // After the section's last setting, ended as it is; a last line
    // without an end keeps the file so.
    Line& before = f.lines[*last];
    added.end = before.end;
    if (before.end.empty()) before.end = nl;
    f.lines.insert(f.lines.begin() + std::ptrdiff_t(*last + 1), std::move(added));
  }
  return f.joined();
}

core::Status update_settings_file(const std::string& path, const SettingsLayout& layout,
                                  const std::vector<SettingEdit>& edits, const xbase::CommitOptions& commits) {
  // A link is written through: the file it names is the one others read.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return core::Status::not_found("Brak pliku ustawien` " + path + ".");
    return core::Status::io("Nie mox`na odczytac` pliku ustawien` " + path + ": " + system_error(errno));
  }
  const std::string target(real);
  std::free(real);
  struct stat before;
  if (::stat(target.c_str(), &before) != 0) {
    return core::Status::io("Nie mox`na odczytac` pliku ustawien` " + path + ": " + system_error(errno));
  }
  // A file its owner keeps from this user is not replaced through the
  // directory.
  if (::access(target.c_str(), W_OK) != 0) {
    return core::Status::io("Nie mox`na zmienic` pliku ustawien` " + path + ": " + system_error(errno) +
                            "\nPlik zostal` bez zmian.");
  }
  auto text = read_settings_text(target);
  if (!text) return text.status();
  if (auto st = read_each_setting(path, *text, layout); !st) return st;
  const std::string changed = edit_settings_text(*text, layout, edits);

  const size_t slash = target.rfind('/');
  auto file = xbase::NewFile::begin(target.substr(0, slash + 1), target.substr(slash + 1));
  if (!file) return file.status();
  // The old file's owner and group where this user may give them (the
  // group of the office's clerks, above all), then its mode, before a byte
  // of it is written: a file kept from others never stands open to them.
  const char* temp = file->temp_path().c_str();
  if (::chown(temp, before.st_uid, before.st_gid) != 0 && ::chown(temp, uid_t(-1), before.st_gid) != 0) {
    // Neither: the file is this user's, in this user's group.
  }
  if (::chmod(temp, before.st_mode & 07777) != 0) {
    return core::Status::io("Nie mox`na zmienic` pliku ustawien` " + path + ": chmod: " + system_error(errno));
  }
  if (auto st = file->write(changed); !st) return st;
  return file->replace(target.substr(slash + 1), commits);
}

}  // namespace xtarnvik
