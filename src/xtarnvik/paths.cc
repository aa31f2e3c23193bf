#include "xtarnvik/paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/text.h"
#include "xbase/io/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/office_settings.h"

namespace xtarnvik {

namespace {

std::string& config_slot() {
  static std::string dir(kDefaultConfigDir);
  return dir;
}

std::string with_backslash(std::string_view dir) {
  std::string s(dir);
  if (s.empty() || (s.back() != '\\' && s.back() != '/')) s += '\\';
  return s;
}

}  // namespace

void set_config_dir(std::string_view dir) {
  config_slot() = dir.empty() ? std::string(kDefaultConfigDir) : std::string(dir);
}

std::string config_dir() { return with_backslash(config_slot()); }

std::string settings_file() { return config_dir() + "ZAZIDOV.CFG"; }

std::string reports_dir() {
  auto s = office_settings();
  if (s.is_ok() && !s->reports.empty()) return with_backslash(s->reports);
  return config_dir() + "RAPORTY\\";
}

std::string PRZEDS_PATH(std::string_view przds) {
  return config_dir() + "DANE\\" + xmerlo::clean_name(przds) + "\\";
}

std::string _KAT_MEM() { return "PARAM"; }

std::string MEMORXPF() { return ".MEM"; }

std::string INTEXPORTPATH(std::string_view przds, std::string_view zkld, const core::Date& date) {
  std::string dir = PRZEDS_PATH(przds) + "EKSPORT_" + xmerlo::clean_name(zkld) + "\\";
  if (!date.is_empty()) dir += core::strzero(date.year(), 4) + "_" + core::strzero(date.month(), 2) + "\\";
  return dir;
}

bool MAKEPATH(std::string_view dir) {
  std::string host = xmerlo::find_existing(dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty()) return false;
  // Make each level from the top down; existing levels are fine.
  for (size_t i = 1; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '/') continue;
    const std::string part = host.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ARRAY2FILE(std::string_view file, const std::vector<std::string>& lines) {
  std::string content;
  for (const auto& l : lines) {
    content += l;
    content += '\n';
  }
  return xbase::replace_file(xmerlo::find_existing(file), content, xbase::CommitOptions{}).is_ok();
}

}  // namespace xtarnvik
