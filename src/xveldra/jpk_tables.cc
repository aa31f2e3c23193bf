// The header and subject exchange tables of a JPK preparation (layouts in
// exchange/jpk_exchange.h), built from the enterprise's record in `PRZEDS`.
#include <ctime>
#include <string>
#include <vector>

#include "core/text.h"
#include "exchange/jpk_exchange.h"
#include "xbase/area/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/reasons.h"
#include "xveldra/jpk_steps.h"
#include "xveldra/tables.h"

namespace xveldra {

namespace {

// Local time as fourteen digits, year first: 3 May 2024 09:07:05 gives "20240503090705". The
// 16-byte buffer holds the 14 digits and the terminator.
std::string now_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// Creates `name` in the JPK work directory with `fields` and leaves it
// open, exclusive, on one blank record.
core::Result<std::unique_ptr<xbase::WorkArea>> create_one_record(
    const SuiteContext& suite, const std::string& name, const std::vector<xbase::FieldDef>& fields) {
  // The directory is joined with a backslash and then passed through host_path. The suite's code
  // page is used both to create the table and to open it.
  const std::string path = xmerlo::host_path(JPK_KATALOG(suite) + "\\" + name + ".DBF");
  xbase::CreateOptions create;
  create.code_page = suite.p_pol;
  if (auto st = xbase::create_table(path, fields, create); !st) return st;
  xbase::OpenOptions open;
  open.exclusive = true;
  open.code_page = suite.p_pol;
  open.alias = name;
  open.commits = suite.lib.commits;
  auto area = xbase::WorkArea::open(path, open);
  if (!area) return area.status();
  // The blank record is the one each step fills. The area is returned still open and exclusive, so
  // the caller's close is what saves it.
  if (auto st = (*area)->append_blank(); !st) return st;
  return area;
}

// The enterprise's record of `PRZEDS`, opened for reading.
core::Result<std::unique_ptr<xbase::WorkArea>> enterprise_record(const SuiteContext& suite) {
  auto area = open_suite_table_to_read(suite, "PRZEDS");
  if (!area) return area.status();
  // A failed seek is returned as its own error. Only a clean miss becomes the not_found message.
  auto found = (*area)->seek(xbase::Value(przeds_code(suite.p_przds)));
  if (!found) return found.status();
  if (!found.value()) {
    return core::Status::not_found("brak przedsie`biorstwa " +
                                   std::string(core::rtrim(suite.p_przds)) + " w bazie PRZEDS");
  }
  return area;
}

// Shows the table name and the reason. It always returns false, so a step can fail with `return
// report(...)`.
bool report(xtarnvik::BaseContext& ctx, const std::string& table, const core::Status& st) {
  xtarnvik::KOM3(ctx, {"Bl`a`d tworzenia bazy " + table, xtarnvik::reason(st)}, 0, 0, 5);
  return false;
}

}  // namespace

// The tax office is read before the table is created, so a missing enterprise leaves no file
// behind. Each set runs only while `st` holds success; the first failure skips the remaining sets
// and the close, and is reported.
bool SuiteJpkSteps::B_EPNAGL(std::string_view prefix, int celzloz, const core::Date& from,
                             const core::Date& to, std::string_view kodwal, int variant) {
  const std::string table = std::string(prefix) + "NAGL";
  auto przeds = enterprise_record(suite_);
  if (!przeds) return report(ctx_, table, przeds.status());
  const std::string office = (*przeds)->get_char("SKARBOWY");
  auto area = create_one_record(suite_, table, exchange::jpk_header_fields());
  if (!area) return report(ctx_, table, area.status());
  xbase::WorkArea& t = **area;
  core::Status st;
  // When variant is 0, WARFORM keeps its blank value and the chain continues from the default
  // status.
  if (variant != 0) st = t.set_decimal("WARFORM", core::Decimal::from_int(variant));
  if (st) st = t.set_decimal("CELZLOZ", core::Decimal::from_int(celzloz));
  if (st) st = t.set_date("DOD", from);
  if (st) st = t.set_date("DDO", to);
  if (st) st = t.set_char("KODWAL", kodwal);
  if (st) st = t.set_char("KODURZEDU", office);
  if (st) st = t.set_char("DWYTW", now_stamp());
  // Reached only when every field was set. A failed close is reported like a failed set.
  if (st) st = t.close();
  if (!st) return report(ctx_, table, st);
  return true;
}

// Checks every subject field's length before the table is created, so an overlong enterprise value
// stops the step with no file made. It then copies each field by name from the `PRZEDS` record.
bool SuiteJpkSteps::B_EPPODM1(std::string_view prefix, std::string& skrot) {
  const std::string table = std::string(prefix) + "PODM1";
  auto przeds = enterprise_record(suite_);
  if (!przeds) return report(ctx_, table, przeds.status());
  const xbase::WorkArea& e = **przeds;
  const std::vector<xbase::FieldDef>& fields = exchange::jpk_subject_fields();
  // A text longer than its field would reach the file cut: the field is
  // as long as the file takes.
  for (const xbase::FieldDef& f : fields) {
    // Trailing blanks do not count: "ABC" padded to 40 characters passes a 20-character field.
    if (core::rtrim(e.get_char(f.name)).size() > size_t(f.length)) {
      xtarnvik::KOM3(ctx_, {"Bl`a`d tworzenia bazy " + table,
                            "Pole " + f.name + " bazy PRZEDS jest dl`ux`sze nix` " +
                                std::to_string(f.length) + " znako`w"},
                     0, 0, 5);
      return false;
    }
  }
  auto area = create_one_record(suite_, table, fields);
  if (!area) return report(ctx_, table, area.status());
  xbase::WorkArea& t = **area;
  core::Status st;
  for (const xbase::FieldDef& f : fields) {
    // Stops at the first failed copy and keeps its status for the report.
    if (!st) break;
    st = t.set_char(f.name, e.get_char(f.name));
  }
  if (st) st = t.close();
  if (!st) return report(ctx_, table, st);
  // `skrot` is written only after a successful close. On any false return the caller's value is
  // untouched.
  skrot = std::string(core::alltrim(e.get_char("NAZWA_SKR")));
  return true;
}

}  // namespace xveldra
