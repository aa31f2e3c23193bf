/*
 * Sets up a scratch office for tests of the deductions register: a temporary directory of office
 * tables and a settings file, a register session drawn on a virtual terminal, and helpers that
 * fill the office's tables row by row. The Office constructor creates the tables and settings
 * before start_session. A test then opens a table set, browses a period and optionally limits
 * ZAZIDOV to it. Each add_* helper appends, sets fields, commits and unlocks. OtherStation forks a
 * second process that holds one record lock until it is destroyed, and typed, enters and cat build
 * the key sequences fed to the terminal.
 */
#include "office_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/codepage.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace deductions::testing {

namespace fs = std::filesystem;
using core::Decimal;

// The text must be a valid decimal: the result of the parse is dereferenced directly.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Sets only the listed columns, each at index size_t(k); all others keep the default Decimal.
reg::EntryAmounts amounts(const Columns& c) {
  reg::EntryAmounts a{};
  for (const auto& [k, v] : c) a[size_t(k)] = dec(v);
  return a;
}

// Adds every column onto a default-constructed Decimal.
Decimal total(const reg::EntryAmounts& a) {
  Decimal sum;
  for (const Decimal& v : a) sum += v;
  return sum;
}

// One key code per character: "12" gives the codes of '1' and '2'.
std::vector<int> typed(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }

std::vector<int> enters(int n) { return std::vector<int>(size_t(n), screen::key::kEnter); }

// Joins the key sequences in the order given.
std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

namespace {

// ASSERT_TRUE in a void helper returns only from must, so the calling helper goes on to its next
// step after a failure.
void must(const core::Status& st) { ASSERT_TRUE(st.is_ok()) << st.to_string(); }

}  // namespace

// The child opens the table on its own, tries to lock record recno, reports '1' or '0', then
// blocks in await until the parent lets go. _exit ends it without running destructors copied from
// the parent by the fork.
OtherStation::OtherStation(const std::string& table_path, uint32_t recno)
    : child_([&](testing_support::Link& parent) {
        auto a = xbase::WorkArea::open(table_path, {});
        parent.signal(a.is_ok() && a.value()->rlock(recno).is_ok() ? '1' : '0');
        parent.await();
        ::_exit(0);
        return 0;
      }) {
  char b = 0;
  // True only when the child started, answered, and its answer was '1'.
  holds_ = child_.started() && child_.await(&b) && b == '1';
}

// The link is closed before the wait, so the child's await can end and the child can exit.
OtherStation::~OtherStation() {
  child_.close_ends();
  (void)child_.wait();
}

// The process id and the counter together keep directories of different Office objects and test
// processes apart; remove_all clears a leftover from an earlier run with the same name.
Office::Office() {
  static int counter = 0;
  dir_ = fs::temp_directory_path() / ("deductions_" + std::to_string(::getpid()) + "_" +
                                      std::to_string(++counter));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  must(xveldra::create_office_tables(dir_.string(), core::CodePage::kCp852));
  // An office has its settings: no lock, nothing but the defaults.
  set_office_settings("[locks]\n");
  start_session();
}

// Uses a directory that already exists: no tables are created and no settings are written.
// owns_dir_ false keeps the destructor from clearing the config dir or removing the directory.
Office::Office(const fs::path& existing) : dir_(existing), owns_dir_(false) { start_session(); }

void Office::start_session() {
  // vt_ stays a raw pointer after the session's backend takes ownership of it, so it is valid only
  // while session_ lives.
  vt_ = new screen::VirtualTerminal();
  session_ = std::make_unique<reg::Session>(xtarnvik::TFONTEKRAN::New(
      std::unique_ptr<screen::Backend>(vt_), core::CodePage::kCp852));
  s().suite.p_przds = xveldra::przeds_code("FIRMA A");
  s().suite.p_zkld = "1";
  s().suite.p_query = 1;
  s().suite.lib.tables_dir = dir_.string();
  xtarnvik::table_session(s().base()).set_tables_dir(dir_.string());
  auto& retry = xtarnvik::table_session(s().base()).lock_retry();
  // Two attempts with a sleep that does nothing make a lock conflict fail at once instead of
  // waiting.
  retry.attempts = 2;
  retry.sleep = [](std::chrono::milliseconds) {};
}

// The register scope is released before the tables are closed, and the session, which owns vt_,
// goes last.
Office::~Office() {
  if (owns_dir_) xtarnvik::set_config_dir("");
  scope_.reset();
  EXPECT_TRUE(xtarnvik::table_session(s().base()).tables().close_all());
  session_.reset();
  if (owns_dir_) fs::remove_all(dir_);
}

xbase::WorkArea& Office::area(std::string_view alias) {
  xbase::WorkArea* a = xtarnvik::find_area(s().base(), alias);
  // Throws instead of returning null, so helpers on a table that is not open fail loudly.
  if (a == nullptr) throw std::runtime_error("table not open: " + std::string(alias));
  return *a;
}

void Office::set_commits(const xbase::CommitOptions& commits) {
  // The options go to both the table session and the library settings.
  xtarnvik::table_session(s().base()).set_commits(commits);
  s().suite.lib.commits = commits;
}

// A null text makes ZAZIDOV.CFG a directory, so it cannot be read as a file; remove_all first
// clears either kind.
void Office::set_office_settings(const char* text) {
  xtarnvik::set_config_dir(dir_.string());
  const fs::path file = dir_ / "ZAZIDOV.CFG";
  fs::remove_all(file);
  if (text) std::ofstream(file) << text;
  else fs::create_directory(file);
}

::testing::AssertionResult Office::tells_only(const std::function<void()>& routine, const char* text) {
  // The routine must read exactly the one queued Enter and wait exactly once, and the text,
  // converted to CP852, must show on a screen from index from on.
  const size_t from = vt_->at_wait().size();
  vt_->add_key(screen::key::kEnter);
  routine();
  if (vt_->keys_left() != 0) return ::testing::AssertionFailure() << "the key was not read";
  if (vt_->at_wait().size() != from + 1) {
    return ::testing::AssertionFailure() << vt_->at_wait().size() - from << " screens waited for a key";
  }
  if (vt_->first_showing(core::polish(text, core::CodePage::kCp852), from) == nullptr) {
    return ::testing::AssertionFailure() << "not shown: " << text;
  }
  return ::testing::AssertionSuccess();
}

void Office::open_set(std::string_view set) {
  ASSERT_TRUE(xtarnvik::_OPEN_SET(s().base(), set, ""));
}

void Office::set_quarterly(bool q) { s().suite.lib.quarterly = q; }

void Office::browse(int year, int month) {
  reg::RegisterContext rc;
  rc._rok = year;
  rc.mc = month;
  rc.mies = reg::first_day_of_month(month, year);
  // A quarterly office starts at MIES_PK(month) and records the quarter's bounds in mies_p and
  // mies_k.
  if (s().suite.lib.quarterly) {
    rc.mc = reg::MIES_PK(month);
    rc.mies = reg::first_day_of_month(rc.mc, year);
    rc.mies_p = reg::MIES_PK(month);
    rc.mies_k = reg::MIES_KK(month);
    rc.rok_p = year;
  }
  // The old scope is dropped before the new one is built, so two scopes never exist at once.
  scope_.reset();
  scope_ = std::make_unique<reg::RegisterScope>(s(), rc);
  // Requires RYCZAL_S to be open; area throws otherwise.
  ASSERT_TRUE(xveldra::UST_MCPODS(s().suite, area("RYCZAL_S"), year, rc.mc));
  xtarnvik::select_area(s().base(), "ZAZIDOV");
}

void Office::limit_to_period() {
  const reg::RegisterContext& rc = *s().reg;
  const bool quarterly = s().suite.lib.quarterly;
  auto& ctx = s().base();
  xtarnvik::select_area(ctx, "ZAZIDOV");
  // The scope runs from the first month's key to the last month's key: MIES_KK of the month when
  // quarterly, otherwise the same month.
  xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeTop, reg::period_key(s(), rc._rok, rc.mc));
  xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeBottom,
                        reg::period_key(s(), rc._rok, quarterly ? reg::MIES_KK(rc.mc) : rc.mc));
  must(area("ZAZIDOV").go_top());
}

void Office::add_period(int year, int month, const Columns& revenue, const Columns& deductions,
                        int status) {
  auto& a = area("RYCZAL_S");
  must(a.append_blank());
  must(a.set_char("PRZEDS", s().suite.p_przds));
  must(a.set_char("ZAKLAD", s().suite.p_zkld));
  must(a.set_decimal("ROK", Decimal::from_int(year)));
  must(a.set_decimal("MIESIAC", Decimal::from_int(month)));
  must(a.set_decimal("STATUS", Decimal::from_int(status)));
  for (const auto& [k, v] : revenue) must(a.set_decimal(reg::przych_field(k), dec(v)));
  for (const auto& [k, v] : deductions) must(a.set_decimal(reg::odlicz_field(k), dec(v)));
  must(a.commit());
  must(a.unlock_all());
}

void Office::add_person(const std::string& id, const std::string& nazwisko,
                        const std::string& imie1, const std::string& imie2,
                        const std::string& skarbowy) {
  auto& a = area("PODATNIK");
  must(a.append_blank());
  must(a.set_char("PODATNIK", id));
  must(a.set_char("NAZWISKO", nazwisko));
  must(a.set_char("IMIE1", imie1));
  must(a.set_char("IMIE2", imie2));
  must(a.set_char("SKARBOWY", skarbowy));
  must(a.set_char("ULICA", "Polna"));
  must(a.set_char("NRDOMU", "7"));
  must(a.set_char("MIEJSCOW", "Radom"));
  must(a.set_char("KOD", "26-600"));
  must(a.set_char("NIP", "7960001122"));
  must(a.commit());
  must(a.unlock_all());
}

void Office::add_owner(int year, const std::string& id, int wybrany, const std::string& przeds) {
  auto& a = area("WLASNOSC");
  must(a.append_blank());
  // An empty przeds takes the session's p_przds.
  must(a.set_char("PRZEDS", przeds.empty() ? s().suite.p_przds : przeds));
  must(a.set_decimal("ROK", Decimal::from_int(year)));
  must(a.set_char("PODATNIK", id));
  must(a.set_decimal("WYBRANY", Decimal::from_int(wybrany)));
  must(a.commit());
  must(a.unlock_all());
}

void Office::add_tax_office(const std::string& code, const std::string& name,
                            const std::string& konto) {
  auto& a = area("SKARBOWY");
  must(a.append_blank());
  must(a.set_char("SKARBOWY", code));
  must(a.set_char("NAZWA", name));
  must(a.set_char("ULICA", "Grzybowska"));
  must(a.set_char("NRDOMU", "80"));
  must(a.set_char("KOD", "26-600"));
  must(a.set_char("MIEJSCOW", "Radom"));
  must(a.set_char("KONTO", konto));
  must(a.commit());
  must(a.unlock_all());
}

void Office::add_health(const std::string& id, int year, int month, const char* ubezp_zdr) {
  auto& a = area("PODATN_S");
  must(a.append_blank());
  must(a.set_char("PODATNIK", id));
  must(a.set_decimal("ROK", Decimal::from_int(year)));
  must(a.set_decimal("MIESIAC", Decimal::from_int(month)));
  must(a.set_decimal("UBEZP_ZDR", dec(ubezp_zdr)));
  must(a.commit());
  must(a.unlock_all());
}

void Office::add_entry(const core::Date& data_przch, int lp, const std::string& status_poz,
                       const Columns& przych, const std::string& nr_dow) {
  auto& a = area("ZAZIDOV");
  must(a.append_blank());
  must(a.set_char("PRZEDS", s().suite.p_przds));
  must(a.set_char("ZAKLAD", s().suite.p_zkld));
  must(a.set_decimal("LP", Decimal::from_int(lp)));
  must(a.set_date("DATA_WPISU", data_przch));
  must(a.set_date("DATA_PRZCH", data_przch));
  must(a.set_char("STATUS_POZ", status_poz));
  must(a.set_char("NR_DOW_SPR", nr_dow));
  for (const auto& [k, v] : przych) must(a.set_decimal(reg::przych_field(k), dec(v)));
  must(a.commit());
  must(a.unlock_all());
}

void Office::append_blank_entry() {
  auto& a = area("ZAZIDOV");
  must(a.append_blank());
  must(a.set_char("PRZEDS", s().suite.p_przds));
  must(a.set_char("ZAKLAD", s().suite.p_zkld));
  // Dereferences s().reg, so a period must have been browsed first.
  must(a.set_date("DATA_WPISU", s().reg->mies));
  must(a.commit());
}

reg::PeriodTotals Office::period(int year, int month) {
  auto& a = area("RYCZAL_S");
  // Restores the record position afterwards; default totals are returned when the seek fails or
  // finds nothing.
  const uint32_t back = a.recno();
  auto found = a.seek(xbase::Value(xveldra::period_key(s().suite.p_przds, s().suite.p_zkld, year, month)));
  reg::PeriodTotals t;
  if (found.is_ok() && found.value()) t = reg::period_totals(a);
  must(a.go_to(back));
  return t;
}

int Office::entry_count() {
  auto& a = area("ZAZIDOV");
  auto n = a.key_count();
  // -1 when the key count cannot be read.
  return n.is_ok() ? static_cast<int>(n.value()) : -1;
}

}  // namespace deductions::testing
