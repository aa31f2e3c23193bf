// The run files of a JPK preparation: the JPK work directory, the
// run-control file and the preparation error file (formats in jpk_steps.h).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "core/codepage.h"
#include "xbase/io/replace_file.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/viewer.h"
#include "xveldra/jpk_steps.h"

namespace xveldra {

std::string JPK_KATALOG(const SuiteContext& suite) {
  return xtarnvik::PRZEDS_PATH(suite.p_przds) + "JPKTMP_" + suite.p_zkld;
}

SuiteJpkSteps::SuiteJpkSteps(xtarnvik::BaseContext& ctx, SuiteContext& suite)
    : ctx_(ctx), suite_(suite) {}

SuiteJpkSteps::~SuiteJpkSteps() {
  if (control_fd_ >= 0) ::close(control_fd_);
}

bool SuiteJpkSteps::PLIK_KONTR(std::string_view name) {
  const std::string path = xmerlo::host_path(JPK_KATALOG(suite_) + "\\" + std::string(name) + ".ktr");
  if (control_fd_ >= 0) ::close(control_fd_);
  control_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (control_fd_ < 0) {
    xtarnvik::KOM3(ctx_, {"Nie mox`na utworzyc` pliku kontrolnego", path}, 0, 0, 5);
    return false;
  }
  // A run that lives holds the lock; a file without one was left by a run
  // that died and is taken over.
  if (::flock(control_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(control_fd_);
    control_fd_ = -1;
    xtarnvik::KOM3(ctx_, {"Przygotowanie pliku JPK dla tego zakl`adu", "trwa na innym stanowisku!"},
                   0, 0, 5);
    return false;
  }
  const std::string line = std::to_string(::getpid()) + "\r\n";
  if (::ftruncate(control_fd_, 0) != 0 || ::write(control_fd_, line.data(), line.size()) < 0) {
    // The lock alone guards the run; the text only names it.
  }
  return true;
}

void SuiteJpkSteps::JPKERRINI(std::string_view file, std::string_view name,
                              const core::Date& from, const core::Date& to) {
  error_file_ = xmerlo::host_path(file);
  error_count_ = 0;
  error_open_ = true;
  error_text_ = core::polish("Bl`e`dy przygotowania danych " + std::string(name) + " za okres " +
                                 from.dmy() + " - " + to.dmy(),
                             suite_.p_pol) +
                "\r\n\r\n";
  // An error file of an earlier run must not be taken for this run's.
  if (::unlink(error_file_.c_str()) != 0) {
    // Nothing to remove.
  }
}

void SuiteJpkSteps::JPKERRZAP(const std::vector<std::string>& lines) {
  if (!error_open_) return;
  ++error_count_;
  for (const std::string& l : lines) error_text_ += core::polish(l, suite_.p_pol) + "\r\n";
  error_text_ += "\r\n";
}

void SuiteJpkSteps::JPKERRCLR() {
  if (!error_open_) return;
  error_open_ = false;
  if (error_count_ == 0) return;
  const core::Status st = xbase::replace_file(error_file_, error_text_, suite_.lib.commits);
  if (!st.is_ok()) {
    xtarnvik::KOM3(ctx_, {"Nie mox`na zapisac` pliku bl`e`do`w", error_file_}, 0, 0, 5);
  }
  // The user sees every error of the run at once, before anything else.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < error_text_.size()) {
    size_t end = error_text_.find("\r\n", start);
    if (end == std::string::npos) end = error_text_.size();
    lines.push_back(error_text_.substr(start, end - start));
    start = end + 2;
  }
  xtarnvik::view_lines(ctx_, lines, "Bl`e`dy przygotowania danych");
}

}  // namespace xveldra
