// kervil_bench: kervil end to end on a large rows table.
//
// Builds the three exchange tables in a scratch directory (the rows table
// with N entries in the 2016 layout, stored with entry numbers out of order
// and some numbers repeated), then runs the real kervil executable on them
// and prints rows per second and the program's peak resident memory. Run
// it with two sizes to see that memory does not grow with the rows.
//
// With --in-order the entries are stored by number, as the register fills
// the table (kervil then reads it in its stored order). Otherwise kervil
// sorts the rows in batches. With --wide-k1 the entry number field is 10
// characters wide and the numbers lie far apart (up to about 10^9), so
// that kervil counts them over several levels of ranges. With --2022 the
// rows table has the 15-field layout from 2022 (each entry with a remark)
// and the header asks for the 2022 variant.
//
// The memory bound kervil holds at any row count: one sorted batch (at
// most 64 MiB of records without their trailing blanks and 16 MiB of sort
// entries), at most four levels of range counts of 3 MiB each, two read
// blocks of 1 MiB and the XML writer's buffer; with the program itself,
// under kMemoryBoundKiB.
//
// Rows per second are shown against the wall clock and against kervil's
// own processor time (user + system), the figure for one core that other
// work on the machine disturbs least.
//
// Usage: kervil_bench [--rows N] [--in-order] [--wide-k1] [--2022] [--dir DIR] [--keep]
//                     [--kervil PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "exchange/jpk_exchange.h"
#include "xbase/area/work_area.h"

namespace {

using core::Date;
using core::Decimal;
using xbase::FieldDef;

constexpr long kMemoryBoundKiB = 112 * 1024;

[[noreturn]] void fail(const std::string& what, const core::Status& s) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), s.to_string().c_str());
  std::exit(2);
}

void check(const char* what, const core::Status& s) {
  if (!s.is_ok()) fail(what, s);
}

std::unique_ptr<xbase::WorkArea> open_exclusive(const std::string& path) {
  xbase::OpenOptions o;
  o.exclusive = true;
  auto a = xbase::WorkArea::open(path, o);
  if (!a.is_ok()) fail("open " + path, a.status());
  return std::move(a.value());
}

void make_tables(const std::string& dir, long rows, bool in_order, bool wide_k1, bool v2022) {
  const xbase::CreateOptions cp852{core::CodePage::kCp852, true};
  check("EPNAGL", xbase::create_table(dir + "EPNAGL.DBF", exchange::jpk_header_fields(), cp852));
  {
    auto t = open_exclusive(dir + "EPNAGL.DBF");
    check("append", t->append_blank());
    check("set", t->set_decimal("WARFORM", Decimal::from_int(v2022 ? 3 : 1)));
    check("set", t->set_date("DOD", Date::from_ymd(2020, 1, 1)));
    check("set", t->set_date("DDO", Date::from_ymd(2020, 12, 31)));
    check("set", t->set_char("KODWAL", "PLN"));
    check("set", t->set_char("KODURZEDU", "1471"));
    check("close", t->close());
  }
  check("EPPODM1", xbase::create_table(dir + "EPPODM1.DBF", exchange::jpk_subject_fields(), cp852));
  {
    auto t = open_exclusive(dir + "EPPODM1.DBF");
    check("append", t->append_blank());
    for (const char* name : {"WOJEWODZ", "POWIAT", "GMINA", "ULICA", "MIEJSCOW", "POCZTA"}) {
      check("set", t->set_char(name, "Warszawa"));
    }
    check("set", t->set_char("NIP", "5260001246"));
    check("set", t->set_char("NAZWA", "Firma"));
    check("set", t->set_char("KODKRAJU", "PL"));
    check("set", t->set_char("NRDOMU", "1"));
    check("set", t->set_char("KOD", "00916"));
    check("close", t->close());
  }
  std::vector<FieldDef> fields =
      exchange::jpk_rows_fields(v2022 ? exchange::JpkRows::k2022 : exchange::JpkRows::k2016);
  if (wide_k1) fields[0].length = 10;
  check("EPWIERSZ", xbase::create_table(dir + "EPWIERSZ.dbf", fields, cp852));
  auto t = open_exclusive(dir + "EPWIERSZ.dbf");
  for (long i = 0; i < rows; ++i) {
    // Entry numbers run 1..99999 and repeat, in a scattered order.
    long lp = in_order ? 1 + i * 99999 / rows : 1 + (i * 7919) % 99999;
    if (wide_k1) lp *= 10007;
    check("append", t->append_blank());
    check("set", t->set_decimal("K1", Decimal::from_int(lp)));
    check("set", t->set_date("K2", Date::from_ymd(2020, 1 + int(i % 12), 28)));
    check("set", t->set_date("K3", Date::from_ymd(2020, 1 + int(i % 12), 27)));
    check("set", t->set_char("K4", "FV " + std::to_string(i) + "/2020"));
    const Decimal a = Decimal::from_units(i % 100000, 2);
    check("set", t->set_decimal("K7", a));
    check("set", t->set_decimal(v2022 ? "K14" : "K10", a));
    if (v2022) check("set", t->set_char("K15", "sprzedaz " + std::to_string(i % 1000)));
  }
  check("close", t->close());
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  std::string dir;
  bool keep = false;
  bool in_order = false;
  bool wide_k1 = false;
  bool v2022 = false;
  std::string kervil = std::string(ZZ_BIN_DIR) + "/kervil";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) rows = std::atol(argv[++i]);
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--kervil" && i + 1 < argc) kervil = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--in-order") in_order = true;
    else if (a == "--wide-k1") wide_k1 = true;
    else if (a == "--2022") v2022 = true;
    else {
      std::fprintf(stderr, "usage: kervil_bench [--rows N] [--in-order] [--wide-k1] [--2022] [--dir DIR] [--keep] [--kervil PATH]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kervil-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    dir = pattern;
  }
  if (dir.back() != '/') dir += '/';
  std::filesystem::create_directories(dir + "jpk");
  std::filesystem::create_directories(dir + "bin");
  std::filesystem::copy_file(kervil, dir + "bin/kervil",
                             std::filesystem::copy_options::overwrite_existing);

  // The tables are built in a child process, so that this process stays
  // small: a child forked from it for kervil counts its memory from the
  // fork on, and the peak shown must be kervil's own.
  auto t0 = std::chrono::steady_clock::now();
  const pid_t builder = ::fork();
  if (builder == 0) {
    make_tables(dir + "jpk/", rows, in_order, wide_k1, v2022);
    std::fflush(stdout);
    _exit(0);
  }
  int built = 0;
  ::waitpid(builder, &built, 0);
  if (!WIFEXITED(built) || WEXITSTATUS(built) != 0) return 2;
  auto t1 = std::chrono::steady_clock::now();
  std::printf("tables: %ld rows (%s%s%s) built in %.2f s\n", rows,
              in_order ? "stored by entry number" : "stored out of order",
              wide_k1 ? ", entry numbers 10 wide" : "", v2022 ? ", 2022 layout" : "",
              std::chrono::duration<double>(t1 - t0).count());

  const std::string exe = dir + "bin/kervil";
  const std::string jpk = dir + "jpk/";
  const std::string out = dir + "out";
  t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::execl(exe.c_str(), exe.c_str(), jpk.c_str(), "2", "BENCH", out.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  t1 = std::chrono::steady_clock::now();
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
  const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  std::printf("kervil: exit %d, %.2f s, %.0f rows/s, peak memory %ld KiB%s\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, secs, rows / secs, usage.ru_maxrss,
              ok ? "" : "  (run failed: see bin/logs/Kervil.log)");
  std::printf("kervil processor time: %.2f s (user %.2f, system %.2f), %.0f rows/s\n", cpu,
              seconds(usage.ru_utime), seconds(usage.ru_stime), cpu > 0 ? rows / cpu : 0.0);
  std::printf("target: 250000 rows/s on one core -> %s\n",
              cpu > 0 && rows / cpu >= 250000 ? "met" : "NOT met");
  std::printf("memory bound: %ld KiB at any row count -> %s\n", kMemoryBoundKiB,
              usage.ru_maxrss <= kMemoryBoundKiB ? "held" : "NOT held");
  if (!keep && ok) std::filesystem::remove_all(dir);
  else std::printf("files kept in %s\n", dir.c_str());
  return ok ? 0 : 1;
}
