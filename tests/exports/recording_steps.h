// A stand-in for the suite library's JPK steps that records every call and
// answers as the test sets it up.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "xmerlo/paths.h"
#include "xveldra/jpk_steps.h"

namespace exports::testing {

// Each override appends its name to calls, except JPKERRZAP, which only stores its lines in
// errors, so tests check the order of steps and the reported messages separately.
class RecordingSteps : public xveldra::JpkSteps {
 public:
  // suite_ is kept by reference, so the SuiteContext given must outlive this object; it is used
  // only to build the run-control file path.
  explicit RecordingSteps(const xveldra::SuiteContext& suite) : suite_(suite) {}

  // Answers.
  bool par_ok = true, czasy_ok = true, kontr_ok = true, nagl_ok = true, podm_ok = true,
       runlink_ok = true;
  xveldra::JpkPeriodValues period;  // what JPK_CZASY leaves
  xveldra::JpkPeriodValues period_offered;  // what JPK_CZASY was given
  std::string skrot = "FIRMA A";

  // What was called, in order ("JPK_PAR", "B_EPNAGL", ...).
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> errors;
  core::Date nagl_from, nagl_to;
  int nagl_variant = -1;
  std::vector<std::string> runlink_args;
  bool ktr_existed_at_runlink = false;

  std::string ktr_path() const {
    return xmerlo::host_path(xveldra::JPK_KATALOG(suite_) + "\\Kervil.ktr");
  }

  bool JPK_PAR(std::string_view, int& celzloz, std::string& kodwal) override {
    calls.push_back("JPK_PAR");
    // These values are set whatever par_ok is.
    celzloz = 1;
    kodwal = "PLN";
    return par_ok;
  }
  bool JPK_CZASY(std::string_view, xveldra::JpkPeriodValues& values) override {
    calls.push_back("JPK_CZASY");
    // The incoming values are saved first; they are replaced by period only when czasy_ok is true,
    // so on failure the caller keeps what it passed.
    period_offered = values;
    if (czasy_ok) values = period;
    return czasy_ok;
  }
  bool PLIK_KONTR(std::string_view) override {
    calls.push_back("PLIK_KONTR");
    // The control file is written only on success, which is what JPK_RUNLINK later looks for.
    if (kontr_ok) std::ofstream(ktr_path()) << "1\r\n";
    return kontr_ok;
  }
  void JPKERRINI(std::string_view, std::string_view, const core::Date&, const core::Date&) override {
    calls.push_back("JPKERRINI");
  }
  void JPKERRZAP(const std::vector<std::string>& lines) override { errors.push_back(lines); }
  void JPKERRCLR() override { calls.push_back("JPKERRCLR"); }
  bool B_EPNAGL(std::string_view, int, const core::Date& from, const core::Date& to,
                std::string_view, int variant) override {
    calls.push_back("B_EPNAGL");
    nagl_from = from;
    nagl_to = to;
    nagl_variant = variant;
    return nagl_ok;
  }
  bool B_EPPODM1(std::string_view, std::string& s) override {
    calls.push_back("B_EPPODM1");
    // skrot is handed out even when podm_ok is false.
    s = skrot;
    return podm_ok;
  }
  bool JPK_RUNLINK(std::string_view, const std::vector<std::string>& args) override {
    calls.push_back("JPK_RUNLINK");
    runlink_args = args;
    // This lets a test see whether the run-control file was in place when the generator step was
    // called.
    ktr_existed_at_runlink = std::ifstream(ktr_path()).good();
    return runlink_ok;
  }

 private:
  const xveldra::SuiteContext& suite_;
};

}  // namespace exports::testing
