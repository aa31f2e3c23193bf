#include "xveldra/veldra.h"

#include <optional>
#include <vector>

#include "core/text.h"
#include "xbase/table/dbf_file.h"
#include "xbase/area/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/settings_file.h"
#include "xveldra/settlement.h"
#include "xveldra/wyb_zakl.h"
#include "xveldra/tables.h"

namespace xveldra {

namespace {

struct SetUp {
  std::string version;
};

}  // namespace

SuiteContext suite_context_from(const SuiteSettings& s) {
  SuiteContext c;
  c.pik_data = s.working_date.is_empty() ? core::Date::today() : s.working_date;
  c.p_query = s.question_level;
  c.p_pol = s.polish_letters;
  c.tab_mies = month_names(c.p_pol);
  c.p_licz_wie = s.lines_per_page;
  c.p_graf = s.box_frames;
  c.p_10_cali = s.narrow_printer;
  c.dev_b_on = s.bold_on;
  c.dev_b_off = s.bold_off;
  c.p_jpkkat = jpk_directory(s.jpk_dir, xtarnvik::config_dir());
  c.p_przds = s.enterprise.empty() ? std::string() : przeds_code(core::from_utf8(s.enterprise, c.p_pol));
  c.p_zkld = s.plant.empty() ? std::string("1") : core::padr(s.plant, kZakladWidth);
  return c;
}

core::Status first_enterprise(const SuiteContext& suite, std::string& przeds, std::string& zkld) {
  przeds.clear();
  zkld.clear();
  auto e = open_suite_table_to_read(suite, "PRZEDS");
  if (!e) return e.status();
  if (auto st = (*e)->set_order(1); !st) return st;
  if (auto st = (*e)->go_top(); !st) return st;
  if ((*e)->eof()) return core::Status::ok();
  przeds = przeds_code((*e)->get_char("PRZEDS"));
  zkld.assign(1, '1');  // (not = "1": GCC 12 warns of an overlap that cannot be)
  auto z = open_suite_table_to_read(suite, "ZAKLAD");
  if (!z) return z.status();
  if (auto st = (*z)->set_order(1); !st) return st;
  auto found = (*z)->seek(xbase::Value(przeds), xbase::SeekMode::kSoft);
  if (!found) return found.status();
  if (!(*z)->eof() && przeds_code((*z)->get_char("PRZEDS")) == przeds) {
    zkld = core::padr((*z)->get_char("ZAKLAD"), kZakladWidth);
  }
  return core::Status::ok();
}

namespace {

// The enterprise of the settings as the tables hold its code: one written
// in another case is the enterprise the file's rule names
// (xtarnvik::find_enterprise). A code that names none, or several, stays as
// written: the start tells that the tables do not hold it.
void take_code_as_held(SuiteContext& suite) {
  auto choices = enterprise_choices(suite);
  if (!choices) return;  // told where the tables are read next
  std::vector<std::string> codes;
  for (const EnterpriseChoice& c : *choices) codes.push_back(core::to_utf8(core::rtrim(c.code), suite.p_pol));
  const std::optional<size_t> named =
      xtarnvik::find_enterprise(codes, core::to_utf8(core::rtrim(suite.p_przds), suite.p_pol));
  if (named) suite.p_przds = (*choices)[*named].code;
}

}  // namespace

core::Status VELDRA(xtarnvik::BaseContext& ctx, SuiteContext& suite, std::string_view version) {
  ctx.part<SetUp>().version = std::string(version);
  // Settings that do not read are never replaced by defaults: the suite is
  // not set up on them.
  auto read = read_suite_settings(suite_settings_path());
  if (!read) return read.status();
  const SuiteSettings& settings = *read;
  const std::string tables_dir = suite.lib.tables_dir;
  const xbase::CommitOptions commits = suite.lib.commits;
  suite = suite_context_from(settings);
  suite.lib.tables_dir = tables_dir;
  suite.lib.commits = commits;
  xtarnvik::set_polish_standard(ctx, suite.p_pol);
  set_working_period(ctx, suite);

  if (!suite.p_przds.empty()) take_code_as_held(suite);
  if (suite.p_przds.empty()) {
    std::string przeds, zkld;
    if (auto st = first_enterprise(suite, przeds, zkld); !st) return st;
    if (!przeds.empty()) {
      suite.p_przds = przeds;
      suite.p_zkld = zkld;
    }
  }
  if (suite.p_przds.empty()) return core::Status::ok();  // an office with no enterprise yet
  if (auto st = load_enterprise(suite); !st && st.code() != core::Status::Code::kNotFound) return st;
  return core::Status::ok();
}

namespace {

std::string standard_name(core::CodePage cp) {
  switch (cp) {
    case core::CodePage::kMazovia: return "1 (Mazovia)";
    case core::CodePage::kCp852: return "2 (CP852)";
    case core::CodePage::kWin1250: return "3 (Windows-1250)";
    case core::CodePage::kNone: return "4 (bez polskich liter)";
  }
  return "?";
}

}  // namespace

core::Status check_letter_standard(const SuiteContext& suite, const SuiteSettings& settings) {
  const std::string dir = suite_tables_dir(suite);
  for (const TableDef& def : office_tables()) {
    const std::string path = xmerlo::find_existing(table_path(dir, def.name));
    auto file = xbase::DbfFile::open(path, /*exclusive=*/false, /*read_only=*/true);
    if (!file) continue;
    const std::optional<core::CodePage> marked = xbase::code_page_of_mark((*file)->header().code_page_mark);
    if (!marked || *marked == suite.p_pol) continue;
    return core::Status::invalid(
        "Standard polskich liter w pliku " + suite_settings_path() + ":\n" +
        (settings.given.count("polish_letters") != 0
             ? "polish_letters = " + standard_name(suite.p_pol) + ",\n"
             : "polish_letters nie jest ustawione (domys`lnie " + standard_name(suite.p_pol) + "),\n") +
        "a tabele biura (" + path + ")\n" +
        "sa` zapisane w standardzie " + standard_name(*marked) + ".\n" +
        "Program nic nie zapisze, dopo`ki standardy sie` nie zgadzaja`.");
  }
  return core::Status::ok();
}

void set_working_period(xtarnvik::BaseContext& ctx, const SuiteContext& suite) {
  xtarnvik::set_working_period(ctx, xtarnvik::Okres::of(suite.pik_data));
}

std::string suite_version(xtarnvik::BaseContext& ctx) { return ctx.part<SetUp>().version; }

}  // namespace xveldra
