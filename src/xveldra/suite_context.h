// The suite context: the values the suite supplies to every program of the
// office (enterprise and plant, working date, question level, printing and
// JPK values, the year's rates), and the suite library's own state behind
// them (the rate table read at set-up, the enterprise's settings).
//
// The program reads these values; only the suite library's routines
// (set-up, choice of enterprise and plant, `CZYTAJ_RYCZ`) change them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/date.h"
#include "core/decimal.h"
#include "xbase/io/commit_options.h"

namespace xveldra {

// Rates in percent of the ten rate columns of one year (index = column).
using YearRates = std::array<core::Decimal, 10>;

// What the suite library keeps for itself between calls.
struct SuiteLibraryState {
  // Host path of the directory of the shared tables (ZAZIDOV, RYCZAL_S and
  // the suite's tables); "" = the configured office's (tables.h).
  std::string tables_dir;
  // How the suite library's opens of those tables commit: the office's
  // choice, given at start (until then, and by default, not synced).
  xbase::CommitOptions commits;

  // The rate table as `INI_ST_RYCZ` read it: year -> rates.
  std::map<int, YearRates> rates;
  bool rates_loaded = false;
  // The year `CZYTAJ_RYCZ` read last and its rates (what `RY_STAW` tells).
  int rates_year = 0;
  YearRates current_rates{};

  // The current enterprise's settings, read by `INI_RYKOL`.
  bool quarterly = false;        // settles quarterly (`CZY_KWARTAL`)
  std::vector<int> column_order; // rate column shown at place 1, 2, ...
  bool column_order_valid = false;
};

struct SuiteContext {
  std::string p_przds;    // enterprise code, full width of `PRZEDS`
  std::string p_zkld;     // plant code, one character
  std::string p_nazwa_p;  // enterprise name
  std::string p_nazwa_z;  // plant name
  core::Date pik_data;    // working date
  std::array<std::string, 12> tab_mies;  // month names, [0] = January
  int p_query = 2;        // question level

  // Printing values.
  int p_licz_wie = 60;    // lines per page
  bool p_graf = true;     // box-drawing frame characters
  bool p_10_cali = false; // narrow printer
  std::string dev_b_on;   // bold on
  std::string dev_b_off;  // bold off

  // JPK values.
  core::CodePage p_pol = core::CodePage::kCp852;  // Polish-letter standard
  std::string p_jpkkat;   // root directory of JPK files

  // Rates in percent of rate columns 0 to 9 for the year read last.
  core::Decimal ry_staw0, ry_staw1, ry_staw2, ry_staw3, ry_staw4;
  core::Decimal ry_staw5, ry_staw6, ry_staw7, ry_staw8, ry_staw9;

  // `ry_stawk` by column number (0 to 9); other numbers reach ry_staw0.
  core::Decimal& ry_staw(int k);
  const core::Decimal& ry_staw(int k) const;

  SuiteLibraryState lib;
};

// The month names as the suite supplies them in `tab_mies` (lower case, in
// the letters of the Polish-letter standard `cp`).
inline std::array<std::string, 12> month_names(core::CodePage cp) {
  static const char* const kNames[12] = {"styczen`",  "luty",         "marzec",   "kwiecien`",
                                         "maj",       "czerwiec",     "lipiec",   "sierpien`",
                                         "wrzesien`", "paz`dziernik", "listopad", "grudzien`"};
  std::array<std::string, 12> out;
  for (int i = 0; i < 12; ++i) out[size_t(i)] = core::polish(kNames[i], cp);
  return out;
}

inline core::Decimal& SuiteContext::ry_staw(int k) {
  switch (k) {
    case 1: return ry_staw1;
    case 2: return ry_staw2;
    case 3: return ry_staw3;
    case 4: return ry_staw4;
    case 5: return ry_staw5;
    case 6: return ry_staw6;
    case 7: return ry_staw7;
    case 8: return ry_staw8;
    case 9: return ry_staw9;
    default: return ry_staw0;
  }
}

inline const core::Decimal& SuiteContext::ry_staw(int k) const {
  return const_cast<SuiteContext*>(this)->ry_staw(k);
}

}  // namespace xveldra
