// The suite library's steps of a JPK preparation: the questions of the run
// (`JPK_PAR`, `JPK_CZASY`), the run-control file (`PLIK_KONTR`), the
// preparation error file (`JPKERRINI`, `JPKERRZAP`, `JPKERRCLR`), the header
// and subject exchange tables (`B_EPNAGL`, `B_EPPODM1`) and the start of the
// generator (`JPK_RUNLINK`).
//
// The steps form one interface so that an export run can be driven by a
// recording stand-in in tests; SuiteJpkSteps is the suite library's own.
// Every file of a run lives in the JPK work directory of the current
// enterprise and plant (JPK_KATALOG), which the steps compute themselves.
//
// Files written in the JPK work directory (NAME is the report kind's name):
//
//   NAME.ktr   run-control file: one line "<station> <pid>" of the run that
//              holds it. The run keeps a lock on it (flock) while it runs,
//              so a second run of the same plant is refused while the first
//              one lives; a file left by a run that died is taken over.
//   NAME.err   preparation error file: text in the suite's Polish-letter
//              standard, CR LF lines; a title line with the kind and the
//              period, then each error's lines, a blank line after each.
//   EPNAGL     the header table and EPPODM1 the subject table, one record
//              each, in the layouts of exchange/jpk_exchange.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"

namespace xveldra {

// What `JPK_CZASY` leaves for the run.
struct JpkPeriodValues {
  std::string tekst_1 = "O";  // "D" one day, "M" one month, else a range
  core::Date _data_dok;       // the day of a one-day period
  core::Date _data_od;        // first day of a range
  core::Date _data_do;        // last day of a range
  std::string okres;          // a month's period as "YYYYMM"
};

// The JPK work directory of the current enterprise and plant, a path text
// without a trailing "\": PRZEDS_PATH(p_przds) + "JPKTMP_" + p_zkld.
std::string JPK_KATALOG(const SuiteContext& suite);

class JpkSteps {
 public:
  virtual ~JpkSteps() = default;
  // The purpose of submission and the currency; true when accepted.
  virtual bool JPK_PAR(std::string_view kind, int& celzloz, std::string& kodwal) = 0;
  // The reporting period; true when accepted, `values` filled.
  virtual bool JPK_CZASY(std::string_view title, JpkPeriodValues& values) = 0;
  // Grants the run-control file NAME.ktr; false: the run must not go on.
  virtual bool PLIK_KONTR(std::string_view name) = 0;
  // Opens the preparation error file `file` (a path text) of a run.
  virtual void JPKERRINI(std::string_view file, std::string_view name, const core::Date& from,
                         const core::Date& to) = 0;
  // Adds one error (its lines) to the open error file.
  virtual void JPKERRZAP(const std::vector<std::string>& lines) = 0;
  // Ends the error collection of the run.
  virtual void JPKERRCLR() = 0;
  // Builds the header table; `variant` 3 marks the 2022 form, 0 none.
  virtual bool B_EPNAGL(std::string_view prefix, int celzloz, const core::Date& from,
                        const core::Date& to, std::string_view kodwal, int variant) = 0;
  // Builds the subject table; `skrot` receives the taxpayer's short name.
  virtual bool B_EPPODM1(std::string_view prefix, std::string& skrot) = 0;
  // Starts the generator with the start array as its parameters, waits for
  // it and tells the user the outcome; true after a successful run.
  virtual bool JPK_RUNLINK(std::string_view name, const std::vector<std::string>& args) = 0;
};

// The generator's argument vector made of a start array: element n becomes
// parameter n, one argument each (blanks inside kept), the blanks around
// the code of the Polish-letter standard (element 2) dropped.
std::vector<std::string> runlink_arguments(const std::vector<std::string>& start_array);

// The suite library's steps, working on the session's screen and suite
// context.
class SuiteJpkSteps : public JpkSteps {
 public:
  SuiteJpkSteps(xtarnvik::BaseContext& ctx, SuiteContext& suite);
  ~SuiteJpkSteps() override;

  bool JPK_PAR(std::string_view kind, int& celzloz, std::string& kodwal) override;
  bool JPK_CZASY(std::string_view title, JpkPeriodValues& values) override;
  bool PLIK_KONTR(std::string_view name) override;
  void JPKERRINI(std::string_view file, std::string_view name, const core::Date& from,
                 const core::Date& to) override;
  void JPKERRZAP(const std::vector<std::string>& lines) override;
  void JPKERRCLR() override;
  bool B_EPNAGL(std::string_view prefix, int celzloz, const core::Date& from, const core::Date& to,
                std::string_view kodwal, int variant) override;
  bool B_EPPODM1(std::string_view prefix, std::string& skrot) override;
  bool JPK_RUNLINK(std::string_view name, const std::vector<std::string>& args) override;

  // Host path of the generator's program; default: "kervil" beside the
  // running program.
  void set_generator(std::string path) { generator_ = std::move(path); }

 private:
  xtarnvik::BaseContext& ctx_;
  SuiteContext& suite_;
  std::string generator_;
  int control_fd_ = -1;        // the lock on the run-control file
  std::string error_file_;     // host path of the open error file
  std::string error_text_;     // its text so far
  int error_count_ = 0;
  bool error_open_ = false;
};

}  // namespace xveldra
