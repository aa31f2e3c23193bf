// periods_bench: the rebuild of one year of period records, and the other
// long reads of one month's entries.
//
// Builds an office in a scratch directory whose register holds N entries of
// one enterprise and plant spread over the twelve months of a year (revenue
// entries, deductions from revenue and from tax, tax entries), then
// rebuilds the twelve period records as the menu's rebuild does, each under
// its record's lock with every entry locked while it is read. Prints the
// time (wall and processor) and the peak resident memory, and checks that
// each record holds the sums of its entries. Run it with two sizes to see
// that memory does not grow with the entries.
//
// Then, on one month (N / 12 entries), each the median of five runs: the
// monthly summary's lines, the closing's recomputation of the period
// record, and the column report's lines of the default columns.
//
// Then the annual correction of deductions of the year (its entry and its
// booking, as the menu runs it).
//
// With --synced every table commit is synced (the office's synced_commits),
// so that the commits' cost through the redo log shows.
//
// Usage: periods_bench [--entries N] [--dir DIR] [--keep] [--synced]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "deductions/annual_correction.h"
#include "exports/column_report.h"
#include "periods/period_sums.h"
#include "periods/rebuild.h"
#include "periods/summary.h"
#include "register/records.h"
#include "register/session.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/report_generator.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/tables.h"

namespace {

namespace fs = std::filesystem;
using core::Decimal;

void check(const char* what, const core::Status& s) {
  if (!s.is_ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.to_string().c_str());
    std::exit(2);
  }
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

constexpr int kYear = 2023;
constexpr int kMonth = 6;  // the month of the one-month reads

// The median wall time of five runs of `run`, which answers false when it
// did not do its work.
template <class Run>
double median_of_5(const char* what, Run run) {
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!run()) {
      std::fprintf(stderr, "%s failed\n", what);
      std::exit(1);
    }
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[2];
}
const char* const kKinds[] = {" ", " ", " ", " ", "o", "z", "p", "s"};

// Fills the register: entry i falls in month i % 12 + 1; returns the
// expected totals per month.
std::array<reg::PeriodTotals, 12> fill(const std::string& dir, int entries) {
  xbase::OpenOptions o;
  o.exclusive = true;
  auto z = xbase::WorkArea::open(xveldra::table_path(dir, "ZAZIDOV"), o);
  if (!z) check("open ZAZIDOV", z.status());
  xbase::WorkArea& a = **z;
  std::array<reg::PeriodTotals, 12> expected{};
  const std::string przeds = xveldra::przeds_code("FIRMA A");
  for (int i = 0; i < entries; ++i) {
    const int month = i % 12 + 1;
    const char* kind = kKinds[i % 8];
    check("append", a.append_blank());
    check("set", a.set_char("PRZEDS", przeds));
    check("set", a.set_char("ZAKLAD", "1"));
    check("set", a.set_decimal("LP", Decimal::from_int(i / 12 % 99999 + 1)));
    const core::Date d = core::Date::from_ymd(kYear, month, i % 28 + 1);
    check("set", a.set_date("DATA_WPISU", d));
    check("set", a.set_date("DATA_PRZCH", d));
    check("set", a.set_char("STATUS_POZ", kind));
    reg::EntryAmounts amounts{};
    amounts[size_t(i % 10)] = Decimal::from_units(100 + i % 9999, 2);
    amounts[1] += Decimal::from_units(i % 77, 2);
    for (int k = 0; k < reg::kColumns; ++k)
      check("set", a.set_decimal(reg::przych_field(k), amounts[size_t(k)]));
    check("commit", a.commit());
    expected[size_t(month - 1)] += reg::delta_add(reg::entry_kind(kind), amounts);
  }
  check("close", a.close());

  auto p = xbase::WorkArea::open(xveldra::table_path(dir, "ZAKLAD"), o);
  if (!p) check("open ZAKLAD", p.status());
  check("append", (*p)->append_blank());
  check("set", (*p)->set_char("PRZEDS", przeds));
  check("set", (*p)->set_char("ZAKLAD", "1"));
  check("close", (*p)->close());

  auto rates = xbase::WorkArea::open(xveldra::table_path(dir, "RYCZ_STA"), o);
  if (!rates) check("open RYCZ_STA", rates.status());
  check("append", (*rates)->append_blank());
  check("set", (*rates)->set_decimal("ROK", Decimal::from_int(kYear)));
  for (int k = 0; k < 10; ++k) check("set", (*rates)->set_decimal("RYCZ_" + std::to_string(k), Decimal::from_int(k + 1)));
  check("close", (*rates)->close());
  return expected;
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000;
  std::string dir = (fs::temp_directory_path() / ("periods_bench_" + std::to_string(::getpid()))).string();
  bool keep = false, synced = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--synced")) synced = true;
    else {
      std::fprintf(stderr, "usage: periods_bench [--entries N] [--dir DIR] [--keep] [--synced]\n");
      return 2;
    }
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  check("create tables", xveldra::create_office_tables(dir, core::CodePage::kCp852));
  const auto expected = fill(dir, entries);
  // The tables on disk before the clock starts: the first sync of a synced
  // commit is not to write back what the filling left.
  if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  const long before_kib = peak_kib();

  auto terminal = std::make_unique<screen::VirtualTerminal>();
  screen::VirtualTerminal& vt = *terminal;
  reg::Session s(xtarnvik::TFONTEKRAN::New(std::move(terminal), core::CodePage::kCp852));
  s.suite.p_przds = xveldra::przeds_code("FIRMA A");
  s.suite.p_zkld = "1";
  s.suite.lib.tables_dir = dir;
  xtarnvik::table_session(s.base()).set_tables_dir(dir);
  xbase::CommitOptions commits;
  commits.synced = synced;
  xtarnvik::table_session(s.base()).set_commits(commits);
  s.suite.lib.commits = commits;
  if (!xtarnvik::_OPEN_SET(s.base(), "ZAKLAD | ZAZIDOV | RYCZAL_S", "SSS")) return 2;

  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  periods::RebuildRun run;
  run.total = entries;
  for (int m = 1; m <= 12; ++m) {
    if (!periods::_KOREKTA(s, m, kYear, "1", run)) {
      std::fprintf(stderr, "month %d not rebuilt\n", m);
      return 1;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpu_seconds() - cpu0;

  int wrong = 0;
  xbase::WorkArea* r = reg::ryczal_s_area(s);
  for (int m = 1; m <= 12; ++m) {
    auto found = r->seek(xbase::Value(reg::period_key(s, kYear, m)));
    if (!found || !*found || !(reg::period_totals(*r) == expected[size_t(m - 1)])) ++wrong;
  }
  std::printf("rebuild of 12 months, %d entries: %.3f s wall, %.3f s processor, %.0f entries/s\n",
              entries, wall, cpu, cpu > 0 ? entries / cpu : 0.0);
  std::printf("peak resident memory: %ld KiB after filling, %ld KiB after the rebuild\n", before_kib,
              peak_kib());
  std::printf("period records %s\n", wrong == 0 ? "equal to their entries" : "WRONG");

  // The reads of one month, with the progress window open as the routines
  // have it.
  xtarnvik::BaseContext& ctx = s.base();
  s.suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
  xveldra::YearRates rates{};
  for (int k = 0; k < 10; ++k) rates[size_t(k)] = Decimal::from_int(k + 1);
  s.suite.lib.rates[kYear] = rates;
  s.suite.lib.rates_loaded = true;
  if (!xveldra::CZYTAJ_RYCZ(s.suite, kYear)) return 2;
  if (!xtarnvik::_OPEN_SET(ctx, "PODATNIK | WLASNOSC", "SS")) return 2;
  const int month_entries = entries / 12 + (entries % 12 >= kMonth ? 1 : 0);
  xbase::WorkArea& z = *reg::zazidov_area(s);
  const double summary = median_of_5("summary", [&] {
    xtarnvik::select_area(ctx, reg::kZazidov);
    return periods::summary_lines(s, kMonth, kYear).has_value();
  });
  const double closing = median_of_5("closing's sums", [&] {
    const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
    int64_t done = 0;
    periods::Write what;
    what.odl_podat = false;
    what.status = 2;
    const periods::Outcome o = periods::recompute_period(
        ctx, z, *r, periods::Months{s.suite.p_przds, s.suite.p_zkld, kYear, kMonth, kMonth}, what, [&] {
          xtarnvik::GOPROGRES(ctx, ++done, month_entries);
          return true;
        });
    xtarnvik::ZWIN(ctx, progress);
    return o == periods::Outcome::kWritten && done == month_entries;
  });
  const xtarnvik::ReportRequest request = exports::column_report_request(s, z, 1, kYear, kMonth, 0, 0);
  const std::vector<int> columns =
      xtarnvik::chosen_columns(request.default_choice, exports::kCatalogueColumns);
  const double report = median_of_5("column report", [&] {
    const auto text = xtarnvik::report_text(request, columns, z, core::CodePage::kCp852);
    // The entries, the rule and the totals.
    return text.is_ok() && text->body.size() == size_t(month_entries) + 2;
  });
  xtarnvik::_CLOSE_SET(ctx, "PODATNIK");
  xtarnvik::_CLOSE_SET(ctx, "ZAKLAD");
  std::printf("one month of %d entries (median of 5): summary %.1f ms, closing's sums %.1f ms,"
              " column report %.1f ms\n",
              month_entries, summary * 1e3, closing * 1e3, report * 1e3);

  // The annual correction: one entry more in the register, on the date
  // offered (the register's set closed and opened again around it, as the
  // menu does).
  auto count_entries = [&]() -> uint64_t {
    if (!xtarnvik::_OPEN_SET(ctx, "ZAZIDOV | RYCZAL_S", "SS")) std::exit(2);
    const core::Result<uint64_t> n = reg::zazidov_area(s)->key_count();
    check("count", n.status());
    xtarnvik::_CLOSE_SET(ctx, "ZAZIDOV");
    return n.value();
  };
  const uint64_t before = count_entries();
  s.suite.pik_data = core::Date::from_ymd(kYear, 12, 15);
  s.suite.p_query = 1;
  vt.add_key(screen::key::kEnter);
  const auto c0 = std::chrono::steady_clock::now();
  deductions::ODL_KOR(s);
  const double correction = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
  const bool corrected = vt.keys_left() == 0 && count_entries() == before + 1;
  std::printf("annual correction of a year of %d entries: %.1f ms%s\n", entries, correction * 1e3,
              corrected ? "" : "  NOT WRITTEN");
  if (!keep) fs::remove_all(dir);
  return wrong == 0 && corrected ? 0 : 1;
}
