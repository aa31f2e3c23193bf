// xbase_bench: the same work on our tables and on SQLite, side by side.
//
//   append     N records whose first key is shaped like the register's
//              (enterprise C10 + plant C1 + year + month + entry number N5),
//              with a second tag (date + document number), one record at a
//              time as the program appends them;
//   seek+read  10,000 seeks of random period keys, each reading the 20
//              records that follow in the first order;
//   key count  1,000 key counts within the scope of one enterprise, plant
//              and year.
//
// Both sides get the same durability. Neither syncs to disk per append
// (ours writes through to the operating system and syncs once at the end):
// SQLite runs in WAL mode with synchronous=OFF. A shared open of ours makes
// every append visible to other processes when it returns, so SQLite then
// commits every insert (a transaction of one); an exclusive open keeps index
// pages in the process until they are flushed, so SQLite then commits every
// 1,000 inserts. --sqlite-batch N sets another batch size.
//
// --sync: every commit also survives a power cut: ours syncs its journal
// and files per commit (an exclusive open per flush), SQLite runs with
// synchronous=FULL.
//
// Each figure is printed with the ratio ours/SQLite and the peak resident
// memory. Both sides also sum what they read, so a difference in results
// shows as a checksum mismatch.
//
// Usage: xbase_bench [--records N] [--seeks N] [--counts N] [--dir DIR] [--keep] [--shared]
//                    [--sqlite-batch N] [--sync]
//        xbase_bench --micro [Google Benchmark flags]   (expressions and single
//                                                        table calls, one at a time)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "xbase/dbf.h"
#include "xbase/expr.h"
#include "xbase/journal.h"
#include "xbase/work_area.h"

namespace {

using core::Date;
using core::Decimal;
using xbase::Value;

constexpr int kEnterprises = 100;
constexpr int kPlants = 3;
constexpr int kFirstYear = 2019;
constexpr int kYears = 6;
constexpr int kPeriods = kEnterprises * kPlants * kYears * 12;

constexpr const char* kKey1 =
    "PRZEDS+ZAKLAD+STR(YEAR(DATA_PRZCH),4)+STRZERO(MONTH(DATA_PRZCH),2)+STR(LP,5)";
constexpr const char* kKey2 = "DTOS(DATA_PRZCH)+NR_DOW_SPR";

struct Options {
  uint64_t records = 1000000;
  int seeks = 10000;
  int reads = 20;
  int counts = 1000;
  std::string dir;
  bool keep = false;
  bool shared = false;  // open our table shared, as the program does
  bool sync = false;    // every commit synced (survives a power cut)
  uint64_t sqlite_batch = 0;  // inserts per SQLite transaction (0: as ours commits)
};

uint64_t sqlite_batch(const Options& o) {
  if (o.sqlite_batch > 0) return o.sqlite_batch;
  return o.shared ? 1 : 1000;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "xbase_bench: %s\n", what.c_str());
  std::exit(1);
}

void check(const core::Status& st, const char* what) {
  if (!st) die(std::string(what) + ": " + st.to_string());
}

long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string enterprise(int e) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "F%05d    ", e);
  return buf;
}

// One generated register entry.
struct Entry {
  int enterprise = 0;
  int plant = 0;  // 0..2 -> '1'..'3'
  int year = 0;
  int month = 0;
  int day = 0;
  int lp = 0;
  std::string document;
  int64_t grosze = 0;
};

// Entries in a fixed pseudo-random order; entry numbers run on per period.
class Generator {
 public:
  Generator() : lp_(kPeriods, 0) {}
  Entry next(uint64_t i) {
    Entry e;
    e.enterprise = static_cast<int>(rng_() % kEnterprises);
    e.plant = static_cast<int>(rng_() % kPlants);
    e.year = kFirstYear + static_cast<int>(rng_() % kYears);
    e.month = 1 + static_cast<int>(rng_() % 12);
    e.day = 1 + static_cast<int>(rng_() % 28);
    e.lp = ++lp_[period_index(e)] % 100000;
    e.document = "FV " + std::to_string(i + 1) + "/" + std::to_string(e.year);
    e.grosze = static_cast<int64_t>(rng_() % 10000000);
    return e;
  }
  static int period_index(const Entry& e) {
    return ((e.enterprise * kPlants + e.plant) * kYears + (e.year - kFirstYear)) * 12 +
           (e.month - 1);
  }

 private:
  std::mt19937_64 rng_{20240315};
  std::vector<int> lp_;
};

struct Period {
  int enterprise, plant, year, month;
};

std::vector<Period> random_periods(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Period> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({static_cast<int>(rng() % kEnterprises), static_cast<int>(rng() % kPlants),
                   kFirstYear + static_cast<int>(rng() % kYears),
                   1 + static_cast<int>(rng() % 12)});
  }
  return out;
}

std::string period_key(const Period& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%c%04d%02d", enterprise(p.enterprise).c_str(),
                '1' + p.plant, p.year, p.month);
  return buf;
}

std::string year_key(const Period& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%c%04d", enterprise(p.enterprise).c_str(), '1' + p.plant,
                p.year);
  return buf;
}

struct Figures {
  double append = 0, seek = 0, count = 0;
  uint64_t seek_sum = 0, count_sum = 0;
  long rss_after_append = 0, rss_after_all = 0;
  uint64_t bytes = 0;
};

uint64_t file_size(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// ---------------------------------------------------------------- ours

Figures run_ours(const Options& o) {
  Figures f;
  const std::string path = o.dir + "/ZAZIDOV.DBF";
  std::vector<xbase::FieldDef> fields = {
      {"PRZEDS", 'C', 10, 0},     {"ZAKLAD", 'C', 1, 0},    {"LP", 'N', 5, 0},
      {"DATA_PRZCH", 'D', 8, 0},  {"NR_DOW_SPR", 'C', 23, 0}, {"PRZYCH_1", 'N', 12, 2},
      {"STATUS_POZ", 'C', 1, 0},  {"UWAGI", 'C', 40, 0}};
  xbase::CreateOptions co;
  co.code_page = core::CodePage::kCp852;
  check(xbase::create_table(path, fields, co), "create table");
  {
    xbase::OpenOptions oo;
    oo.exclusive = true;
    auto made = xbase::WorkArea::open(path, oo);
    if (!made) die("open: " + made.status().to_string());
    check(made.value()->index_on("KLUCZ1", kKey1), "index KLUCZ1");
    check(made.value()->index_on("KLUCZ2", kKey2), "index KLUCZ2");
    check(made.value()->close(), "close");
  }
  xbase::OpenOptions oo;
  oo.exclusive = !o.shared;
  auto opened = xbase::WorkArea::open(path, oo);
  if (!opened) die("open: " + opened.status().to_string());
  xbase::WorkArea& area = *opened.value();
  check(area.set_order(1), "set order");

  Generator gen;
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < o.records; ++i) {
    Entry e = gen.next(i);
    check(area.append_blank(), "append");
    check(area.set_char("PRZEDS", enterprise(e.enterprise)), "set PRZEDS");
    check(area.set_char("ZAKLAD", std::string(1, static_cast<char>('1' + e.plant))), "set ZAKLAD");
    check(area.set_decimal("LP", Decimal::from_int(e.lp)), "set LP");
    check(area.set_date("DATA_PRZCH", Date::from_ymd(e.year, e.month, e.day)), "set DATA_PRZCH");
    check(area.set_char("NR_DOW_SPR", e.document), "set NR_DOW_SPR");
    check(area.set_decimal("PRZYCH_1", Decimal::from_units(e.grosze, 2)), "set PRZYCH_1");
    check(area.commit(), "commit");
    if (o.shared) check(area.unlock_all(), "unlock");
  }
  check(area.flush(), "flush");
  f.append = seconds_since(t0);
  f.rss_after_append = peak_rss_kb();

  t0 = std::chrono::steady_clock::now();
  for (const Period& p : random_periods(o.seeks, 7)) {
    auto found = area.seek(Value(period_key(p)), xbase::SeekMode::kSoft);
    if (!found) die("seek: " + found.status().to_string());
    for (int r = 0; r < o.reads && !area.eof(); ++r) {
      f.seek_sum += static_cast<uint64_t>(area.get_decimal("LP").to_int64());
      f.seek_sum += static_cast<uint64_t>(area.get_decimal("PRZYCH_1").units());
      f.seek_sum += area.get_char("NR_DOW_SPR").size();
      check(area.skip(1), "skip");
    }
  }
  f.seek = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  for (const Period& p : random_periods(o.counts, 11)) {
    Value key(year_key(p));
    if (!area.set_scope_top(key) || !area.set_scope_bottom(key)) die("scope");
    auto n = area.key_count();
    if (!n) die("key count: " + n.status().to_string());
    f.count_sum += *n;
  }
  area.clear_scopes();
  f.count = seconds_since(t0);
  f.rss_after_all = peak_rss_kb();
  check(area.close(), "close");
  f.bytes = file_size(path) + file_size(o.dir + "/ZAZIDOV.CDX");
  return f;
}

// ---------------------------------------------------------------- SQLite

void sql_check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    die(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db));
  }
}

void sql_exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    die(std::string("sqlite: ") + sql + ": " + msg);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sql_check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
  return st;
}

Figures run_sqlite(const Options& o) {
  Figures f;
  const std::string path = o.dir + "/zazidov.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  sql_exec(db, "PRAGMA journal_mode=WAL");
  sql_exec(db, o.sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  sql_exec(db,
           "CREATE TABLE zazidov(przeds TEXT, zaklad TEXT, rok INTEGER, miesiac INTEGER, "
           "lp INTEGER, data_przch TEXT, nr_dow_spr TEXT, przych_1 INTEGER, status_poz TEXT, "
           "uwagi TEXT)");
  sql_exec(db, "CREATE INDEX klucz1 ON zazidov(przeds, zaklad, rok, miesiac, lp)");
  sql_exec(db, "CREATE INDEX klucz2 ON zazidov(data_przch, nr_dow_spr)");

  Generator gen;
  const uint64_t batch = sqlite_batch(o);
  auto t0 = std::chrono::steady_clock::now();
  sqlite3_stmt* ins = prepare(
      db, "INSERT INTO zazidov VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ' ', '')");
  for (uint64_t i = 0; i < o.records; ++i) {
    if (batch > 1 && i % batch == 0) sql_exec(db, "BEGIN");
    Entry e = gen.next(i);
    std::string ent = enterprise(e.enterprise);
    char plant = static_cast<char>('1' + e.plant);
    std::string date = Date::from_ymd(e.year, e.month, e.day).dtos();
    sqlite3_bind_text(ins, 1, ent.data(), static_cast<int>(ent.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, &plant, 1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, e.year);
    sqlite3_bind_int(ins, 4, e.month);
    sqlite3_bind_int(ins, 5, e.lp);
    sqlite3_bind_text(ins, 6, date.data(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 7, e.document.data(), static_cast<int>(e.document.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 8, e.grosze);
    sql_check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
    if (batch > 1 && (i + 1 == o.records || (i + 1) % batch == 0)) sql_exec(db, "COMMIT");
  }
  sqlite3_finalize(ins);
  f.append = seconds_since(t0);
  f.rss_after_append = peak_rss_kb();

  t0 = std::chrono::steady_clock::now();
  sqlite3_stmt* sel = prepare(
      db,
      "SELECT lp, przych_1, nr_dow_spr FROM zazidov "
      "WHERE (przeds, zaklad, rok, miesiac) >= (?1, ?2, ?3, ?4) "
      "ORDER BY przeds, zaklad, rok, miesiac, lp LIMIT ?5");
  for (const Period& p : random_periods(o.seeks, 7)) {
    std::string ent = enterprise(p.enterprise);
    char plant = static_cast<char>('1' + p.plant);
    sqlite3_bind_text(sel, 1, ent.data(), static_cast<int>(ent.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(sel, 2, &plant, 1, SQLITE_TRANSIENT);
    sqlite3_bind_int(sel, 3, p.year);
    sqlite3_bind_int(sel, 4, p.month);
    sqlite3_bind_int(sel, 5, o.reads);
    int rc;
    while ((rc = sqlite3_step(sel)) == SQLITE_ROW) {
      f.seek_sum += static_cast<uint64_t>(sqlite3_column_int64(sel, 0));
      f.seek_sum += static_cast<uint64_t>(sqlite3_column_int64(sel, 1));
      // Our field is 23 characters wide, blank padded.
      (void)sqlite3_column_text(sel, 2);
      f.seek_sum += 23;
    }
    sql_check(rc, db, "select");
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  f.seek = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  sqlite3_stmt* cnt = prepare(
      db, "SELECT count(*) FROM zazidov WHERE przeds = ?1 AND zaklad = ?2 AND rok = ?3");
  for (const Period& p : random_periods(o.counts, 11)) {
    std::string ent = enterprise(p.enterprise);
    char plant = static_cast<char>('1' + p.plant);
    sqlite3_bind_text(cnt, 1, ent.data(), static_cast<int>(ent.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(cnt, 2, &plant, 1, SQLITE_TRANSIENT);
    sqlite3_bind_int(cnt, 3, p.year);
    sql_check(sqlite3_step(cnt), db, "count");
    f.count_sum += static_cast<uint64_t>(sqlite3_column_int64(cnt, 0));
    sqlite3_reset(cnt);
  }
  sqlite3_finalize(cnt);
  f.count = seconds_since(t0);
  f.rss_after_all = peak_rss_kb();
  sqlite3_close(db);
  f.bytes = file_size(path);
  return f;
}

// ---------------------------------------------------------------- report

void row(const char* name, double ours, double sqlite, uint64_t ops) {
  std::printf("%-22s %10.3f s %10.3f s %8.2f   %9.2f us/op ours  %9.2f us/op sqlite\n", name,
              ours, sqlite, sqlite > 0 ? ours / sqlite : 0.0, ours * 1e6 / double(ops),
              sqlite * 1e6 / double(ops));
}

// ---------------------------------------------------------------- micro

// A register entry as a record context, for the cost of the expression
// alone (no table behind it).
class EntryContext : public xbase::RecordContext {
 public:
  std::optional<Value> field(std::string_view alias, std::string_view name) const override {
    if (name == "PRZEDS") return Value(std::string("F00042    "));
    if (name == "ZAKLAD") return Value(std::string("1"));
    if (name == "DATA_PRZCH") return Value(Date::from_ymd(2024, 3, 15));
    if (name == "LP") return Value(Decimal::from_int(123));
    if (name == "NR_DOW_SPR") return Value(std::string("FV 1/2024              "));
    return std::nullopt;
  }
  uint32_t recno() const override { return 7; }
  bool deleted() const override { return false; }
  core::CodePage code_page() const override { return core::CodePage::kCp852; }
};

void BM_CompileRegisterKey(benchmark::State& state) {
  EntryContext ctx;
  for (auto _ : state) {
    auto e = xbase::Expression::compile(kKey1, ctx);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_CompileRegisterKey);

void BM_EvalRegisterKey(benchmark::State& state) {
  EntryContext ctx;
  auto e = xbase::Expression::compile(kKey1, ctx);
  if (!e) die("compile");
  for (auto _ : state) {
    auto v = e->eval(ctx);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EvalRegisterKey);

void BM_EvalForCondition(benchmark::State& state) {
  EntryContext ctx;
  auto e = xbase::Expression::compile("!DELETED() .AND. LP > 100 .AND. ZAKLAD = '1'", ctx);
  if (!e) die("compile");
  for (auto _ : state) {
    auto v = e->eval(ctx);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EvalForCondition);

// The table paths one call at a time, on a table of 50,000 entries made
// once in a temporary directory (exclusive open), so that a change in the
// work area or the index shows in isolation.
class MicroTable {
 public:
  static MicroTable& get() {
    static MicroTable t;
    return t;
  }
  xbase::WorkArea& area() { return *area_; }

 private:
  MicroTable() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xbase_microXXXXXX").string();
    if (!::mkdtemp(tmpl.data())) die("cannot make a temporary directory");
    dir_ = tmpl;
    Options o;
    o.dir = dir_;
    o.records = 50000;
    o.seeks = 0;
    o.counts = 0;
    run_ours(o);  // creates and fills ZAZIDOV.DBF / .CDX
    xbase::OpenOptions oo;
    oo.exclusive = true;
    auto opened = xbase::WorkArea::open(dir_ + "/ZAZIDOV.DBF", oo);
    if (!opened) die("open: " + opened.status().to_string());
    area_ = std::move(opened.value());
    check(area_->set_order(1), "set order");
  }
  ~MicroTable() {
    area_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::unique_ptr<xbase::WorkArea> area_;
};

void BM_Skip(benchmark::State& state) {
  xbase::WorkArea& a = MicroTable::get().area();
  check(a.go_top(), "go top");
  for (auto _ : state) {
    if (a.eof()) check(a.go_top(), "go top");
    check(a.skip(1), "skip");
  }
}
BENCHMARK(BM_Skip);

void BM_SeekPeriod(benchmark::State& state) {
  xbase::WorkArea& a = MicroTable::get().area();
  std::vector<Period> periods = random_periods(1024, 3);
  size_t i = 0;
  for (auto _ : state) {
    auto found = a.seek(Value(period_key(periods[i++ & 1023])), xbase::SeekMode::kSoft);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SeekPeriod);

void BM_ReadFields(benchmark::State& state) {
  xbase::WorkArea& a = MicroTable::get().area();
  check(a.go_top(), "go top");
  for (auto _ : state) {
    auto lp = a.get_decimal("LP");
    auto nr = a.get_char("NR_DOW_SPR");
    benchmark::DoNotOptimize(lp);
    benchmark::DoNotOptimize(nr);
  }
}
BENCHMARK(BM_ReadFields);

void BM_AppendCommit(benchmark::State& state) {
  xbase::WorkArea& a = MicroTable::get().area();
  Generator gen;
  uint64_t i = 0;
  for (auto _ : state) {
    Entry e = gen.next(i++);
    check(a.append_blank(), "append");
    check(a.set_char("PRZEDS", enterprise(e.enterprise)), "set PRZEDS");
    check(a.set_decimal("LP", Decimal::from_int(e.lp)), "set LP");
    check(a.set_date("DATA_PRZCH", Date::from_ymd(e.year, e.month, e.day)), "set DATA_PRZCH");
    check(a.commit(), "commit");
  }
}
BENCHMARK(BM_AppendCommit);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--micro") == 0) {
      std::vector<char*> args;
      for (int j = 0; j < argc; ++j) {
        if (j != i) args.push_back(argv[j]);
      }
      int n = static_cast<int>(args.size());
      benchmark::Initialize(&n, args.data());
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      return 0;
    }
  }

  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--records") o.records = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--seeks") o.seeks = std::atoi(value().c_str());
    else if (a == "--counts") o.counts = std::atoi(value().c_str());
    else if (a == "--dir") o.dir = value();
    else if (a == "--keep") o.keep = true;
    else if (a == "--shared") o.shared = true;
    else if (a == "--sync") o.sync = true;
    else if (a == "--sqlite-batch") o.sqlite_batch = std::strtoull(value().c_str(), nullptr, 10);
    else die("unknown argument " + a +
             " (--records N --seeks N --counts N --dir DIR --keep --shared --sqlite-batch N --sync"
             " --micro)");
  }
  xbase::set_synced_commits(o.sync);
  bool made_dir = false;
  if (o.dir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xbase_benchXXXXXX").string();
    if (!::mkdtemp(tmpl.data())) die("cannot make a temporary directory");
    o.dir = tmpl;
    made_dir = true;
  }
  std::printf("records %" PRIu64 ", %d seeks reading %d records, %d key counts, our table %s, in %s\n",
              o.records, o.seeks, o.reads, o.counts, o.shared ? "shared" : "exclusive",
              o.dir.c_str());
  std::printf("durability: %s; SQLite in WAL mode with synchronous=%s, %" PRIu64
              " insert%s per transaction (%s)\n",
              o.sync ? "every commit synced on both sides" : "no sync per append on either side",
              o.sync ? "FULL" : "OFF",
              sqlite_batch(o), sqlite_batch(o) == 1 ? "" : "s",
              o.sqlite_batch > 0 ? "as asked"
              : o.shared ? "ours makes every append visible to other processes at once"
                         : "ours keeps index pages in the process until flushed");
  std::fflush(stdout);

  long rss_start = peak_rss_kb();
  Figures ours = run_ours(o);
  Figures lite = run_sqlite(o);

  std::printf("\n%-22s %12s %12s %8s\n", "work", "ours", "sqlite", "ours/sqlite");
  row("append", ours.append, lite.append, o.records);
  row("seek + read 20", ours.seek, lite.seek, static_cast<uint64_t>(o.seeks));
  row("key count in scope", ours.count, lite.count, static_cast<uint64_t>(o.counts));
  std::printf("\npeak RSS: start %ld kB; ours after append %ld kB, after all %ld kB; "
              "with sqlite after all %ld kB\n",
              rss_start, ours.rss_after_append, ours.rss_after_all, lite.rss_after_all);
  std::printf("files: ours %.1f MB (DBF + CDX), sqlite %.1f MB\n", ours.bytes / 1048576.0,
              lite.bytes / 1048576.0);
  std::printf("checksums: seek+read ours %" PRIu64 " sqlite %" PRIu64 " %s; key count ours %" PRIu64
              " sqlite %" PRIu64 " %s\n",
              ours.seek_sum, lite.seek_sum, ours.seek_sum == lite.seek_sum ? "(same)" : "(DIFFER)",
              ours.count_sum, lite.count_sum,
              ours.count_sum == lite.count_sum ? "(same)" : "(DIFFER)");

  if (made_dir && !o.keep) std::filesystem::remove_all(o.dir);
  return 0;
}
