#include "xtarnvik/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ascii.h"
#include "core/text.h"
#include "xbase/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/paths.h"

namespace xtarnvik {

namespace {

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

void for_each_setting(std::string_view text, const SettingVisitor& each) {
  std::string section;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() == ']') section = core::ascii_lower(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    each(section, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

core::Result<std::string> read_settings_text(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return core::Status::io(host + ": " + std::strerror(errno));
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return core::Status::io(host + ": " + std::strerror(e));
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return text;
}

OfficeSettings parse_settings(std::string_view text) {
  OfficeSettings s;
  for_each_setting(text, [&s](const std::string& section, std::string_view key,
                              std::string_view value) {
    if (section == "office") {
      const std::string k = core::ascii_lower(key);
      if (k == "service_password") s.service_password = value;
      else if (k == "printer") s.printer = value;
      else if (k == "reports") s.reports = value;
      else if (k == "synced_commits") s.synced_commits = value == "1";
    } else if (section == "locks" && !key.empty()) {
      int level = 0;
      bool ok = !value.empty();
      for (char c : value) {
        if (c < '0' || c > '9' || level > 1000) {
          ok = false;
          break;
        }
        level = level * 10 + (c - '0');
      }
      // A level that is not a number still asks for a lock: the stricter one.
      s.locks[std::string(key)] = ok ? level : 1;
    }
  });
  return s;
}

std::string format_settings(const OfficeSettings& s) {
  std::string out = "# zazidov office settings\n[office]\n";
  out += "service_password = " + s.service_password + "\n";
  out += "printer = " + s.printer + "\n";
  out += "reports = " + s.reports + "\n";
  out += std::string("synced_commits = ") + (s.synced_commits ? "1" : "0") + "\n";
  out += "[locks]\n";
  for (const auto& [code, level] : s.locks) out += code + " = " + std::to_string(level) + "\n";
  return out;
}

core::Result<OfficeSettings> read_settings(std::string_view path) {
  auto text = read_settings_text(xmerlo::find_existing(path));
  if (!text) return text.status();
  return parse_settings(*text);
}

core::Status write_settings(std::string_view path, const OfficeSettings& s) {
  xbase::CommitOptions commits;
  commits.synced = s.synced_commits;
  return xbase::replace_file(xmerlo::find_existing(path), format_settings(s), commits);
}

core::Result<OfficeSettings> office_settings() { return read_settings(settings_file()); }

void tell_unreadable_settings(BaseContext& ctx, const core::Status& why, std::string_view effect) {
  KOM3(ctx, {"Nie mox`na odczytac` ustawien` biura:", why.message(), std::string(effect)}, 0, 0, 7);
}

}  // namespace xtarnvik
