/*
 * Creates, checks and maintains an office on disk. init_office makes the directories, the empty
 * tables, the rate table and both settings files, and create_demo_office adds the demo data, the
 * enterprise directories and full suite settings on top of that. Other functions read the office
 * back: enterprise_codes reads PRZEDS in the code page the suite settings name, office_enterprise
 * matches a typed code against those codes, and set_lock and set_service_password change single
 * lines of ZAZIDOV.CFG once require_office has found the ZAZIDOV table. For repair,
 * settle_office_commits resolves interrupted journal commits across all tables, and repair_table
 * mends one table at a time; both take the commit options that office_commits reads.
 */
#include "tools/office.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "core/codepage.h"
#include "core/paths.h"
#include "core/text.h"
#include "tools/demo_tables.h"
#include "tools/published_rates.h"
#include "tools/record_writer.h"
#include "xbase/commit/journal.h"
#include "xbase/area/table_paths.h"
#include "xbase/area/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/office_settings.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/service_mode.h"
#include "xtarnvik/settings_file.h"
#include "xveldra/suite_settings.h"
#include "xveldra/tables.h"

namespace office {

namespace fs = std::filesystem;
using xveldra::kSuiteSettingsFile;
using xveldra::SuiteSettings;
using xveldra::write_suite_settings;

namespace {

// The JPK directory of a new office, inside it: written relative to the
// office, it goes with the office when the office is copied or moved.
constexpr const char* kJpkDir = "JPK";

// create_directories also makes any missing parents and succeeds when the directory already
// exists; only an error code turns into a failure.
core::Status make_dir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Status::io("cannot create " + dir + ": " + ec.message());
  return core::Status::ok();
}

// The letter standard of the office's tables where a table has no code
// page mark: the suite settings', else the tool's default.
core::CodePage office_code_page(const std::string& dir) {
  // A suite settings file that is missing or does not read gives CP852.
  auto suite = xveldra::read_suite_settings(core::with_slash(dir) + std::string(kSuiteSettingsFile));
  return suite ? suite->polish_letters : core::CodePage::kCp852;
}

// The enterprise codes of the office's tables, trimmed, in the tables'
// code page (which `cp` receives).
core::Result<std::vector<std::string>> enterprise_codes(const std::string& dir, core::CodePage& cp) {
  // Opened read-only. The suite's code page is passed only as the fallback, and `cp` then takes
  // the code page the table itself reports.
  xbase::OpenOptions o;
  o.read_only = true;
  o.code_page = office_code_page(dir);
  auto t = xbase::WorkArea::open(xveldra::table_path(tables_dir(dir), "PRZEDS"), o);
  if (!t) return t.status();
  cp = (*t)->code_page();
  std::vector<std::string> codes;
  // The loop ends at end of file or when a skip fails. A failed skip is returned after the loop, a
  // failed field read is returned at once, and the codes are returned only after a successful
  // close.
  core::Status st = (*t)->go_top();
  while (st && !(*t)->eof()) {
    auto code = (*t)->get("PRZEDS");
    if (!code) return code.status();
    // Trimmed so that blanks padding the fixed-width field never reach matching or messages.
    codes.emplace_back(core::alltrim(code->as_char()));
    st = (*t)->skip();
  }
  if (!st) return st;
  if (auto closed = (*t)->close(); !closed) return closed;
  return codes;
}

// Writes one RYCZ_STA record per map entry, in ascending year order, with the year in ROK and its
// rates as the RYCZ_ amounts.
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
  // The ZAZIDOV table marks an existing office. This overload of fs::exists reports false when the
  // check itself fails, so such a path goes on to be created.
  if (fs::exists(xveldra::table_path(tables_dir(dir), "ZAZIDOV"), ec)) {
    return core::Status::exists(dir + " already holds an office");
  }
  // Makes the office directory, its tables directory and RAPORTY, stopping at the first failure.
  for (const std::string& d : {dir, tables_dir(dir), core::with_slash(dir) + "RAPORTY"}) {
    if (auto st = make_dir(d); !st) return st;
  }
  if (auto st = xveldra::create_office_tables(tables_dir(dir), cp); !st) return st;
  // The rates are the law's: every office has them from the start.
  if (auto st = write_rates(dir, cp, published_rate_table()); !st) return st;

  const std::string settings = core::with_slash(dir) + "ZAZIDOV.CFG";
  // A settings file already present is kept as it is, so an existing suite file also keeps its own
  // code page rather than `cp`.
  if (!fs::exists(settings, ec)) {
    if (auto st = xtarnvik::write_settings(settings, xtarnvik::OfficeSettings{}); !st) return st;
  }
  const std::string suite = core::with_slash(dir) + std::string(kSuiteSettingsFile);
  if (!fs::exists(suite, ec)) {
    SuiteSettings s;
    s.polish_letters = cp;
    s.jpk_dir = kJpkDir;
    if (auto st = write_suite_settings(suite, s, xbase::CommitOptions{}); !st) return st;
  }
  return core::Status::ok();
}

core::Status create_demo_office(const std::string& dir, const DemoOffice& demo, core::CodePage cp) {
  // Only kExists gets the longer message with the way to start again; every other failure is
  // returned unchanged.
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
  if (auto st = make_dir(core::with_slash(dir) + kJpkDir); !st) return st;

  // Rewrites the whole suite settings file that init_office wrote, now with the working date and
  // the first enterprise and plant. front() needs the demo to hold at least one enterprise, and
  // that enterprise at least one plant.
  SuiteSettings s;
  s.working_date = demo.working_date;
  s.polish_letters = cp;
  s.jpk_dir = kJpkDir;
  s.enterprise = demo.enterprises.front().code;
  s.plant = demo.enterprises.front().plants.front().code;
  return write_suite_settings(core::with_slash(dir) + std::string(kSuiteSettingsFile), s,
                              xbase::CommitOptions{});
}

core::Status require_office(const std::string& dir) {
  // Any failure to find the table, not only its absence, is reported as a missing office.
  if (xbase::find_table_file(xveldra::table_path(tables_dir(dir), "ZAZIDOV")).is_ok()) {
    return core::Status::ok();
  }
  return core::Status::not_found("w katalogu " + dir + " nie ma biura (brak " + std::string(xveldra::kTablesSubdir) +
                                 "/ZAZIDOV.DBF); nowe biuro zakłada: zazidov-office init " + dir);
}

core::Result<std::string> office_enterprise(const std::string& dir, std::string_view given) {
  // Only a starting value; enterprise_codes overwrites it with the table's own code page.
  core::CodePage cp = core::CodePage::kCp852;
  auto held = enterprise_codes(dir, cp);
  if (!held) return held.status();
  std::vector<std::string> codes;
  // Converted to UTF-8 so the codes compare with `given`, which is UTF-8 as typed.
  for (const std::string& code : *held) codes.push_back(core::to_utf8(code, cp));
  std::vector<size_t> alike;
  // When nothing matches, `alike` holds the indexes of the codes that resemble `given`. Two or
  // more of them make the name ambiguous; otherwise every code of the office is listed.
  if (const std::optional<size_t> named = xtarnvik::find_enterprise(codes, given, &alike)) return codes[*named];
  auto listed = [&](const std::vector<size_t>& which) {
    std::string out;
    for (size_t i : which) out += (out.empty() ? "" : ", ") + codes[i];
    return out;
  };
  if (alike.size() > 1) {
    return core::Status::not_found("„" + std::string(given) + "” pasuje do kilku firm biura (" + listed(alike) +
                                   "): podaj kod firmy dokładnie");
  }
  // Checked after the ambiguity test, because an empty list can never yield two alike codes.
  if (codes.empty()) return core::Status::not_found("biuro " + dir + " nie ma w kartotece żadnej firmy");
  std::vector<size_t> all(codes.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return core::Status::not_found("w kartotece biura nie ma firmy „" + std::string(given) + "”; firmy biura: " +
                                 listed(all));
}

core::Status set_lock(const std::string& dir, std::string_view enterprise, int level) {
  // The settings are read before any matching, so a settings file that does not read fails before
  // anything is changed.
  if (level < 0 || level > 2) return core::Status::invalid("lock level must be 0, 1 or 2");
  if (auto st = require_office(dir); !st) return st;
  const std::string path = core::with_slash(dir) + "ZAZIDOV.CFG";
  // A code an earlier build of this tool wrote is in the tables' code page.
  const core::CodePage cp = office_code_page(dir);
  auto s = xtarnvik::read_settings(path, xtarnvik::PasswordLine::kChecked, cp);
  if (!s) return s.status();
  auto code = office_enterprise(dir, enterprise);
  // A matched code is stored as the table holds it, not as it was typed.
  if (code) return xtarnvik::store_lock(path, *code, level, cp);
  // A lock stored before (an enterprise since removed, a code written
  // wrongly by hand) can still be taken off.
  const std::string key = xtarnvik::enterprise_code_key(enterprise);
  // The fallback applies only to removal (level 0). It compares enterprise_code_key of the stored
  // code with that of the typed code and stores 0 under the stored spelling; anything else gets
  // office_enterprise's not_found.
  for (const xtarnvik::EnterpriseLock& l : s->locks) {
    if (level == 0 && xtarnvik::enterprise_code_key(l.code) == key) return xtarnvik::store_lock(path, l.code, 0, cp);
  }
  return code.status();
}

core::Status set_service_password(const std::string& dir, std::string_view password) {
  // An empty password is refused before the directory is even checked.
  if (password.empty()) return core::Status::invalid("an empty service password");
  if (auto st = require_office(dir); !st) return st;
  auto hash = xtarnvik::make_password_hash(password);
  if (!hash) return hash.status();
  // A password line that does not read is what this replaces: every other
  // line must read. Only that line changes, and the file keeps its mode (one
  // that keeps the password's hash from other users stays so).
  return xtarnvik::store_password_hash(core::with_slash(dir) + "ZAZIDOV.CFG", *hash);
}

// Splits the reason into runs of ASCII and non-ASCII bytes. For example, "ab", then two bytes at
// or above 0x80, then "c" give three runs: the ASCII runs go through core::polish with
// Windows-1250 and then into UTF-8, and the other bytes are copied as they are.
std::string polish_reason(const core::Status& st) {
  const core::CodePage cp = core::CodePage::kWin1250;
  const std::string text = xtarnvik::reason(st);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const bool ascii = static_cast<unsigned char>(text[i]) < 0x80;
    size_t j = i;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) < 0x80) == ascii) ++j;
    const std::string_view run(text.data() + i, j - i);
    out += ascii ? core::to_utf8(core::polish(run, cp), cp) : std::string(run);
    i = j;
  }
  return out;
}

xbase::CommitOptions office_commits(const std::string& dir) {
  auto settings = xtarnvik::read_settings(core::with_slash(dir) + "ZAZIDOV.CFG");
  xbase::CommitOptions commits;
  // A settings file that does not read leaves synced commits on.
  commits.synced = settings ? settings->synced_commits : true;
  return commits;
}

// For each office table found, recovers its index journal: from the CDX sibling when one exists,
// or by naming a new CDX sibling when none does. Tables whose file is not found are skipped, and a
// table is reported only when a commit was recovered or the recovery failed.
std::vector<SettledTable> settle_office_commits(const std::string& dir, const xbase::CommitOptions& commits) {
  std::vector<SettledTable> told;
  const std::string tables = tables_dir(dir);
  for (const xveldra::TableDef& def : xveldra::office_tables()) {
    auto found = xbase::find_table_file(xveldra::table_path(tables, def.name));
    if (!found) continue;  // the table's own repair tells
    const xbase::table_paths::PathParts parts = xbase::table_paths::split_path(*found);
    const std::string cdx = xbase::table_paths::find_sibling(parts, ".cdx");
    // Starts as "not recovered"; the recovery calls below set `recovered` through the pointer they
    // are given.
    SettledTable t{def.name, false, core::Status()};
    t.status = cdx.empty() ? xbase::recover_lost_index_journal(xbase::table_paths::new_sibling(parts, ".cdx"), commits,
                                                               &t.recovered)
                           : xbase::recover_index_journal(cdx, commits, &t.recovered);
    // Damage a recovery settled is mended by the table's repair, which
    // tells it; a journal it could not settle stays for that repair to
    // refuse.
    if (t.status.code() == core::Status::Code::kCorruption) t.status = core::Status::ok();
    if (t.recovered || !t.status) told.push_back(std::move(t));
  }
  return told;
}

// Opens the table with the office's code page and the given commit options, and mends it against
// the office's tag list for `def`.
xbase::TableMend repair_table(const std::string& dir, const xveldra::TableDef& def,
                              const xbase::CommitOptions& commits) {
  const std::string tables = tables_dir(dir);
  xbase::OpenOptions o;
  o.code_page = office_code_page(dir);
  o.commits = commits;
  auto found = xbase::find_table_file(xveldra::table_path(tables, def.name));
  if (!found) {
    xbase::TableMend out;
    // Only a not-found lookup is replaced by a Polish message naming the table and directory; any
    // other lookup failure is returned as it is.
    out.status = found.status().code() == core::Status::Code::kNotFound
                     ? core::Status::not_found("brak pliku " + def.name + ".DBF w katalogu " + tables)
                     : found.status();
    return out;
  }
  return xbase::mend_table(*found, xveldra::tag_infos(def), o);
}

}  // namespace office
