// printouts_bench: the printed register of one month sent to the file
// device, for the layouts before 2003, 2003 to 2015, 2016 to 2020, 2021 and
// from 2022.
//
// Builds an office in a scratch directory with N register entries in one
// month of each layout's year (amounts in five rate columns), opens the
// register's tables as the browse does, answers the printout's questions
// on a virtual terminal (no remarks, the file device, the message that
// names the file) and prints the wall time of the run, the size of the
// file written, and the resident memory before the printout and at its
// peak during it (the peak is reset before each printout), which must not
// grow with the printout's size. Not a test: it never fails on time.
//
// Usage: printouts_bench [--entries N] [--narrow] [--dir DIR] [--keep]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "printouts/layout_2002.h"
#include "printouts/layout_2003.h"
#include "printouts/layout_2016.h"
#include "printouts/layout_2021.h"
#include "printouts/layout_2022.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace fs = std::filesystem;

namespace {

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unknown.
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

// The peak resident memory starts again from the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool ok(const core::Status& st, const char* what) {
  if (!st.is_ok()) std::fprintf(stderr, "%s: %s\n", what, st.to_string().c_str());
  return st.is_ok();
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 20000;
  bool narrow = false, keep = false;
  fs::path dir = fs::temp_directory_path() / ("printouts_bench_" + std::to_string(::getpid()));
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--narrow")) narrow = true;
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else {
      std::fprintf(stderr, "usage: printouts_bench [--entries N] [--narrow] [--dir DIR] [--keep]\n");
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
  s.suite.p_nazwa_z = "Sklep";
  s.suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
  s.suite.p_licz_wie = 60;
  s.suite.p_10_cali = narrow;
  s.suite.lib.tables_dir = data;
  s.suite.lib.rates_year = 2022;
  s.suite.lib.column_order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  xtarnvik::table_session(s.base()).set_tables_dir(data);
  if (!xtarnvik::_OPEN_SET(s.base(), "ZAZIDOV | RYCZAL_S", "SS")) return 1;
  xbase::WorkArea& z = *reg::zazidov_area(s);

  struct Run {
    const char* name;
    int year;
    std::function<bool(reg::Session&)> print;
  };
  const Run runs[] = {{"DRUK_ZAZIDOV", 2001, printouts::DRUK_ZAZIDOV},
                      {"DR_RYC2003", 2010, printouts::DR_RYC2003},
                      {"DR_RYC2016", 2018, printouts::DR_RYC2016},
                      {"DR_RYC2021", 2021, printouts::DR_RYC2021},
                      {"DR_RYC2022", 2024, printouts::DR_RYC2022}};
  for (const Run& run : runs) {
    for (int lp = 1; lp <= entries; ++lp) {
      if (!ok(z.append_blank(), "append")) return 1;
      if (!ok(z.set_char("PRZEDS", s.suite.p_przds), "set_char")) return 1;
      if (!ok(z.set_char("ZAKLAD", s.suite.p_zkld), "set_char")) return 1;
      if (!ok(z.set_decimal("LP", core::Decimal::from_int(lp)), "set_decimal")) return 1;
      const core::Date d = core::Date::from_ymd(run.year, 5, 1 + lp % 28);
      if (!ok(z.set_date("DATA_WPISU", d), "set_date")) return 1;
      if (!ok(z.set_date("DATA_PRZCH", d), "set_date")) return 1;
      if (!ok(z.set_char("NR_DOW_SPR", "FV " + std::to_string(lp)), "set_char")) return 1;
      for (int k = 0; k < 5; ++k) {
        const core::Decimal amount = core::Decimal::from_units(lp * 100 + k * 7, 2);
        if (!ok(z.set_decimal(reg::przych_field(k), amount), "set_decimal")) return 1;
      }
      if (lp % 1000 == 0 && !ok(z.commit(), "commit")) return 1;
    }
    if (!ok(z.commit(), "commit") || !ok(z.unlock_all(), "unlock")) return 1;

    reg::RegisterContext rc;
    rc._rok = run.year;
    rc.mc = 5;
    reg::RegisterScope scope(s, rc);
    xtarnvik::select_area(s.base(), "ZAZIDOV");
    xtarnvik::CMXSETSCOPE(s.base(), xtarnvik::kScopeTop, xbase::Value(reg::period_key(s, run.year, 5)));
    xtarnvik::CMXSETSCOPE(s.base(), xtarnvik::kScopeBottom, xbase::Value(reg::period_key(s, run.year, 5)));
    if (!ok(z.go_top(), "go_top")) return 1;
    vt->add_keys({'N', screen::key::kDown, screen::key::kEnter, screen::key::kEnter});
    reset_peak();
    const long rss_before = status_kb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const bool printed = run.print(s);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir / "RAPORTY"))
      if (e.path().filename().string().find(std::to_string(run.year)) != std::string::npos) bytes = e.file_size();
    const long peak = status_kb("VmHWM");
    std::printf("%-13s %d entries%s: %.3f s, %.1f MB written, resident %.1f MiB before, peak %.1f MiB%s\n",
                run.name, entries, narrow ? " (narrow)" : "", secs, double(bytes) / 1e6, rss_before / 1024.0,
                peak / 1024.0, printed ? "" : "  FAILED");
  }
  if (auto st = xtarnvik::table_session(s.base()).tables().close_all(); !st) {
    std::fprintf(stderr, "closing the tables: %s\n", st.to_string().c_str());
    return 1;
  }
  if (!keep) fs::remove_all(dir);
  return 0;
}
