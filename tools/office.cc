#include "tools/office.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/paths.h"
#include "core/text.h"
#include "tools/demo_tables.h"
#include "tools/published_rates.h"
#include "tools/record_writer.h"
#include "xbase/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings.h"
#include "xveldra/suite_settings.h"
#include "xveldra/tables.h"

namespace office {

namespace fs = std::filesystem;
using xveldra::kSuiteSettingsFile;
using xveldra::SuiteSettings;
using xveldra::write_suite_settings;

namespace {

core::Status make_dir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Status::io("cannot create " + dir + ": " + ec.message());
  return core::Status::ok();
}

core::Status write_rates(const std::string& dir, core::CodePage cp,
                         const std::map<int, xveldra::YearRates>& rates) {
  return fill_table(dir, "RYCZ_STA", cp, rates, [](RecordWriter& w, const auto& year) {
    w.num("ROK", year.first).amounts("RYCZ_", year.second);
  });
}

}  // namespace

std::string tables_dir(const std::string& dir) {
  return core::with_slash(dir) + std::string(xveldra::kTablesSubdir);
}

core::Status init_office(const std::string& dir, core::CodePage cp) {
  std::error_code ec;
  if (fs::exists(xveldra::table_path(tables_dir(dir), "ZAZIDOV"), ec)) {
    return core::Status::exists(dir + " already holds an office");
  }
  for (const std::string& d : {dir, tables_dir(dir), core::with_slash(dir) + "RAPORTY"}) {
    if (auto st = make_dir(d); !st) return st;
  }
  if (auto st = xveldra::create_office_tables(tables_dir(dir), cp); !st) return st;
  // The rates are the law's: every office has them from the start.
  if (auto st = write_rates(dir, cp, published_rate_table()); !st) return st;

  const std::string settings = core::with_slash(dir) + "ZAZIDOV.CFG";
  if (!fs::exists(settings, ec)) {
    if (auto st = xtarnvik::write_settings(settings, xtarnvik::OfficeSettings{}); !st) return st;
  }
  const std::string suite = core::with_slash(dir) + std::string(kSuiteSettingsFile);
  if (!fs::exists(suite, ec)) {
    SuiteSettings s;
    s.polish_letters = cp;
    s.jpk_dir = core::with_slash(dir) + "JPK";
    if (auto st = write_suite_settings(suite, s, xbase::CommitOptions{}); !st) return st;
  }
  return core::Status::ok();
}

core::Status create_demo_office(const std::string& dir, const DemoOffice& demo, core::CodePage cp) {
  if (auto st = init_office(dir, cp); !st) {
    // Most often a demo stopped half-way: nothing in it is worth keeping.
    if (st.code() != core::Status::Code::kExists) return st;
    return core::Status::exists(dir + " already holds an office (a demo that did not finish leaves one "
                                "too): to start again, remove " + dir +
                                " and run zazidov-office demo " + dir + " again");
  }
  if (auto st = write_demo_tables(dir, demo, cp); !st) return st;

  // Each enterprise's data directory with its parameter-file directory.
  xtarnvik::set_config_dir(dir);
  for (const auto& e : demo.enterprises) {
    const std::string data = xmerlo::host_path(xtarnvik::PRZEDS_PATH(xveldra::przeds_code(e.code)));
    if (auto st = make_dir(core::with_slash(data) + xtarnvik::_KAT_MEM()); !st) return st;
  }
  if (auto st = make_dir(core::with_slash(dir) + "JPK"); !st) return st;

  SuiteSettings s;
  s.working_date = demo.working_date;
  s.polish_letters = cp;
  s.jpk_dir = core::with_slash(dir) + "JPK";
  s.enterprise = demo.enterprises.front().code;
  s.plant = demo.enterprises.front().plants.front().code;
  return write_suite_settings(core::with_slash(dir) + std::string(kSuiteSettingsFile), s,
                              xbase::CommitOptions{});
}

core::Status set_lock(const std::string& dir, std::string_view enterprise, int level) {
  if (level < 0 || level > 2) return core::Status::invalid("lock level must be 0, 1 or 2");
  const std::string path = core::with_slash(dir) + "ZAZIDOV.CFG";
  auto s = xtarnvik::read_settings(path);
  if (!s) return s.status();
  const std::string code(core::alltrim(enterprise));
  if (code.empty()) return core::Status::invalid("no enterprise code");
  if (level == 0) {
    s->locks.erase(code);
  } else {
    s->locks[code] = level;
  }
  return xtarnvik::write_settings(path, *s);
}

core::Status set_service_password(const std::string& dir, std::string_view password) {
  if (password.empty()) return core::Status::invalid("an empty service password");
  const std::string path = core::with_slash(dir) + "ZAZIDOV.CFG";
  // A password line that does not read is what this replaces: every other
  // line must read.
  auto s = xtarnvik::read_settings(path, xtarnvik::PasswordLine::kReplaced);
  if (!s) return s.status();
  auto hash = xtarnvik::make_password_hash(password);
  if (!hash) return hash.status();
  s->service_password = *hash;
  // The file is written anew: it keeps the mode the office gave it (one
  // that keeps the password's hash from other users stays so).
  const std::string real = xmerlo::find_existing(path);
  struct stat before;
  const bool had_mode = ::stat(real.c_str(), &before) == 0;
  if (auto st = xtarnvik::write_settings(real, *s); !st) return st;
  if (had_mode && ::chmod(real.c_str(), before.st_mode & 07777) != 0) {
    return core::Status::io(real + ": chmod: " + core::errno_text(errno));
  }
  return core::Status::ok();
}

}  // namespace office
