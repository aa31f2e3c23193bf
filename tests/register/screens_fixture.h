// The fixture of the register's screen tests: tables made for each test, a
// session of one station on a virtual terminal, and the helpers that put
// entries and period records straight into the tables.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "../support/fault_env.h"
#include "../support/require_tool.h"
#include "../support/second_process.h"
#include "../support/tmux_session.h"
#include "core/text.h"
#include "register/browse.h"
#include "register/date_checks.h"
#include "register/entry_form.h"
#include "register/key_handler.h"
#include "register/records.h"
#include "register/renumber.h"
#include "register/routines_above.h"
#include "screen/keys.h"
#include "screen/virtual_terminal.h"
#include "xtarnvik/main_screen.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/temp_files.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace reg {

using core::Decimal;

inline Decimal dec(const char* text) { return *Decimal::parse(text); }

// A table call of a walk over records: checked, and false ends the walk.
inline bool ok(const core::Status& st) {
  EXPECT_TRUE(st.is_ok()) << st.to_string();
  return st.is_ok();
}

// Where the renumbering of the process `pid` keeps its temporary index.
inline std::string temp_index_of(pid_t pid) {
  auto dir = xtarnvik::temp_files_dir();
  EXPECT_TRUE(dir.is_ok()) << dir.status().to_string();
  return (dir.is_ok() ? dir.value() : std::string()) + xtarnvik::process_stem(pid) + "p.cdx";
}

class Register : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("register_screens_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_NO_FATAL_FAILURE(fresh_tables());
  }
  void TearDown() override {
    s_.reset();
    xtarnvik::set_config_dir("");
    std::filesystem::remove_all(dir_);
  }

  // Empty tables and a new session: one case of a table of cases. The
  // tables' directory is the office's configuration directory, with the
  // office's settings at their defaults (no data lock).
  void fresh_tables() {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(xveldra::create_office_tables(dir_.string(), core::CodePage::kCp852));
    std::ofstream(dir_ / "ZAZIDOV.CFG") << "[locks]\n";
    xtarnvik::set_config_dir(dir_.string());
    start_session();
  }

  // A session of one station on the test's tables (also used after fork),
  // on `vt` when given.
  void start_session(screen::VirtualTerminal* vt = nullptr) {
    vt_ = vt != nullptr ? vt : new screen::VirtualTerminal();
    s_ = std::make_unique<Session>(
        xtarnvik::TFONTEKRAN::New(std::unique_ptr<screen::Backend>(vt_)));
    xtarnvik::table_session(s_->base()).set_tables_dir(dir_.string());
    xtarnvik::LockRetry& retry = xtarnvik::table_session(s_->base()).lock_retry();
    retry.attempts = 3;
    retry.pause = std::chrono::milliseconds(1);
    auto& suite = s_->suite;
    suite.lib.tables_dir = dir_.string();
    suite.p_przds = xveldra::przeds_code("FIRMA 1");
    suite.p_zkld = "1";
    suite.tab_mies = xveldra::month_names(core::CodePage::kCp852);
    suite.p_query = 1;
    suite.pik_data = core::Date::from_ymd(2024, 8, 10);
    for (int year = 2002; year <= 2025; ++year) {
      xveldra::YearRates r{};
      for (int k = 0; k < 10; ++k) r[size_t(k)] = Decimal::from_int(k + 1);
      suite.lib.rates[year] = r;
    }
    suite.lib.rates_loaded = true;
    suite.lib.column_order = {8, 5, 3, 1, 0};
    suite.lib.column_order_valid = true;
  }

  Session& s() { return *s_; }

  // The register context and tables as the browse leaves them, for the
  // month (or the quarter starting in it).
  void open_period(int year, int month, bool quarterly = false) {
    s().suite.lib.quarterly = quarterly;
    RegisterContext rc;
    rc._rok = year;
    rc.mc = month;
    rc.mies = core::Date::from_ymd(year, month, 1);
    if (quarterly) {
      rc.mies_p = month;
      rc.mies_k = month + 2;
      rc.rok_p = year;
    }
    s().reg = rc;
    ASSERT_TRUE(xveldra::CZYTAJ_RYCZ(s().suite, year));
    ASSERT_TRUE(xtarnvik::_OPEN_SET(s().base(), "ZAZIDOV | RYCZAL_S", "SS"));
    ASSERT_TRUE(xveldra::UST_MCPODS(s().suite, *ryczal_s_area(s()), year, month));
    xtarnvik::select_area(s().base(), kZazidov);
    auto& ctx = s().base();
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeTop,
                          period_key(s(), year, quarterly ? month : month));
    xtarnvik::CMXSETSCOPE(ctx, xtarnvik::kScopeBottom,
                          period_key(s(), year, quarterly ? month + 2 : month));
    ASSERT_TRUE(zazidov_area(s())->go_top());
  }

  // An entry written straight into ZAZIDOV (kind, revenue date, LP, amounts).
  void put_entry(const std::string& kind, core::Date przch, int lp, int column,
                 const char* amount, const std::string& doc = "FV") {
    xbase::WorkArea& z = *zazidov_area(s());
    ASSERT_TRUE(z.append_blank());
    ASSERT_TRUE(z.set_char("PRZEDS", s().suite.p_przds));
    ASSERT_TRUE(z.set_char("ZAKLAD", s().suite.p_zkld));
    ASSERT_TRUE(z.set_date("DATA_WPISU", przch));
    ASSERT_TRUE(z.set_date("DATA_PRZCH", przch));
    ASSERT_TRUE(z.set_decimal("LP", Decimal::from_int(lp)));
    ASSERT_TRUE(z.set_char("STATUS_POZ", kind));
    ASSERT_TRUE(z.set_char("NR_DOW_SPR", doc));
    ASSERT_TRUE(z.set_decimal(przych_field(column), dec(amount)));
    ASSERT_TRUE(z.commit());
    ASSERT_TRUE(z.unlock_all());
  }

  void set_period(int status, int column = 0, const char* revenue = "0",
                  const char* odl_podat = "0") {
    xbase::WorkArea& r = *ryczal_s_area(s());
    ASSERT_TRUE(r.rlock());
    ASSERT_TRUE(r.set_decimal("STATUS", Decimal::from_int(status)));
    ASSERT_TRUE(r.set_decimal(przych_field(column), dec(revenue)));
    ASSERT_TRUE(r.set_decimal("ODL_PODAT", dec(odl_podat)));
    ASSERT_TRUE(r.commit());
    ASSERT_TRUE(r.unlock_all());
  }

  bool shown_anywhere(std::string_view text) const { return vt_->first_showing(text) != nullptr; }
  // The first screen that shows both texts.
  const screen::CellBuffer* screen_with(std::string_view a, std::string_view b) const {
    for (const screen::CellBuffer& w : vt_->at_wait()) {
      std::string all;
      for (int r = 0; r < screen::kRows; ++r) all += w.row_text(r) + "\n";
      if (all.find(a) != std::string::npos && all.find(b) != std::string::npos) return &w;
    }
    return nullptr;
  }

  std::filesystem::path dir_;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<Session> s_;
};

// Sets LASTKEY as the browse leaves it before calling the key handler.
inline void press(Session& s, int k) {
  while (s.base().screen().stuffed_pending()) s.base().screen().inkey(false);
  s.base().screen().stuff(k);
  s.base().screen().inkey(false);
}

}  // namespace reg
