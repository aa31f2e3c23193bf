// xbase_bench: the table workloads of an office's register, on our tables
// and on SQLite side by side, on the same generated register: 200
// enterprises, plant "1", years 2016-2025, twelve months, 42 entries per
// enterprise-month = 1,008,000 records, inserted by year, month,
// enterprise and entry; LP is the entry's number within its enterprise-year
// (1..504). The Park-Miller generator (s = s * 48271 mod 2^31-1 from
// s = 12345) draws, for every record in this order, the day of revenue
// (1 + s mod 26), the entry date (that day + s mod 3) and the ten amounts
// (s mod 10,000,000 grosze), so that every engine writes the same data and
// prints the same check sums (W1: amounts 50,351,676,547,023). The document
// is "FV/<LP 5 digits>/<MM>/<YYYY>/<PRZEDS>", STATUS_POZ "A", UWAGI
// "Zapis ksiegowy nr <LP 5 digits> przedsiebiorstwa <PRZEDS>".
//
//   W1   create the table with both tags and append every record, the tags
//        maintained, exclusive open (SQLite: one transaction);
//   W1b  append without tags, then build both tags in bulk; and durable
//        (W1bd: synced commits; SQLite: WAL mode, synchronous FULL);
//   W5   reindex both tags, exclusive open (SQLite: REINDEX), also with
//        the sync of the files after it; and durable (W5d: synced
//        commits; SQLite: CREATE INDEX of both in WAL mode, synchronous
//        FULL), printed with its ratio to the first plus its sync;
//   W2   shared open; 10,000 random enterprise-months: seek the first tag
//        to the period and read 20 records (all fields);
//   W3   shared open; 10,000 appends, each committed and visible to other
//        processes at once (SQLite: a transaction each), once as committed
//        (no sync; SQLite WAL synchronous=OFF) and once durable (synced
//        after every commit; SQLite WAL synchronous=FULL);
//   W4   shared open; 1,000 random enterprise-years: the number of keys of
//        the first tag in the scope of the enterprise-year, deleted records
//        hidden (W4) and counted (W4c).
//
// Every workload runs as its own process on a fresh directory (W2, W3 and
// W4 on a copy of the table W1 made, warm in the page cache and synced),
// three times, the two engines in turn; the median is printed with its
// ratio to SQLite's, the check sums of both sides and the peak resident
// memory of the process.
//
// Usage: xbase_bench [--enterprises N] [--runs N] [--only W1,W2,...] [--dir DIR]
//        xbase_bench --micro [Google Benchmark flags]   (single table calls)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "xbase/area/work_area.h"
#include "xbase/commit/journal.h"
#include "xbase/format/dbf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Decimal;
using xbase::Value;

constexpr int kFirstYear = 2016;
constexpr int kYears = 10;
constexpr int kEntries = 42;  // per enterprise-month
constexpr int kAmounts = 10;
constexpr const char* kKey1 =
    "PRZEDS+ZAKLAD+STR(YEAR(DATA_PRZCH),4)+STRZERO(MONTH(DATA_PRZCH),2)+STR(LP,5)";
constexpr const char* kKey2 = "DTOS(DATA_WPISU)+STR(LP,5)";
constexpr int kSeeks = 10000, kReads = 20, kAppends = 10000, kCounts = 1000;

int g_enterprises = 200;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "xbase_bench: %s\n", what.c_str());
  std::exit(1);
}

void check(const core::Status& st, const char* what) {
  if (!st) die(std::string(what) + ": " + st.to_string());
}

// Park-Miller: seed * 48271 mod 2^31-1.
class ParkMiller {
 public:
  explicit ParkMiller(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ = s_ * 48271 % 2147483647;
    return static_cast<uint32_t>(s_);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t s_;
};

std::string enterprise(int e) {  // 1-based
  char buf[16];
  std::snprintf(buf, sizeof buf, "E%05d", e % 100000);
  return buf;
}

struct Entry {
  int enterprise, year, month, entry, lp;
  int day, entry_day;  // of revenue and of the entry, in the month
  int64_t amounts[kAmounts];
  Date revenue_date() const { return Date::from_ymd(year, month, day); }
  Date entry_date() const { return Date::from_ymd(year, month, entry_day); }
  std::string document() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "FV/%05d/%02d/%04d/%s", lp, month, year, enterprise_name().c_str());
    return buf;
  }
  std::string remark() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Zapis ksiegowy nr %05d przedsiebiorstwa %s", lp,
                  enterprise_name().c_str());
    return buf;
  }
  std::string enterprise_name() const { return ::enterprise(enterprise); }
};

// A record's draws, in their order: the day of revenue, the entry date's
// days after it, the ten amounts (0.00-99,999.99).
void draw(ParkMiller& rng, Entry& e) {
  e.day = 1 + static_cast<int>(rng.next() % 26);
  e.entry_day = e.day + static_cast<int>(rng.next() % 3);
  for (int64_t& a : e.amounts) a = rng.next() % 10000000;
}

// Records in the order they are inserted: year, month, enterprise, entry.
class Generator {
 public:
  bool next(Entry& e) {
    if (year_ >= kFirstYear + kYears) return false;
    e.enterprise = enterprise_;
    e.year = year_;
    e.month = month_;
    e.entry = entry_;
    e.lp = (month_ - 1) * kEntries + entry_;
    draw(rng_, e);
    if (++entry_ > kEntries) {
      entry_ = 1;
      if (++enterprise_ > g_enterprises) {
        enterprise_ = 1;
        if (++month_ > 12) {
          month_ = 1;
          ++year_;
        }
      }
    }
    return true;
  }

 private:
  ParkMiller rng_{12345};
  int year_ = kFirstYear, month_ = 1, enterprise_ = 1, entry_ = 1;
};

long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What one run of a workload reports: its seconds (some workloads have
// two figures) and its check sum.
struct Outcome {
  double seconds[2] = {0, 0};
  std::string checksum;
};

// ---------------------------------------------------------------- ours

std::vector<xbase::FieldDef> table_fields() {
  std::vector<xbase::FieldDef> f = {{"PRZEDS", 'C', 6, 0},      {"ZAKLAD", 'C', 1, 0},
                                    {"LP", 'N', 5, 0},          {"DATA_WPISU", 'D', 8, 0},
                                    {"DATA_PRZCH", 'D', 8, 0},  {"NR_DOW_SPR", 'C', 25, 0}};
  for (int i = 0; i < kAmounts; ++i) f.push_back({"PRZYCH_" + std::to_string(i), 'N', 12, 2});
  f.push_back({"STATUS_POZ", 'C', 1, 0});
  f.push_back({"UWAGI", 'C', 60, 0});
  return f;
}

std::unique_ptr<xbase::WorkArea> open_ours(const std::string& dir, bool exclusive, bool synced = false) {
  xbase::OpenOptions oo;
  oo.exclusive = exclusive;
  oo.commits.synced = synced;
  auto opened = xbase::WorkArea::open(dir + "/ZAZIDOV.DBF", oo);
  if (!opened) die("open: " + opened.status().to_string());
  return std::move(opened.value());
}

void put_ours(xbase::WorkArea& a, const Entry& e) {
  static const std::vector<std::string> amount_names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kAmounts; ++i) v.push_back("PRZYCH_" + std::to_string(i));
    return v;
  }();
  check(a.append_blank(), "append");
  check(a.set_char("PRZEDS", e.enterprise_name()), "set PRZEDS");
  check(a.set_char("ZAKLAD", "1"), "set ZAKLAD");
  check(a.set_decimal("LP", Decimal::from_int(e.lp)), "set LP");
  check(a.set_date("DATA_WPISU", e.entry_date()), "set DATA_WPISU");
  check(a.set_date("DATA_PRZCH", e.revenue_date()), "set DATA_PRZCH");
  check(a.set_char("NR_DOW_SPR", e.document()), "set NR_DOW_SPR");
  for (int i = 0; i < kAmounts; ++i) {
    check(a.set_decimal(amount_names[i], Decimal::from_units(e.amounts[i], 2)), "set amount");
  }
  check(a.set_char("STATUS_POZ", "A"), "set STATUS_POZ");
  check(a.set_char("UWAGI", e.remark()), "set UWAGI");
}

// Appends every record; the amounts' sum is the check sum.
uint64_t fill_ours(xbase::WorkArea& a) {
  Generator gen;
  Entry e;
  uint64_t sum = 0;
  while (gen.next(e)) {
    put_ours(a, e);
    for (int64_t v : e.amounts) sum += static_cast<uint64_t>(v);
  }
  check(a.commit(), "commit");
  return sum;
}

void create_ours(const std::string& dir) {
  xbase::CreateOptions co;
  co.code_page = core::CodePage::kCp852;
  check(xbase::create_table(dir + "/ZAZIDOV.DBF", table_fields(), co), "create table");
}

Outcome ours_w1(const std::string& dir) {
  Outcome o;
  auto t0 = Clock::now();
  create_ours(dir);
  auto a = open_ours(dir, true);
  check(a->index_on("T1", kKey1), "index T1");
  check(a->index_on("T2", kKey2), "index T2");
  uint64_t sum = fill_ours(*a);
  check(a->close(), "close");
  o.seconds[0] = seconds_since(t0);
  o.checksum = "amounts " + std::to_string(sum);
  return o;
}

Outcome ours_w1b(const std::string& dir, bool synced) {
  Outcome o;
  auto t0 = Clock::now();
  create_ours(dir);
  auto a = open_ours(dir, true, synced);
  uint64_t sum = fill_ours(*a);
  check(a->flush(), "flush");
  o.seconds[0] = seconds_since(t0);
  t0 = Clock::now();
  check(a->index_on("T1", kKey1), "index T1");
  check(a->index_on("T2", kKey2), "index T2");
  check(a->close(), "close");
  o.seconds[1] = seconds_since(t0);
  o.checksum = "amounts " + std::to_string(sum);
  return o;
}

void sync_files(const std::string& dir);

// Without `synced`, the second figure adds the sync of the table's files
// after the close: what a reindex that survives a power cut must at least
// cost.
Outcome ours_w5(const std::string& dir, bool synced) {
  Outcome o;
  auto a = open_ours(dir, true, synced);
  auto t0 = Clock::now();
  check(a->reindex(), "reindex");
  check(a->close(), "close");
  o.seconds[0] = seconds_since(t0);
  if (!synced) {
    sync_files(dir);
    o.seconds[1] = seconds_since(t0);
  }
  o.checksum = "-";
  return o;
}

std::string period_key(int e, int year, int month) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s1%04d%02d", enterprise(e).c_str(), year, month);
  return buf;
}

Outcome ours_w2(const std::string& dir) {
  Outcome o;
  auto t0 = Clock::now();
  auto a = open_ours(dir, false);
  check(a->set_order("T1"), "set order");
  ParkMiller rng(2);
  uint64_t found = 0, rows = 0, sum = 0;
  const int fields = a->field_count();
  for (int i = 0; i < kSeeks; ++i) {
    int e = 1 + rng.below(g_enterprises), y = kFirstYear + rng.below(kYears), m = 1 + rng.below(12);
    // One page read in one hold of the index, as the register's browse
    // reads a screen page (SQLite: one statement).
    check(a->with_index_read_lock([&]() -> core::Status {
      auto hit = a->seek(Value(period_key(e, y, m)), xbase::SeekMode::kSoft);
      if (!hit) return hit.status();
      if (*hit) ++found;
      for (int r = 0; r < kReads && !a->eof(); ++r) {
        for (int f = 0; f < fields; ++f) {
          Value v = a->get(f);
          if (f >= 6 && f < 6 + kAmounts) sum += static_cast<uint64_t>(v.as_numeric().units());
        }
        ++rows;
        if (auto st = a->skip(1); !st) return st;
      }
      return core::Status::ok();
    }), "page read");
  }
  o.seconds[0] = seconds_since(t0);
  o.checksum = std::to_string(found) + " found, " + std::to_string(rows) + " rows, sum " +
               std::to_string(sum);
  return o;
}

// The records W3 appends: a year after the table's last.
Entry w3_entry(ParkMiller& rng, int i) {
  Entry e{};
  e.enterprise = 1 + i % g_enterprises;
  e.year = kFirstYear + kYears;
  e.month = 1;
  e.entry = 1 + i / g_enterprises;
  e.lp = e.entry;
  draw(rng, e);
  return e;
}

// Durable: the table layer's synced commits (each commit's batch appended
// to the redo log and synced once), so that each survives a power cut.
Outcome ours_w3(const std::string& dir, bool durable) {
  Outcome o;
  auto t0 = Clock::now();
  auto a = open_ours(dir, false, durable);
  check(a->set_order("T1"), "set order");
  ParkMiller rng(3);
  uint64_t sum = 0;
  for (int i = 0; i < kAppends; ++i) {
    Entry e = w3_entry(rng, i);
    put_ours(*a, e);
    check(a->commit(), "commit");
    check(a->unlock_all(), "unlock");
    for (int64_t v : e.amounts) sum += static_cast<uint64_t>(v);
  }
  check(a->close(), "close");
  o.seconds[0] = seconds_since(t0);
  o.checksum = "amounts " + std::to_string(sum);
  return o;
}

Outcome ours_w4(const std::string& dir, bool hidden) {
  Outcome o;
  auto t0 = Clock::now();
  auto a = open_ours(dir, false);
  check(a->set_order("T1"), "set order");
  a->set_deleted_visible(!hidden);
  uint64_t total = 0;
  ParkMiller rng(4);
  for (int i = 0; i < kCounts; ++i) {
    int e = 1 + rng.below(g_enterprises), y = kFirstYear + rng.below(kYears);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s1%04d", enterprise(e).c_str(), y);
    Value key{std::string(buf)};
    if (!a->set_scope_top(key) || !a->set_scope_bottom(key)) die("scope");
    auto n = a->key_count();
    if (!n) die("key count: " + n.status().to_string());
    total += *n;
  }
  check(a->close(), "close");
  o.seconds[0] = seconds_since(t0);
  o.checksum = std::to_string(total / kCounts) + " per count";
  return o;
}

// ---------------------------------------------------------------- SQLite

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
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    die(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db));
  }
  return st;
}

void step_done(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) die(std::string("sqlite step: ") + sqlite3_errmsg(db));
  sqlite3_reset(st);
}

sqlite3* open_sqlite(const std::string& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/zazidov.sqlite").c_str(), &db) != SQLITE_OK) die("sqlite open");
  return db;
}

int yyyymmdd(const Date& d) { return d.year() * 10000 + d.month() * 100 + d.day(); }

constexpr const char* kSqlIndexes =
    "CREATE INDEX t1 ON zazidov(przeds, zaklad, data_przch/100, lp);"
    "CREATE INDEX t2 ON zazidov(data_wpisu, lp);";

void create_sqlite(sqlite3* db) {
  sql_exec(db,
           "CREATE TABLE zazidov(przeds TEXT, zaklad TEXT, lp INTEGER, data_wpisu INTEGER, "
           "data_przch INTEGER, nr_dow_spr TEXT, przych_0 INTEGER, przych_1 INTEGER, "
           "przych_2 INTEGER, przych_3 INTEGER, przych_4 INTEGER, przych_5 INTEGER, "
           "przych_6 INTEGER, przych_7 INTEGER, przych_8 INTEGER, przych_9 INTEGER, "
           "status_poz TEXT, uwagi TEXT)");
}

sqlite3_stmt* insert_stmt(sqlite3* db) {
  return prepare(db,
                 "INSERT INTO zazidov VALUES(?1, '1', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                 "?12, ?13, ?14, ?15, 'A', ?16)");
}

void put_sqlite(sqlite3* db, sqlite3_stmt* ins, const Entry& e) {
  std::string ent = e.enterprise_name(), doc = e.document(), remark = e.remark();
  sqlite3_bind_text(ins, 1, ent.data(), static_cast<int>(ent.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(ins, 2, e.lp);
  sqlite3_bind_int(ins, 3, yyyymmdd(e.entry_date()));
  sqlite3_bind_int(ins, 4, yyyymmdd(e.revenue_date()));
  sqlite3_bind_text(ins, 5, doc.data(), static_cast<int>(doc.size()), SQLITE_TRANSIENT);
  for (int i = 0; i < kAmounts; ++i) sqlite3_bind_int64(ins, 6 + i, e.amounts[i]);
  sqlite3_bind_text(ins, 16, remark.data(), static_cast<int>(remark.size()), SQLITE_TRANSIENT);
  step_done(db, ins);
}

uint64_t fill_sqlite(sqlite3* db) {
  sqlite3_stmt* ins = insert_stmt(db);
  sql_exec(db, "BEGIN");
  Generator gen;
  Entry e;
  uint64_t sum = 0;
  while (gen.next(e)) {
    put_sqlite(db, ins, e);
    for (int64_t v : e.amounts) sum += static_cast<uint64_t>(v);
  }
  sql_exec(db, "COMMIT");
  sqlite3_finalize(ins);
  return sum;
}

Outcome sqlite_w1(const std::string& dir) {
  Outcome o;
  auto t0 = Clock::now();
  sqlite3* db = open_sqlite(dir);
  create_sqlite(db);
  sql_exec(db, kSqlIndexes);
  uint64_t sum = fill_sqlite(db);
  sqlite3_close(db);
  o.seconds[0] = seconds_since(t0);
  o.checksum = "amounts " + std::to_string(sum);
  return o;
}

Outcome sqlite_w1b(const std::string& dir, bool durable) {
  Outcome o;
  auto t0 = Clock::now();
  sqlite3* db = open_sqlite(dir);
  if (durable) {
    sql_exec(db, "PRAGMA journal_mode=WAL");
    sql_exec(db, "PRAGMA synchronous=FULL");
  }
  create_sqlite(db);
  uint64_t sum = fill_sqlite(db);
  o.seconds[0] = seconds_since(t0);
  t0 = Clock::now();
  sql_exec(db, kSqlIndexes);
  sqlite3_close(db);
  o.seconds[1] = seconds_since(t0);
  o.checksum = "amounts " + std::to_string(sum);
  return o;
}

// REINDEX in the default rollback mode (synchronous FULL): synced
// already, so both figures are the same.
Outcome sqlite_w5(const std::string& dir) {
  Outcome o;
  sqlite3* db = open_sqlite(dir);
  auto t0 = Clock::now();
  sql_exec(db, "REINDEX t1; REINDEX t2;");
  sqlite3_close(db);
  o.seconds[0] = o.seconds[1] = seconds_since(t0);
  o.checksum = "-";
  return o;
}

// The durable build of both indexes in WAL mode, synchronous FULL (the
// close checkpoints the log into the database); the old indexes are
// dropped first, outside the time.
Outcome sqlite_w5d(const std::string& dir) {
  Outcome o;
  sqlite3* db = open_sqlite(dir);
  sql_exec(db, "PRAGMA journal_mode=WAL");
  sql_exec(db, "PRAGMA synchronous=FULL");
  sql_exec(db, "DROP INDEX t1; DROP INDEX t2;");
  sql_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto t0 = Clock::now();
  sql_exec(db, kSqlIndexes);
  sqlite3_close(db);
  o.seconds[0] = seconds_since(t0);
  o.checksum = "-";
  return o;
}

Outcome sqlite_w2(const std::string& dir) {
  Outcome o;
  auto t0 = Clock::now();
  sqlite3* db = open_sqlite(dir);
  sqlite3_stmt* sel = prepare(db,
                              "SELECT * FROM zazidov WHERE przeds = ?1 AND zaklad = '1' AND "
                              "data_przch/100 >= ?2 ORDER BY przeds, zaklad, data_przch/100, lp "
                              "LIMIT 20");
  ParkMiller rng(2);
  uint64_t found = 0, rows = 0, sum = 0;
  for (int i = 0; i < kSeeks; ++i) {
    int e = 1 + rng.below(g_enterprises), y = kFirstYear + rng.below(kYears), m = 1 + rng.below(12);
    std::string ent = enterprise(e);
    sqlite3_bind_text(sel, 1, ent.data(), static_cast<int>(ent.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(sel, 2, y * 100 + m);
    int rc;
    bool first = true;
    while ((rc = sqlite3_step(sel)) == SQLITE_ROW) {
      if (first && sqlite3_column_int(sel, 4) / 100 == y * 100 + m) ++found;
      first = false;
      int cols = sqlite3_column_count(sel);
      for (int c = 0; c < cols; ++c) {
        if (c >= 6 && c < 6 + kAmounts) sum += static_cast<uint64_t>(sqlite3_column_int64(sel, c));
        else (void)sqlite3_column_text(sel, c);
      }
      ++rows;
    }
    if (rc != SQLITE_DONE) die(std::string("sqlite select: ") + sqlite3_errmsg(db));
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  sqlite3_close(db);
  o.seconds[0] = seconds_since(t0);
  o.checksum = std::to_string(found) + " found, " + std::to_string(rows) + " rows, sum " +
               std::to_string(sum);
  return o;
}

Outcome sqlite_w3(const std::string& dir, bool durable) {
  Outcome o;
  auto t0 = Clock::now();
  sqlite3* db = open_sqlite(dir);
  sql_exec(db, "PRAGMA journal_mode=WAL");
  sql_exec(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  sqlite3_stmt* ins = insert_stmt(db);
  ParkMiller rng(3);
  uint64_t sum = 0;
  for (int i = 0; i < kAppends; ++i) {
    Entry e = w3_entry(rng, i);
    put_sqlite(db, ins, e);  // a transaction of its own
    for (int64_t v : e.amounts) sum += static_cast<uint64_t>(v);
  }
  sqlite3_finalize(ins);
  sqlite3_close(db);
  o.seconds[0] = seconds_since(t0);
  o.checksum = "amounts " + std::to_string(sum);
  return o;
}

Outcome sqlite_w4(const std::string& dir) {
  Outcome o;
  auto t0 = Clock::now();
  sqlite3* db = open_sqlite(dir);
  sqlite3_stmt* cnt = prepare(db,
                              "SELECT count(*) FROM zazidov WHERE przeds = ?1 AND zaklad = '1' "
                              "AND data_przch/100 BETWEEN ?2 AND ?3");
  ParkMiller rng(4);
  uint64_t total = 0;
  for (int i = 0; i < kCounts; ++i) {
    int e = 1 + rng.below(g_enterprises), y = kFirstYear + rng.below(kYears);
    std::string ent = enterprise(e);
    sqlite3_bind_text(cnt, 1, ent.data(), static_cast<int>(ent.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(cnt, 2, y * 100 + 1);
    sqlite3_bind_int(cnt, 3, y * 100 + 12);
    if (sqlite3_step(cnt) != SQLITE_ROW) die(std::string("sqlite count: ") + sqlite3_errmsg(db));
    total += static_cast<uint64_t>(sqlite3_column_int64(cnt, 0));
    sqlite3_reset(cnt);
  }
  sqlite3_finalize(cnt);
  sqlite3_close(db);
  o.seconds[0] = seconds_since(t0);
  o.checksum = std::to_string(total / kCounts) + " per count";
  return o;
}

// ---------------------------------------------------------------- driver

// One workload in this process; prints "seconds seconds rss checksum".
int run_child(const std::string& work, const std::string& engine, const std::string& dir) {
  bool ours = engine == "ours";
  Outcome o;
  if (work == "W1") o = ours ? ours_w1(dir) : sqlite_w1(dir);
  else if (work == "W1b") o = ours ? ours_w1b(dir, false) : sqlite_w1b(dir, false);
  else if (work == "W1bd") o = ours ? ours_w1b(dir, true) : sqlite_w1b(dir, true);
  else if (work == "W5") o = ours ? ours_w5(dir, false) : sqlite_w5(dir);
  else if (work == "W5d") o = ours ? ours_w5(dir, true) : sqlite_w5d(dir);
  else if (work == "W2") o = ours ? ours_w2(dir) : sqlite_w2(dir);
  else if (work == "W3") o = ours ? ours_w3(dir, false) : sqlite_w3(dir, false);
  else if (work == "W3d") o = ours ? ours_w3(dir, true) : sqlite_w3(dir, true);
  // SQLite has no deleted records: both W4 figures compare with one count.
  else if (work == "W4") o = ours ? ours_w4(dir, true) : sqlite_w4(dir);
  else if (work == "W4c") o = ours ? ours_w4(dir, false) : sqlite_w4(dir);
  else die("no workload " + work);
  std::printf("%.6f %.6f %ld %s\n", o.seconds[0], o.seconds[1], peak_rss_kb(), o.checksum.c_str());
  return 0;
}

struct Run {
  double seconds[2];
  long rss_kb;
  std::string checksum;
};

Run spawn_child(const std::string& self, const std::string& work, const std::string& engine,
                const std::string& dir) {
  int out[2];
  if (::pipe(out) != 0) die("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string g = std::to_string(g_enterprises);
  std::vector<std::string> args = {self, "--child", work, engine, dir, "--enterprises", g};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ) != 0) die("spawn");
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(work + " " + engine + " failed");
  Run r{};
  int used = 0;
  if (std::sscanf(text.c_str(), "%lf %lf %ld %n", &r.seconds[0], &r.seconds[1], &r.rss_kb, &used) < 3) {
    die(work + " " + engine + ": unreadable report: " + text);
  }
  r.checksum = text.substr(static_cast<size_t>(used));
  while (!r.checksum.empty() && r.checksum.back() == '\n') r.checksum.pop_back();
  return r;
}

// The files of `dir` synced. A run starts with nothing of the files it was
// given waiting to be written back: else a run that syncs a file (a durable
// commit's checkpoint) writes back the whole copy in its own time, and the
// machine's write-back of a master could fall into any later run.
void sync_files(const std::string& dir) {
  for (const auto& f : fs::directory_iterator(dir)) {
    int fd = ::open(f.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) die("sync " + f.path().string() + ": " + std::strerror(errno));
    ::close(fd);
  }
}

// A fresh directory holding a synced copy of `master` (or nothing).
std::string fresh_dir(const std::string& root, const std::string& name, const std::string& master) {
  std::string d = root + "/" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  if (!master.empty()) {
    for (const auto& f : fs::directory_iterator(master)) fs::copy_file(f.path(), d + "/" + f.path().filename().string());
    sync_files(d);
  }
  return d;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// ---------------------------------------------------------------- micro

namespace {

// A small table (ten enterprises) made once in a temporary directory and
// opened shared, so that a change in the work area or the index shows in
// isolation.
class MicroTable {
 public:
  static MicroTable& get() {
    static MicroTable t;
    return t;
  }
  xbase::WorkArea& area() { return *area_; }

 private:
  MicroTable() {
    std::string tmpl = (fs::temp_directory_path() / "xbase_microXXXXXX").string();
    if (!::mkdtemp(tmpl.data())) die("cannot make a temporary directory");
    dir_ = tmpl;
    int keep = g_enterprises;
    g_enterprises = 10;
    ours_w1(dir_);
    g_enterprises = keep;
    area_ = open_ours(dir_, false);
    check(area_->set_order("T1"), "set order");
  }
  ~MicroTable() {
    area_.reset();
    fs::remove_all(dir_);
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
  ParkMiller rng(5);
  for (auto _ : state) {
    int e = 1 + rng.below(10), y = kFirstYear + rng.below(kYears), m = 1 + rng.below(12);
    auto found = a.seek(Value(period_key(e, y, m)), xbase::SeekMode::kSoft);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SeekPeriod);

void BM_ReadAllFields(benchmark::State& state) {
  xbase::WorkArea& a = MicroTable::get().area();
  check(a.go_top(), "go top");
  for (auto _ : state) {
    for (int f = 0; f < a.field_count(); ++f) {
      Value v = a.get(f);
      benchmark::DoNotOptimize(v);
    }
  }
}
BENCHMARK(BM_ReadAllFields);

void BM_CountYear(benchmark::State& state) {
  xbase::WorkArea& a = MicroTable::get().area();
  a.set_deleted_visible(state.range(0) != 0);
  ParkMiller rng(6);
  for (auto _ : state) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s1%04d", enterprise(1 + rng.below(10)).c_str(),
                  kFirstYear + rng.below(kYears));
    Value key{std::string(buf)};
    if (!a.set_scope_top(key) || !a.set_scope_bottom(key)) die("scope");
    auto n = a.key_count();
    benchmark::DoNotOptimize(n);
  }
  a.clear_scopes();
  a.set_deleted_visible(false);
}
BENCHMARK(BM_CountYear)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  bool micro = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--micro") == 0) micro = true;
    else if (i > 0 && std::strcmp(argv[i], "--enterprises") == 0 && i + 1 < argc) g_enterprises = std::atoi(argv[++i]);
    else rest.push_back(argv[i]);
  }
  if (g_enterprises < 1 || g_enterprises > 99999) die("--enterprises 1..99999");
  if (micro) {
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  if (rest.size() == 5 && std::strcmp(rest[1], "--child") == 0) return run_child(rest[2], rest[3], rest[4]);

  int runs = 3;
  std::string only = "W1,W1b,W1bd,W5,W5d,W2,W3,W3d,W4,W4c";
  std::string root;
  for (size_t i = 1; i < rest.size(); ++i) {
    std::string a = rest[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= rest.size()) die("missing value after " + a);
      return rest[++i];
    };
    if (a == "--runs") runs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--only") only = "," + value() + ",";
    else if (a == "--dir") root = value();
    else die("unknown argument " + a + " (--enterprises N --runs N --only W1,W2,... --dir DIR --micro)");
  }
  if (only.front() != ',') only = "," + only + ",";
  bool made_root = root.empty();
  if (made_root) {
    std::string tmpl = (fs::temp_directory_path() / "xbase_benchXXXXXX").string();
    if (!::mkdtemp(tmpl.data())) die("cannot make a temporary directory");
    root = tmpl;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("%d enterprises x %d years x 12 months x %d entries = %d records; %d runs a "
              "workload, each its own process on a fresh directory, median; in %s\n",
              g_enterprises, kYears, kEntries, g_enterprises * kYears * 12 * kEntries, runs, root.c_str());
  std::printf("%-28s %10s %10s %8s %9s %9s  %s\n", "work", "ours s", "sqlite s", "ratio",
              "ours MiB", "sqlite MiB", "check sums (ours | sqlite)");
  std::fflush(stdout);

  struct Work {
    const char* name;
    const char* label[2];  // figures 0 and 1 ("" = none)
    bool needs_master;
  };
  const Work works[] = {
      {"W1", {"W1 append, tags kept", ""}, false},
      {"W1b", {"W1b append without tags", "W1b bulk build of both tags"}, false},
      {"W1bd", {"W1b append, synced", "W1b bulk build, synced"}, false},
      {"W5", {"W5 reindex", "W5 reindex + sync of files"}, true},
      {"W5d", {"W5 reindex, synced", ""}, true},
      {"W2", {"W2 10,000 seeks + 20 reads", ""}, true},
      {"W3", {"W3 10,000 commits", ""}, true},
      {"W3d", {"W3 10,000 commits, durable", ""}, true},
      {"W4", {"W4 1,000 counts, del. hidden", ""}, true},
      {"W4c", {"W4 1,000 counts, del. counted", ""}, true},
  };
  std::map<std::string, std::string> master;  // engine -> directory W1 made
  std::map<std::string, double> ours_median;   // label -> our median
  for (const Work& w : works) {
    bool wanted = only.find("," + std::string(w.name) + ",") != std::string::npos;
    if (!wanted) continue;
    std::vector<double> fig[2][2];
    long rss[2] = {0, 0};
    std::string sums[2];
    const char* engines[2] = {"ours", "sqlite"};
    for (const std::string eng : engines) {
      if (w.needs_master && master.count(eng) == 0) {
        std::string d = fresh_dir(root, "master-" + eng, "");
        spawn_child(self, "W1", eng, d);
        sync_files(d);
        master[eng] = d;
      }
    }
    // The engines take turns, so that a slow spell of the machine falls on
    // both alike.
    for (int r = 0; r < runs; ++r) {
      for (int engine = 0; engine < 2; ++engine) {
        const std::string eng = engines[engine];
        std::string d = fresh_dir(root, std::string(w.name) + "-" + eng,
                                  w.needs_master ? master[eng] : "");
        Run run = spawn_child(self, w.name, eng, d);
        fig[engine][0].push_back(run.seconds[0]);
        fig[engine][1].push_back(run.seconds[1]);
        rss[engine] = std::max(rss[engine], run.rss_kb);
        sums[engine] = run.checksum;
        fs::remove_all(d);
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (*w.label[k] == '\0') continue;
      double ours = median(fig[0][k]), lite = median(fig[1][k]);
      ours_median[w.label[k]] = ours;
      std::printf("%-28s %10.3f %10.3f %8.2f %9.1f %9.1f  %s | %s\n", w.label[k], ours, lite,
                  lite > 0 ? ours / lite : 0.0, rss[0] / 1024.0, rss[1] / 1024.0, sums[0].c_str(),
                  sums[1].c_str());
    }
    std::fflush(stdout);
  }
  // What a durable reindex costs over the plain one that is synced after.
  const auto plain = ours_median.find("W5 reindex + sync of files"), durable = ours_median.find("W5 reindex, synced");
  if (plain != ours_median.end() && durable != ours_median.end() && plain->second > 0) {
    std::printf("%-28s %10.2f\n", "W5 synced / plain + sync", durable->second / plain->second);
  }
  if (made_root) fs::remove_all(root);
  return 0;
}
