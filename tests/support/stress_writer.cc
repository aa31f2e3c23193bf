// stress_writer: this system's side of the STRESS table that Harbour's
// ../shared/tools/harbour/programs/stress_peer.prg writes and checks. The
// table: ID C14, K C10, N N8, W N3, D D, M memo, code page CP852, with the
// tags ID (ID), KEY (K), NUM (N), DT (DTOS(D)+STR(W,3)), FORN (ID FOR N > 3),
// DESCK (UPPER(K)+ID, descending) and WN (STR(W,3)+STR(N,8) FOR !DELETED()).
//
//   stress_writer create DIR              the table from empty, every tag
//   stress_writer write DIR W SECS [--synced] [--seed S] [--ops N]
//        writer W for SECS seconds (0: until killed, or N operations), shared,
//        as stress_peer's writer: 35 % appends (ID "Www-nnnnnnnn", random K,
//        N 0, D, memo "ID:0"), else an update of a random record under its
//        lock (N+1, new K and D, memo "ID:N"). Each operation is logged to
//        DIR/LOG.W: "B A id" or "B U rec" before it starts, then, once its
//        commit returned, "A rec id 0 khex date" or "U rec n khex date", the
//        lines stress_peer writes.
//   stress_writer open DIR [--synced]     opens the table as the next station
//        would (recovering what a dead writer left) and reads every record
//        through every tag's first key; exit 0, or 1 with the refusal
//   stress_writer account DIR             compares the table with every
//        LOG.* of DIR: each logged append there once, at its record, each
//        record's N at least its last logged update (more only by an update
//        a killed writer had begun), K and D those of its last logged
//        change, the memo "ID:N"; prints one line a finding, exit 1 if any
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "xbase/area/work_area.h"

namespace {

using core::Decimal;
using xbase::OpenOptions;
using xbase::Value;
using xbase::WorkArea;

std::string table_of(const std::string& dir) { return dir + "/STRESS.DBF"; }

int usage() {
  std::fprintf(stderr,
               "usage: stress_writer create DIR | write DIR W SECS [--synced] [--seed S] [--ops N]"
               " | open DIR [--synced] | account DIR\n");
  return 2;
}

int failed(const char* what, const core::Status& st) {
  std::fprintf(stderr, "stress_writer: %s: %s\n", what, st.to_string().c_str());
  return 1;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int create(const std::string& dir) {
  const std::string path = table_of(dir);
  if (auto st = xbase::create_table(path, {{"ID", 'C', 14, 0},
                                           {"K", 'C', 10, 0},
                                           {"N", 'N', 8, 0},
                                           {"W", 'N', 3, 0},
                                           {"D", 'D', 8, 0},
                                           {"M", 'M', 10, 0}});
      !st.is_ok()) {
    return failed("create", st);
  }
  OpenOptions ex;
  ex.exclusive = true;
  auto wa = WorkArea::open(path, ex);
  if (!wa.is_ok()) return failed("open", wa.status());
  WorkArea& t = *wa.value();
  struct Tag {
    const char* name;
    const char* key;
    const char* cond;
    bool descending;
  };
  for (const Tag& g : {Tag{"ID", "ID", "", false}, Tag{"KEY", "K", "", false}, Tag{"NUM", "N", "", false},
                       Tag{"DT", "DTOS(D)+STR(W,3)", "", false}, Tag{"FORN", "ID", "N > 3", false},
                       Tag{"DESCK", "UPPER(K)+ID", "", true}, Tag{"WN", "STR(W,3)+STR(N,8)", "!DELETED()", false}}) {
    if (auto st = t.index_on(g.name, g.key, g.cond, false, g.descending); !st.is_ok()) return failed(g.name, st);
  }
  if (auto st = t.close(); !st.is_ok()) return failed("close", st);
  return 0;
}

OpenOptions shared_open(bool synced) {
  OpenOptions o;
  o.commits.synced = synced;
  return o;
}

// A writer's log, a line at a time straight to the file (a killed writer
// leaves every line it wrote).
class Log {
 public:
  explicit Log(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~Log() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void line(const std::string& text) {
    const std::string l = text + "\n";
    if (::write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::exit(3);
  }

 private:
  int fd_;
};

int write(const std::string& dir, int w, int secs, bool synced, uint32_t seed, long ops_wanted) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  const std::string set = std::string("ABCDEFGHIJKLMNOPabcdez0123 ") + "\xA5\x88\x97\xBE\xE0";
  auto rand_k = [&] {
    std::string k;
    for (int i = draw(1, 10); i > 0; --i) k += set[static_cast<size_t>(draw(0, static_cast<int>(set.size()) - 1))];
    return k;
  };
  const core::Date base = core::Date::from_ymd(2000, 1, 1);
  auto rand_d = [&] { return base.add_days(draw(0, 3999)); };
  Log log(dir + "/LOG." + std::to_string(w));
  if (!log.ok()) return failed("log", core::Status::io(std::strerror(errno)));
  auto wa = WorkArea::open(table_of(dir), shared_open(synced));
  if (!wa.is_ok()) return failed("open", wa.status());
  WorkArea& t = *wa.value();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "W%02d-", w % 100);
  long ops = 0, lock_fail = 0, append_fail = 0;
  uint32_t seq = 0;
  while ((secs == 0 || std::chrono::steady_clock::now() < end) && (ops_wanted == 0 || ops < ops_wanted)) {
    ++ops;
    if (draw(1, 100) <= 35) {
      char id[16];
      std::snprintf(id, sizeof id, "%s%08u", prefix, ++seq);
      log.line(std::string("B A ") + id);
      if (auto st = t.append_blank(); !st.is_ok()) {
        if (st.code() != core::Status::Code::kLocked) return failed("append", st);
        ++append_fail;
        --seq;
        continue;
      }
      const std::string k = rand_k();
      const core::Date d = rand_d();
      for (auto st : {t.set_char("ID", id), t.set_char("K", k), t.set_decimal("N", Decimal::from_int(0)),
                      t.set_decimal("W", Decimal::from_int(w)), t.set_date("D", d),
                      t.set("M", Value(std::string(id) + ":0"))}) {
        if (!st.is_ok()) return failed("set", st);
      }
      if (auto st = t.commit(); !st.is_ok()) return failed("commit", st);
      const uint32_t rec = t.recno();
      if (auto st = t.unlock_all(); !st.is_ok()) return failed("unlock", st);
      log.line("A " + std::to_string(rec) + " " + id + " 0 " + hex(t.get_char("K")) + " " + d.dtos());
    } else {
      auto count = t.record_count();
      if (!count.is_ok()) return failed("count", count.status());
      const uint32_t rec = static_cast<uint32_t>(draw(1, static_cast<int>(std::max<uint32_t>(1, count.value()))));
      if (auto st = t.go_to(rec); !st.is_ok()) return failed("goto", st);
      if (t.eof()) continue;
      if (auto st = t.rlock(); !st.is_ok()) {
        if (st.code() != core::Status::Code::kLocked) return failed("lock", st);
        ++lock_fail;
        continue;
      }
      const std::string id = rtrim(t.get_char("ID"));
      if (id.empty()) {
        if (auto st = t.unlock_all(); !st.is_ok()) return failed("unlock", st);
        continue;
      }
      log.line("B U " + std::to_string(rec));
      const long n = std::stol(t.get_decimal("N").to_string()) + 1;
      const core::Date d = rand_d();
      for (auto st : {t.set_decimal("N", Decimal::from_int(n)), t.set_char("K", rand_k()), t.set_date("D", d),
                      t.set("M", Value(id + ":" + std::to_string(n)))}) {
        if (!st.is_ok()) return failed("set", st);
      }
      if (auto st = t.commit(); !st.is_ok()) return failed("commit", st);
      if (auto st = t.unlock_all(); !st.is_ok()) return failed("unlock", st);
      log.line("U " + std::to_string(rec) + " " + std::to_string(n) + " " + hex(t.get_char("K")) + " " +
               d.dtos());
    }
  }
  if (auto st = t.close(); !st.is_ok()) return failed("close", st);
  std::printf("our writer %d: ops %ld appendfail %ld lockfail %ld\n", w, ops, append_fail, lock_fail);
  return 0;
}

int open_table(const std::string& dir, bool synced) {
  auto wa = WorkArea::open(table_of(dir), shared_open(synced));
  if (!wa.is_ok()) return failed("open", wa.status());
  WorkArea& t = *wa.value();
  for (int order = 1; order <= 7; ++order) {
    if (auto st = t.set_order(order); !st.is_ok()) return failed("order", st);
    if (auto st = t.go_top(); !st.is_ok()) return failed("top", st);
  }
  if (auto st = t.close(); !st.is_ok()) return failed("close", st);
  return 0;
}

// What the logs say of one record.
struct Logged {
  std::string id;        // from its append
  long n = -1;           // the last logged N (0 after the append)
  std::string khex, date;  // of that change
  int open_updates = 0;  // updates begun by a writer that was stopped
};

int account(const std::string& dir) {
  std::map<uint32_t, Logged> recs;
  std::set<std::string> open_appends;
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("LOG.", 0) != 0) continue;
    std::ifstream in(e.path());
    std::string line, open;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string kind;
      w >> kind;
      if (kind == "B") {
        open = line;
        continue;
      }
      open.clear();
      uint32_t rec = 0;
      if (kind == "A") {
        Logged l;
        w >> rec >> l.id >> l.n >> l.khex >> l.date;
        Logged& r = recs[rec];
        if (!r.id.empty()) found.push_back("record " + std::to_string(rec) + " appended twice: " + r.id + ", " + l.id);
        l.open_updates = r.open_updates;
        if (r.n > l.n) {
          l.n = r.n;
          l.khex = r.khex;
          l.date = r.date;
        }
        r = l;
      } else if (kind == "U") {
        long n = 0;
        std::string khex, date;
        w >> rec >> n >> khex >> date;
        Logged& r = recs[rec];
        if (n > r.n) {
          r.n = n;
          r.khex = khex;
          r.date = date;
        }
      }
    }
    if (open.empty()) continue;
    std::istringstream w(open);
    std::string b, kind, what;
    w >> b >> kind >> what;
    if (kind == "A") open_appends.insert(what);
    if (kind == "U") ++recs[static_cast<uint32_t>(std::stoul(what))].open_updates;
  }
  auto wa = WorkArea::open(table_of(dir));
  if (!wa.is_ok()) return failed("open", wa.status());
  WorkArea& t = *wa.value();
  auto count = t.record_count();
  if (!count.is_ok()) return failed("count", count.status());
  std::map<std::string, uint32_t> ids;
  for (uint32_t rec = 1; rec <= count.value(); ++rec) {
    const std::string at = "record " + std::to_string(rec);
    if (auto st = t.go_to(rec); !st.is_ok()) {
      found.push_back(at + " unreadable: " + st.to_string());
      continue;
    }
    const std::string id = rtrim(t.get_char("ID"));
    if (id.empty()) {
      found.push_back(at + " blank");
      continue;
    }
    if (!ids.emplace(id, rec).second) found.push_back(at + ": " + id + " also at record " + std::to_string(ids[id]));
    const long n = std::stol(t.get_decimal("N").to_string());
    auto memo = t.get("M");
    if (!memo.is_ok() || memo.value().as_char() != id + ":" + std::to_string(n)) {
      found.push_back(at + " " + id + ": memo does not go with N " + std::to_string(n));
    }
    auto l = recs.find(rec);
    if (l == recs.end() || l->second.id.empty()) {
      if (!open_appends.count(id)) found.push_back(at + ": unknown " + id);
      continue;
    }
    const Logged& g = l->second;
    if (g.id != id) {
      found.push_back(at + " holds " + id + ", logged " + g.id);
      continue;
    }
    if (n < g.n || n > g.n + g.open_updates) {
      found.push_back(at + " " + id + ": N " + std::to_string(n) + ", logged " + std::to_string(g.n));
    } else if (n == g.n && (hex(t.get_char("K")) != g.khex || t.get_date("D").dtos() != g.date)) {
      found.push_back(at + " " + id + ": K or D not those of its last change");
    }
  }
  for (const auto& [rec, g] : recs) {
    if (!g.id.empty() && !ids.count(g.id)) {
      found.push_back("appended " + g.id + " (record " + std::to_string(rec) + ") lost");
    }
  }
  for (const auto& f : found) std::printf("%s\n", f.c_str());
  std::printf("account: %zu records, %zu findings\n", static_cast<size_t>(count.value()), found.size());
  return found.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1], dir = argv[2];
  bool synced = false;
  uint32_t seed = static_cast<uint32_t>(::getpid()) * 2654435761u ^ static_cast<uint32_t>(std::time(nullptr));
  long ops = 0;
  std::vector<std::string> rest;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--synced") {
      synced = true;
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--ops" && i + 1 < argc) {
      ops = std::strtol(argv[++i], nullptr, 10);
    } else {
      rest.push_back(a);
    }
  }
  if (mode == "create" && rest.empty()) return create(dir);
  if (mode == "write" && rest.size() == 2) return write(dir, std::atoi(rest[0].c_str()), std::atoi(rest[1].c_str()), synced, seed, ops);
  if (mode == "open" && rest.empty()) return open_table(dir, synced);
  if (mode == "account" && rest.empty()) return account(dir);
  return usage();
}
