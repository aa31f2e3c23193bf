// exports_bench: the rows exchange table of the Kervil export on a large
// register period.
//
// Builds a register (the office's tables in a scratch directory) holding N
// revenue entries in one month of 2019 and N / 10 entries of other kinds,
// then builds the rows table of that month as the export run does (the JPK
// table set open, the progress shown on a virtual terminal) and prints the
// time, rows per second (wall clock and the process's own processor time)
// and the peak resident memory. Run it with two sizes to see that memory
// does not grow with the entries.
//
// With --keep the register stays in DIR; --reuse then builds the rows table
// from it again without writing the register (so that the peak memory is
// the builder's alone).
//
// --no-rows reads and checks every entry but appends no row (as after a
// failed header), which tells the reading apart from the writing.
//
// With --synced every table commit is synced (the office's synced_commits):
// the rows table is one long commit through the redo log.
//
// With --terminal the progress is shown on the terminal the benchmark runs
// in, as in zazidov (run it in tmux). --every-look shows the screen at every
// look for Esc, as zazidov did before its looks were paced.
//
// Usage: exports_bench [--entries N] [--2022] [--dir DIR] [--keep] [--reuse] [--no-rows]
//                      [--terminal] [--every-look] [--synced]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_screen.h"
#include "exports/rows.h"
#include "register/startup.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"
#include "xveldra/tables.h"

namespace {

using core::Date;
using core::Decimal;

// Steps that only count the errors.
class CountingSteps : public xveldra::JpkSteps {
 public:
  int errors = 0;
  bool JPK_PAR(std::string_view, int&, std::string&) override { return true; }
  bool JPK_CZASY(std::string_view, xveldra::JpkPeriodValues&) override { return true; }
  bool PLIK_KONTR(std::string_view) override { return true; }
  void JPKERRINI(std::string_view, std::string_view, const Date&, const Date&) override {}
  void JPKERRZAP(const std::vector<std::string>&) override { ++errors; }
  void JPKERRCLR() override {}
  bool B_EPNAGL(std::string_view, int, const Date&, const Date&, std::string_view, int) override { return true; }
  bool B_EPPODM1(std::string_view, std::string&) override { return true; }
  bool JPK_RUNLINK(std::string_view, const std::vector<std::string>&) override { return true; }
};

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long peak_kb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void must(const core::Status& st, const char* what) {
  if (!st.is_ok()) {
    std::fprintf(stderr, "%s: %s\n", what, st.to_string().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000;
  bool v2022 = false;
  bool keep = false;
  bool reuse = false;
  bool no_rows = false;
  bool terminal = false;
  bool every_look = false;
  bool synced = false;
  std::string dir = (std::filesystem::temp_directory_path() / ("exports_bench_" + std::to_string(::getpid()))).string();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--2022")) v2022 = true;
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--reuse")) reuse = keep = true;
    else if (!std::strcmp(argv[i], "--no-rows")) no_rows = true;
    else if (!std::strcmp(argv[i], "--terminal")) terminal = true;
    else if (!std::strcmp(argv[i], "--every-look")) every_look = true;
    else if (!std::strcmp(argv[i], "--synced")) synced = true;
    else {
      std::fprintf(stderr, "usage: exports_bench [--entries N] [--2022] [--dir DIR] [--keep] [--reuse] [--no-rows]"
                           " [--terminal] [--every-look] [--synced]\n");
      return 2;
    }
  }
  const int year = v2022 ? 2022 : 2019;
  const std::string tables = dir + "/DANE";
  if (!reuse) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(tables);
    must(xveldra::create_office_tables(tables, core::CodePage::kCp852), "tables");
  }
  xtarnvik::set_config_dir(dir);

  BenchScreen bench_screen(terminal);
  auto session = reg::APPSYS(std::move(bench_screen.backend));
  reg::Session& s = *session;
  if (every_look) s.base().screen().set_refresh_interval({});
  s.suite.p_przds = xveldra::przeds_code("FIRMA");
  s.suite.p_zkld = "1";
  s.suite.lib.tables_dir = tables;
  xtarnvik::table_session(s.base()).set_tables_dir(tables);
  xbase::CommitOptions commits;
  commits.synced = synced;
  xtarnvik::table_session(s.base()).set_commits(commits);
  s.suite.lib.commits = commits;
  if (!xtarnvik::MAKEPATH(xveldra::JPK_KATALOG(s.suite))) return 1;

  if (!reuse) {  // The register: the month's entries, a tenth of them not revenue.
    xbase::OpenOptions o;
    o.exclusive = true;
    auto r = xbase::WorkArea::open(xveldra::table_path(tables, "RYCZ_STA"), o);
    must(r.status(), "RYCZ_STA");
    must((*r)->append_blank(), "rates");
    must((*r)->set_decimal("ROK", Decimal::from_int(year)), "rates");
    const char* rates[10] = {"10", "3", "5.5", "8.5", "17", "20", "0", "0", "0", "0"};
    const char* rates22[10] = {"2", "3", "5.5", "8.5", "10", "12", "12.5", "14", "15", "17"};
    for (int k = 0; k <= 9; ++k) {
      must((*r)->set_decimal("RYCZ_" + std::to_string(k), *Decimal::parse((v2022 ? rates22 : rates)[k])), "rates");
    }
    must((*r)->close(), "rates");
    auto z = xbase::WorkArea::open(xveldra::table_path(tables, "ZAZIDOV"), o);
    must(z.status(), "ZAZIDOV");
    const int others = entries / 10;
    for (int lp = 1; lp <= entries + others; ++lp) {
      auto& a = **z;
      must(a.append_blank(), "append");
      const Date d = Date::from_ymd(year, 3, 1 + lp % 28);
      must(a.set_char("PRZEDS", s.suite.p_przds), "set");
      must(a.set_char("ZAKLAD", "1"), "set");
      must(a.set_decimal("LP", Decimal::from_int(1 + (lp - 1) % 99999)), "set");  // LP is five digits wide
      must(a.set_date("DATA_WPISU", d), "set");
      must(a.set_date("DATA_PRZCH", d), "set");
      must(a.set_char("NR_DOW_SPR", "FV " + std::to_string(lp) + "/03"), "set");
      must(a.set_char("STATUS_POZ", lp % 11 == 0 ? "o" : " "), "set");
      must(a.set_char("UWAGI", lp % 7 == 0 ? "02.07.2016" : ""), "set");
      must(a.set_decimal("PRZYCH_" + std::to_string(1 + lp % 5), Decimal::from_units(lp % 100000, 2)), "set");
    }
    must((*z)->close(), "ZAZIDOV");
  }

  if (!xtarnvik::_OPEN_SET(s.base(), "RYCZ_STA | ZAZIDOV", "SS")) return 1;
  CountingSteps steps;
  bool ok_dok = !no_rows;
  exports::RowsOutcome outcome;
  const Date first = Date::from_ymd(year, 3, 1), last = Date::from_ymd(year, 3, 31);
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  const bool run = v2022 ? exports::B_EPWIER22(s, steps, first, last, ok_dok, &outcome)
                         : exports::B_EPWIERSZ(s, steps, first, last, ok_dok, &outcome);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  xtarnvik::_CLOSE_SET(s.base(), "RYCZ_STA");
  session.reset();  // the terminal given back before the figures

  std::printf("rows table %s: %d rows of %d revenue entries (%s, %d errors)\n",
              v2022 ? "2022" : "2016", outcome.rows, outcome.revenue_entries,
              run && (ok_dok || no_rows) ? "complete" : "NOT complete", steps.errors);
  std::printf("  wall %.3f s  (%.0f rows/s)\n", wall, outcome.rows / wall);
  std::printf("  cpu  %.3f s  (%.0f rows/s)\n", cpu, outcome.rows / cpu);
  std::printf("  peak resident memory %ld kB\n", peak_kb());
  if (!keep) std::filesystem::remove_all(dir);
  return run && (ok_dok || no_rows) ? 0 : 1;
}
