/*
 * Runs one Kervil export from the menu: `JPK_RAP` asks whether to export, reads the parameters and
 * the period, opens the table set and picks the pre-2022 or 2022 run by the year of the period's
 * first day. Both runs go through `export_run`. It checks the office's JPK directory, makes the
 * work directory and creates the run-control file. It then writes the error file's opening, the
 * header, the subject and the rows tables, and starts the generator only when every step succeeded
 * and at least one row was written. The control file is erased at the end whenever it was made,
 * and the previously selected alias is restored.
 */
#include "exports/jpk_run.h"

#include <exception>
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "exports/rows.h"
#include "xmerlo/paths.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"

namespace exports {

namespace {

// The mode string passed to `_OPEN_SET` has one character per alias here: 11 aliases and 11
// characters, so adding a table needs a matching character.
constexpr const char* kSet =
    "ZAKLAD_S | PODATNIK | PODATN_S | PRZEDS | KEDUZAKL | ZAKLAD | WLASNOSC | RYCZ_STA | "
    "ZAZIDOV | RYCZAL_S | SKARBOWY";

// Whether the generator will have the office's JPK directory to write its
// file into: it makes the directory itself, not the one above it. One that
// cannot be had is told before the work starts, not after the whole export.
bool jpk_directory_can_be_had(reg::Session& s) {
  const std::string& jpk = s.suite.p_jpkkat;
  if (core::alltrim(jpk).empty()) return true;  // told by the generator's start
  const std::string host = core::absolute_path(xmerlo::host_path(jpk));
  if (xmerlo::ISDIR(host)) return true;
  const std::string parent = core::directory_of(host);
  // A missing directory whose parent exists can be created by the generator; if a plain file
  // stands at the path, the export is refused.
  if (xmerlo::ISDIR(parent) && !std::filesystem::exists(host)) return true;
  xtarnvik::KOM3(s.base(),
                 {"Nie ma katalogu na pliki JPK (jpk_dir w pliku VELDRA.CFG):", xmerlo::shown_path(host),
                  xmerlo::ISDIR(parent) ? "W jego miejscu jest plik." : "Nie ma tex` katalogu, w kto`rym mial`by powstac`.",
                  "Popraw jpk_dir albo utwo`rz katalog. Eksport nie zostal` rozpocze`ty."},
                 0, 0, 7);
  return false;
}

bool export_run(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, int celzloz, const std::string& kodwal, bool v2022) {
  auto& ctx = s.base();
  // Checked before `MAKEPATH`, so a bad `jpk_dir` is reported before any directory is created or
  // any work starts.
  if (!jpk_directory_can_be_had(s)) return false;
  const std::string dir = xveldra::JPK_KATALOG(s.suite);
  bool zwrot = true;
  bool ok_dok = true;
  bool jest_pl_k = false;
  std::string skrot;

  if (!xmerlo::ISDIR(dir)) {
    // Every missing level: an enterprise whose data directory is not there
    // yet still gets its work directory.
    (void)xtarnvik::MAKEPATH(dir);
    if (!xmerlo::ISDIR(dir)) {
      xtarnvik::KOM3(ctx,
                     {"Nie utworzony katalog", xmerlo::host_path(dir + "\\"),
                      "Dalsze dzial`anie programu niemox`liwe!"},
                     0, 0, 5);
      zwrot = false;
    }
  }
  if (zwrot) {
    // `jest_pl_k` records that the control file exists, so it is erased at the end even if a later
    // step fails.
    zwrot = steps.PLIK_KONTR(kReportName);
    jest_pl_k = zwrot;
  }
  RowsOutcome rows;
  if (zwrot) {
    try {
      steps.JPKERRINI(dir + "\\" + kReportName + ".err", kReportName, first, last);
      // The 2022 layout passes variant 3 to the header and the older layout passes 0.
      if (!steps.B_EPNAGL("EP", celzloz, first, last, kodwal, v2022 ? 3 : 0)) ok_dok = false;
      if (!steps.B_EPPODM1("EP", skrot)) ok_dok = false;
      const bool built = v2022 ? B_EPWIER22(s, steps, first, last, ok_dok, &rows)
                               : B_EPWIERSZ(s, steps, first, last, ok_dok, &rows);
      if (!built) zwrot = false;
    } catch (const std::exception& e) {
      // Whatever broke out left the tables partial or stale: the generator
      // must not read them.
      ok_dok = false;
      steps.JPKERRZAP({"Przygotowanie danych przerwane:", e.what()});
    }
    // This runs after the try block, so the error file is closed even when an exception ended the
    // preparation.
    steps.JPKERRCLR();
  }
  if (zwrot && ok_dok) {
    // `rows` is only filled once the rows builder has run; otherwise it keeps its default of 0
    // rows.
    if (rows.rows == 0) {
      // The published schemas accept no file without rows.
      xtarnvik::KOM3(ctx, "Brak wpiso`w w zadanym okresie!", 0, 0, 3);
    } else {
      zwrot = steps.JPK_RUNLINK(kReportName, start_array(s, skrot));
    }
  }
  if (jest_pl_k) {
    xtarnvik::erase_file(xmerlo::host_path(dir + "\\" + kReportName + ".ktr"));
  }
  return zwrot;
}

}  // namespace

void reporting_period(const xveldra::JpkPeriodValues& values, core::Date& first,
                      core::Date& last) {
  // For example, "M" with `okres` "202403" gives first 2024-03-01 and last 2024-03-31, taken from
  // `EOM`.
  if (values.tekst_1 == "D") {
    first = values._data_dok;
    last = values._data_dok;
  } else if (values.tekst_1 == "M") {
    first = xtarnvik::STOD(values.okres + "01");
    last = xtarnvik::EOM(first);
  } else {
    first = values._data_od;
    last = values._data_do;
  }
}

std::vector<std::string> start_array(const reg::Session& s, const std::string& skrot) {
  return {xveldra::JPK_KATALOG(s.suite), core::str(int64_t(s.suite.p_pol), 10), skrot,
          s.suite.p_jpkkat};
}

bool ZR_BAZY(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
             const core::Date& last, int celzloz, const std::string& kodwal) {
  return export_run(s, steps, first, last, celzloz, kodwal, false);
}

bool ZR_BAZY_22(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, int celzloz, const std::string& kodwal) {
  return export_run(s, steps, first, last, celzloz, kodwal, true);
}

bool JPK_RAP(reg::Session& s, xveldra::JpkSteps& steps) {
  auto& ctx = s.base();
  xtarnvik::TableSession& tables = xtarnvik::table_session(ctx);
  const std::string previous = tables.selected_alias();
  xveldra::JpkPeriodValues values;
  values._data_od = values._data_do = core::Date::today();
  // A day's export is of the day the office works on.
  values._data_dok = s.suite.pik_data;
  int celzloz = 1;
  std::string kodwal = "PLN";
  if (xtarnvik::DECYZJA(ctx, false, "Chcesz wygenerowac` jednorodny plik kontrolny?") &&
      steps.JPK_PAR("EWP", celzloz, kodwal) && steps.JPK_CZASY("Okres raportowania", values)) {
    const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych...");
    const bool open = xtarnvik::_OPEN_SET(ctx, kSet, "SSSSSSSSSSS");
    xtarnvik::ZWIN(ctx, wait);
    if (open) {
      core::Date first, last;
      reporting_period(values, first, last);
      // Only the first day's year decides, so a range running from December 2021 into 2022 is
      // exported in the pre-2022 layout.
      if (first.year() < 2022) {
        (void)ZR_BAZY(s, steps, first, last, celzloz, kodwal);
      } else {
        (void)ZR_BAZY_22(s, steps, first, last, celzloz, kodwal);
      }
      // Closing "ZAKLAD_S" is reached only when the set opened.
      xtarnvik::_CLOSE_SET(ctx, "ZAKLAD_S");
    }
  }
  // Restored on every path, including when the user declines or cancels a dialog.
  tables.select(previous);
  return true;
}

bool JPK_RAP(reg::Session& s) {
  xveldra::SuiteJpkSteps steps(s.base(), s.suite);
  return JPK_RAP(s, steps);
}

}  // namespace exports
