// A small office for the suites of the routines above the register
// (deductions, periods, exports, printouts): the suite's tables in a
// temporary directory, a session on the virtual terminal, the register table
// set open as the register browse leaves it, and helpers that put records in.
// Each of those suites compiles office_support.cc (its deps.cmake), so it
// uses the register layer and what lies below it, nothing above.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/date.h"
#include "core/decimal.h"
#include "register/session.h"
#include "register/totals.h"
#include "screen/virtual_terminal.h"
#include "second_process.h"
#include "xbase/area/work_area.h"

namespace deductions::testing {

core::Decimal dec(const char* text);
// Amounts by column: {{1, "100.00"}, {3, "50.00"}}.
using Columns = std::map<int, const char*>;
reg::EntryAmounts amounts(const Columns& c);
// The sum of an entry's ten columns.
core::Decimal total(const reg::EntryAmounts& a);

// Key scripts: the keys of a text, n times Enter, parts one after another.
std::vector<int> typed(const std::string& text);
std::vector<int> enters(int n);
std::vector<int> cat(std::initializer_list<std::vector<int>> parts);

// Another station: a child process that opens a table and holds the lock of
// one record until the object goes (or the parent dies: its pipe then
// reads as closed).
class OtherStation {
 public:
  OtherStation(const std::string& table_path, uint32_t recno);
  ~OtherStation();
  OtherStation(const OtherStation&) = delete;
  OtherStation& operator=(const OtherStation&) = delete;
  bool holds() const { return holds_; }

 private:
  testing_support::SecondProcess child_;
  bool holds_ = false;
};

class Office {
 public:
  Office();
  // Another station of the office in `existing` (a second process's view of
  // the same tables); the directory is left alone when it goes.
  explicit Office(const std::filesystem::path& existing);
  ~Office();
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;

  reg::Session& s() { return *session_; }
  screen::VirtualTerminal& vt() { return *vt_; }
  const std::filesystem::path& dir() const { return dir_; }
  xbase::WorkArea& area(std::string_view alias);
  // How the tables this station opens from now on commit (as the office's
  // settings tell zazidov at its start).
  void set_commits(const xbase::CommitOptions& commits);

  // The office's directory becomes the configuration directory, its
  // settings file ZAZIDOV.CFG holding `text`; nullptr puts a directory in
  // the file's place (settings that exist but cannot be read).
  void set_office_settings(const char* text);
  // Runs `routine` with Enter as the only key: success when it showed one
  // screen, a message holding `text` (7-bit notation) that the key closed.
  ::testing::AssertionResult tells_only(const std::function<void()>& routine, const char* text);

  // Opens `set` (the register set by default) from the office's directory.
  void open_set(std::string_view set = kRegisterSet);
  static constexpr std::string_view kRegisterSet =
      "ZAKLAD_S | PODATNIK | PODATN_S | PRZEDS | KEDUZAKL | ZAKLAD | WLASNOSC | ZAZIDOV | "
      "RYCZAL_S | SKARBOWY";

  // The register context of a browsed month (for a quarterly taxpayer the
  // quarter's first month) and `RYCZAL_S` on its period record.
  void browse(int year, int month);
  void set_quarterly(bool q);
  // `ZAZIDOV` limited to the browsed range and on its first entry, as the
  // browse leaves it for its key handler.
  void limit_to_period();

  // Records (the set must be open).
  void add_period(int year, int month, const Columns& revenue, const Columns& deductions = {},
                  int status = 0);
  void add_person(const std::string& id, const std::string& nazwisko, const std::string& imie1,
                  const std::string& imie2 = "", const std::string& skarbowy = "");
  void add_owner(int year, const std::string& id, int wybrany = 0,
                 const std::string& przeds = "");
  void add_tax_office(const std::string& code, const std::string& name, const std::string& konto);
  void add_health(const std::string& id, int year, int month, const char* ubezp_zdr);
  // An entry of the register, written and unlocked; stays current.
  void add_entry(const core::Date& data_przch, int lp, const std::string& status_poz,
                 const Columns& przych, const std::string& nr_dow = "");
  // The key handler's blank entry: appended, locked, enterprise, plant and
  // the entry date set.
  void append_blank_entry();

  // The period record of a settlement month, read afresh.
  reg::PeriodTotals period(int year, int month);
  // Visible entries of `ZAZIDOV`.
  int entry_count();

 private:
  void start_session();

  std::filesystem::path dir_;
  bool owns_dir_ = true;
  screen::VirtualTerminal* vt_ = nullptr;
  std::unique_ptr<reg::Session> session_;
  std::unique_ptr<reg::RegisterScope> scope_;
};

}  // namespace deductions::testing
