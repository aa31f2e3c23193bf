// periods_bench: the rebuild of one year of period records.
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
// Usage: periods_bench [--entries N] [--dir DIR] [--keep]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "periods/rebuild.h"
#include "register/records.h"
#include "register/session.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/table_services.h"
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
  return expected;
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000;
  std::string dir = (fs::temp_directory_path() / ("periods_bench_" + std::to_string(::getpid()))).string();
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else {
      std::fprintf(stderr, "usage: periods_bench [--entries N] [--dir DIR] [--keep]\n");
      return 2;
    }
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  check("create tables", xveldra::create_office_tables(dir, core::CodePage::kCp852));
  const auto expected = fill(dir, entries);
  const long before_kib = peak_kib();

  reg::Session s(xtarnvik::TFONTEKRAN::New(std::make_unique<screen::VirtualTerminal>(),
                                           core::CodePage::kCp852));
  s.suite.p_przds = xveldra::przeds_code("FIRMA A");
  s.suite.p_zkld = "1";
  s.suite.lib.tables_dir = dir;
  xtarnvik::table_session(s.base()).set_tables_dir(dir);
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
  xtarnvik::_CLOSE_SET(s.base(), "ZAKLAD");

  std::printf("rebuild of 12 months, %d entries: %.3f s wall, %.3f s processor, %.0f entries/s\n",
              entries, wall, cpu, cpu > 0 ? entries / cpu : 0.0);
  std::printf("peak resident memory: %ld KiB after filling, %ld KiB after the rebuild\n", before_kib,
              peak_kib());
  std::printf("period records %s\n", wrong == 0 ? "equal to their entries" : "WRONG");
  if (!keep) fs::remove_all(dir);
  return wrong == 0 ? 0 : 1;
}
