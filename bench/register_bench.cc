// register_bench: the register's screens on a virtual terminal.
//
//   renumbering  one month of N entries (entered in the reverse of their
//                date order, so that every entry takes a new number), run
//                as the register runs it: the month's range selected, the
//                start number offered and accepted, the stop request looked
//                for at every entry;
//   browse       with --others M more entries in other months and other
//                enterprises' registers (a large shared table), the browse
//                of the month opened and paged down: the time of the open
//                and of one page down. With --folders F the data
//                directory also holds F enterprise folders (an office of F
//                enterprises), which a table's open must not pay for.
//
//   removal      with --removal, after the renumbering: the removal of old
//                periods up to that month (its N entries marked deleted,
//                one commit), as the menu runs it.
//
// With --synced every table commit is synced (the office's synced_commits),
// so that a large commit's cost through the redo log shows.
//
// With --terminal the renumbering runs on the terminal the benchmark runs
// in, as in zazidov (run it in tmux; no browse then). --every-look shows
// the screen at every look for Esc, as zazidov did before its looks were
// paced: what the pacing saves.
//
// Prints wall times. Not a test: it never fails on time.
//
// A million-entry table takes minutes to build: --prepare DIR builds the
// tables into DIR and stops; --from DIR copies them from there instead of
// building (give the same --entries and --others as to --prepare).
//
// Usage: register_bench [--entries N] [--others M] [--folders F] [--pages P] [--dir DIR]
//                       [--keep] [--prepare DIR | --from DIR] [--terminal] [--every-look]
//                       [--synced] [--removal]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_screen.h"
#include "core/date.h"
#include "core/decimal.h"
#include "periods/removal.h"
#include "register/browse.h"
#include "register/periods.h"
#include "register/records.h"
#include "register/renumber.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace fs = std::filesystem;

namespace {

bool ok(const core::Status& st, const char* what) {
  if (!st.is_ok()) std::fprintf(stderr, "%s: %s\n", what, st.to_string().c_str());
  return st.is_ok();
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 5000, others = 0, folders = 0, pages = 50;
  bool keep = false, terminal = false, every_look = false, synced = false, removal = false;
  fs::path prepare, from;
  fs::path dir = fs::temp_directory_path() / ("register_bench_" + std::to_string(::getpid()));
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--others") && i + 1 < argc) others = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--folders") && i + 1 < argc) folders = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) pages = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--prepare") && i + 1 < argc) prepare = argv[++i];
    else if (!std::strcmp(argv[i], "--from") && i + 1 < argc) from = argv[++i];
    else if (!std::strcmp(argv[i], "--terminal")) terminal = true;
    else if (!std::strcmp(argv[i], "--every-look")) every_look = true;
    else if (!std::strcmp(argv[i], "--synced")) synced = true;
    else if (!std::strcmp(argv[i], "--removal")) removal = true;
    else {
      std::fprintf(stderr,
                   "usage: register_bench [--entries N] [--others M] [--folders F] [--pages P] [--dir DIR]\n"
                   "                      [--keep] [--prepare DIR | --from DIR] [--terminal]"
                   " [--every-look] [--synced] [--removal]\n");
      return 2;
    }
  }
  if (!prepare.empty()) dir = prepare;
  fs::remove_all(dir);
  fs::create_directories(dir / "DANE");
  const std::string data = (dir / "DANE").string();
  // The tables on disk before the clock starts: the kernel writing a
  // quarter of a gigabyte back meanwhile is not the renumbering's time.
  auto sync_tables = [&data] {
    for (const auto& e : fs::directory_iterator(data)) {
      const int fd = ::open(e.path().c_str(), O_RDONLY);
      if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
      }
    }
  };
  if (!from.empty()) {
    std::error_code ec;
    fs::copy(from / "DANE", data, fs::copy_options::recursive, ec);
    if (ec) {
      std::fprintf(stderr, "copy from %s: %s\n", from.c_str(), ec.message().c_str());
      return 1;
    }
    sync_tables();
  } else if (!ok(xveldra::create_office_tables(data, core::CodePage::kCp852), "tables")) {
    return 1;
  }
  // Every enterprise of an office has a folder beside the tables.
  for (int i = 1; i <= folders; ++i) {
    std::error_code ec;
    fs::create_directories(dir / "DANE" / ("E" + std::to_string(i)) / "PARAM", ec);
    if (ec) {
      std::fprintf(stderr, "folder %d: %s\n", i, ec.message().c_str());
      return 1;
    }
  }
  xtarnvik::set_config_dir(dir.string() + "/");

  BenchScreen bench_screen(terminal && prepare.empty());
  screen::VirtualTerminal* vt = bench_screen.vt;
  auto session = std::make_unique<reg::Session>(
      xtarnvik::TFONTEKRAN::New(std::move(bench_screen.backend), core::CodePage::kCp852));
  reg::Session& s = *session;
  if (every_look) s.base().screen().set_refresh_interval({});
  s.suite.p_przds = xveldra::przeds_code("FIRMA A");
  s.suite.p_zkld = "1";
  s.suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
  s.suite.lib.tables_dir = data;
  s.suite.p_query = 1;
  for (int year = 2016; year <= 2025; ++year) {
    xveldra::YearRates r{};
    for (int k = 0; k < 10; ++k) r[size_t(k)] = core::Decimal::from_int(k + 1);
    s.suite.lib.rates[year] = r;
  }
  s.suite.lib.rates_loaded = true;
  s.suite.lib.column_order = {8, 5, 3, 1, 0};
  s.suite.lib.column_order_valid = true;
  xtarnvik::table_session(s.base()).set_tables_dir(data);
  xbase::CommitOptions commits;
  commits.synced = synced;
  xtarnvik::table_session(s.base()).set_commits(commits);
  s.suite.lib.commits = commits;
  if (!xtarnvik::_OPEN_SET(s.base(), "ZAZIDOV | RYCZAL_S", "SS")) return 1;
  xbase::WorkArea& z = *reg::zazidov_area(s);
  constexpr int kYear = 2024, kMonth = 5;
  for (int lp = 1; from.empty() && lp <= entries; ++lp) {
    if (!ok(z.append_blank(), "append")) return 1;
    if (!ok(z.set_char("PRZEDS", s.suite.p_przds), "set_char")) return 1;
    if (!ok(z.set_char("ZAKLAD", s.suite.p_zkld), "set_char")) return 1;
    if (!ok(z.set_decimal("LP", core::Decimal::from_int(lp)), "set_decimal")) return 1;
    const core::Date d = core::Date::from_ymd(kYear, kMonth, 28 - (lp - 1) * 28 / entries);
    if (!ok(z.set_date("DATA_WPISU", d), "set_date")) return 1;
    if (!ok(z.set_date("DATA_PRZCH", d), "set_date")) return 1;
    if (!ok(z.set_char("NR_DOW_SPR", "FV " + std::to_string(entries - lp + 1)), "set_char")) return 1;
    if (!ok(z.set_char("STATUS_POZ", " "), "set_char")) return 1;
    const core::Decimal amount = core::Decimal::from_units(lp * 100, 2);
    if (!ok(z.set_decimal(reg::przych_field(0), amount), "set_decimal")) return 1;
    if (lp % 1000 == 0 && !ok(z.commit(), "commit")) return 1;
  }
  if (!ok(z.commit(), "commit") || !ok(z.unlock_all(), "unlock")) return 1;
  // Other months of this enterprise and other enterprises: what makes the
  // table large.
  for (int i = 0; from.empty() && i < others; ++i) {
    if (!ok(z.append_blank(), "append")) return 1;
    const std::string firm = xveldra::przeds_code("FIRMA " + std::to_string(i % 200));
    if (!ok(z.set_char("PRZEDS", firm), "set_char")) return 1;
    if (!ok(z.set_char("ZAKLAD", s.suite.p_zkld), "set_char")) return 1;
    if (!ok(z.set_decimal("LP", core::Decimal::from_int(1 + i / 200 % 99999)), "set_decimal")) return 1;
    const core::Date d = core::Date::from_ymd(2016 + i % 10, 1 + i / 10 % 12, 1 + i % 28);
    if (!ok(z.set_date("DATA_WPISU", d), "set_date")) return 1;
    if (!ok(z.set_date("DATA_PRZCH", d), "set_date")) return 1;
    if (!ok(z.set_char("NR_DOW_SPR", "FV " + std::to_string(i)), "set_char")) return 1;
    const core::Decimal amount = core::Decimal::from_units(i % 100000, 2);
    if (!ok(z.set_decimal(reg::przych_field(0), amount), "set_decimal")) return 1;
    if (i % 1000 == 999 && !ok(z.commit(), "commit")) return 1;
  }
  if (!ok(z.commit(), "commit") || !ok(z.unlock_all(), "unlock")) return 1;
  if (from.empty()) sync_tables();
  if (!prepare.empty()) {
    const bool closed = ok(xtarnvik::table_session(s.base()).tables().close_all(), "close");
    std::printf("tables of %d + %d entries prepared in %s\n", entries, others, prepare.c_str());
    return closed ? 0 : 1;
  }

  xtarnvik::select_area(s.base(), "ZAZIDOV");
  xtarnvik::CMXSETSCOPE(s.base(), xtarnvik::kScopeTop, xbase::Value(reg::period_key(s, kYear, kMonth)));
  xtarnvik::CMXSETSCOPE(s.base(), xtarnvik::kScopeBottom, xbase::Value(reg::period_key(s, kYear, kMonth)));
  if (!ok(z.go_top(), "go_top")) return 1;
  // The renumbering works on the period record RYCZAL_S stands on.
  if (!xveldra::UST_MCPODS(s.suite, *reg::ryczal_s_area(s), kYear, kMonth)) {
    std::fprintf(stderr, "no period record for %d/%d\n", kMonth, kYear);
    return 1;
  }
  bench_screen.press(s.base().screen(), screen::key::kEnter);  // the offered start number
  const auto t0 = std::chrono::steady_clock::now();
  const reg::RenumberOutcome outcome = reg::PRZENUMERUJ(s, 1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The numbers now follow the dates: the first entry of the month is 1.
  if (!ok(z.go_top(), "go_top")) return 1;
  const int64_t first = z.eof() ? 0 : z.get_decimal("LP").to_int64();
  const bool done = outcome == reg::RenumberOutcome::kComplete;
  if (vt == nullptr) {
    // The terminal is given back before the figures are printed.
    const bool closed = ok(xtarnvik::table_session(s.base()).tables().close_all(), "close");
    session.reset();
    std::printf("renumbering %d entries on the terminal: %.3f s%s (first entry now number %lld)\n", entries,
                secs, done ? "" : "  NOT COMPLETE", static_cast<long long>(first));
    if (!keep) fs::remove_all(dir);
    return done && closed ? 0 : 1;
  }
  std::printf("renumbering %d entries: %.3f s%s (first entry now number %lld, record %u)\n", entries,
              secs, done ? "" : "  NOT COMPLETE", static_cast<long long>(first), z.recno());
  if (removal) {
    // Everything before the month after: the month's entries go.
    xtarnvik::CMXCLRSCOPE(s.base(), xtarnvik::kScopeTop);
    xtarnvik::CMXCLRSCOPE(s.base(), xtarnvik::kScopeBottom);
    xtarnvik::set_working_period(s.base(), xtarnvik::Okres::of(kMonth + 1, kYear));
    vt->add_keys({screen::key::kEnter, 'T'});  // the month chooser, yes
    const auto r0 = std::chrono::steady_clock::now();
    periods::RYCZ_RED(s);
    const double removed = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    if (!xtarnvik::_OPEN_SET(s.base(), "ZAZIDOV | RYCZAL_S", "SS")) return 1;
    xbase::WorkArea& left = *reg::zazidov_area(s);
    if (!ok(left.set_scope_top(xbase::Value(reg::period_key(s, kYear, kMonth))).status(), "scope") ||
        !ok(left.set_scope_bottom(xbase::Value(reg::period_key(s, kYear, kMonth))).status(), "scope")) {
      return 1;
    }
    const core::Result<uint64_t> still = left.key_count();
    left.clear_scopes();
    if (!ok(still.status(), "count")) return 1;
    std::printf("removal of the month's %d entries: %.3f s%s\n", entries, removed,
                vt->keys_left() == 0 && still.value() == 0 ? "" : "  NOT COMPLETE");
  }
  if (others > 0 || folders > 0) {
    // The browse of the month: opened and left, then opened, paged down and
    // left; the difference over the pages is one page down. The open is the
    // median of five.
    auto browse = [&](int page_downs) {
      xtarnvik::set_working_period(s.base(), xtarnvik::Okres::of(kMonth, kYear));
      vt->add_key(screen::key::kEnter);  // the month chooser
      for (int p = 0; p < page_downs; ++p) vt->add_key(screen::key::kPgDn);
      vt->add_key(screen::key::kEsc);
      const auto b0 = std::chrono::steady_clock::now();
      reg::RYCZ_EWI(s);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count();
    };
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i) opens.push_back(browse(0));
    std::sort(opens.begin(), opens.end());
    const double open = opens[2];
    if (vt->first_showing("01.05.2024") == nullptr) {
      std::fprintf(stderr, "the browse did not show the month's first entry:\n");
      for (const auto& b : vt->at_wait())
        for (int r = 0; r < screen::kRows; ++r) std::fprintf(stderr, "%s\n", b.row_text(r).c_str());
      return 1;
    }
    const double paged = browse(pages);
    std::printf("browse of the month among %d entries, %zu entries in the data directory: open and leave %.1f ms, page down %.2f ms\n",
                entries + others, static_cast<size_t>(std::distance(fs::directory_iterator(data), fs::directory_iterator())),
                open * 1e3, (paged - open) / pages * 1e3);
  }
  if (!ok(xtarnvik::table_session(s.base()).tables().close_all(), "close")) return 1;
  if (!keep) fs::remove_all(dir);
  return done ? 0 : 1;
}
