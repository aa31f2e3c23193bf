// renumber_bench: the renumbering of one month of N register entries
// (entered in the reverse of their date order, so that every entry takes a
// new number), run as the register runs it: the month's range selected,
// the start number offered and accepted on a virtual terminal, the stop
// request looked for at every entry. Prints the wall time of the run. Not a
// test: it never fails on time.
//
// Usage: renumber_bench [--entries N] [--dir DIR] [--keep]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "register/periods.h"
#include "register/records.h"
#include "register/renumber.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace fs = std::filesystem;

namespace {

bool ok(const core::Status& st, const char* what) {
  if (!st.is_ok()) std::fprintf(stderr, "%s: %s\n", what, st.to_string().c_str());
  return st.is_ok();
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 5000;
  bool keep = false;
  fs::path dir = fs::temp_directory_path() / ("renumber_bench_" + std::to_string(::getpid()));
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else {
      std::fprintf(stderr, "usage: renumber_bench [--entries N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  fs::remove_all(dir);
  fs::create_directories(dir / "DANE");
  const std::string data = (dir / "DANE").string();
  if (!ok(xveldra::create_office_tables(data, core::CodePage::kCp852), "tables")) return 1;
  xtarnvik::set_config_dir(dir.string() + "/");

  auto* vt = new screen::VirtualTerminal();
  reg::Session s(xtarnvik::TFONTEKRAN::New(std::unique_ptr<screen::Backend>(vt), core::CodePage::kCp852));
  s.suite.p_przds = xveldra::przeds_code("FIRMA A");
  s.suite.p_zkld = "1";
  s.suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
  s.suite.lib.tables_dir = data;
  xtarnvik::table_session(s.base()).set_tables_dir(data);
  if (!xtarnvik::_OPEN_SET(s.base(), "ZAZIDOV | RYCZAL_S", "SS")) return 1;
  xbase::WorkArea& z = *reg::zazidov_area(s);
  constexpr int kYear = 2024, kMonth = 5;
  for (int lp = 1; lp <= entries; ++lp) {
    if (!ok(z.append_blank(), "append")) return 1;
    (void)z.set_char("PRZEDS", s.suite.p_przds);
    (void)z.set_char("ZAKLAD", s.suite.p_zkld);
    (void)z.set_decimal("LP", core::Decimal::from_int(lp));
    const core::Date d = core::Date::from_ymd(kYear, kMonth, 28 - (lp - 1) * 28 / entries);
    (void)z.set_date("DATA_WPISU", d);
    (void)z.set_date("DATA_PRZCH", d);
    (void)z.set_char("NR_DOW_SPR", "FV " + std::to_string(entries - lp + 1));
    (void)z.set_char("STATUS_POZ", " ");
    (void)z.set_decimal(reg::przych_field(0), core::Decimal::from_units(lp * 100, 2));
    if (lp % 1000 == 0 && !ok(z.commit(), "commit")) return 1;
  }
  if (!ok(z.commit(), "commit") || !ok(z.unlock_all(), "unlock")) return 1;

  xtarnvik::select_area(s.base(), "ZAZIDOV");
  xtarnvik::CMXSETSCOPE(s.base(), xtarnvik::kScopeTop, xbase::Value(reg::period_key(s, kYear, kMonth)));
  xtarnvik::CMXSETSCOPE(s.base(), xtarnvik::kScopeBottom, xbase::Value(reg::period_key(s, kYear, kMonth)));
  (void)z.go_top();
  vt->add_key(screen::key::kEnter);  // the offered start number
  const auto t0 = std::chrono::steady_clock::now();
  const reg::RenumberOutcome outcome = reg::PRZENUMERUJ(s, 1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The numbers now follow the dates: the first entry of the month is 1.
  (void)z.go_top();
  const int64_t first = z.eof() ? 0 : z.get_decimal("LP").to_int64();
  const bool done = outcome == reg::RenumberOutcome::kComplete;
  std::printf("renumbering %d entries: %.3f s%s (first entry now number %lld, record %u)\n", entries,
              secs, done ? "" : "  NOT COMPLETE", static_cast<long long>(first), z.recno());
  if (!ok(xtarnvik::table_session(s.base()).tables().close_all(), "close")) return 1;
  if (!keep) fs::remove_all(dir);
  return done ? 0 : 1;
}
