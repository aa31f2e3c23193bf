// The lump-sum rates of the rate table `RYCZ_STA` and the enterprise's
// rate-column order.
//
// Rate column k (0 to 9) is the column whose amount fields end in k; its
// rate for a year is `RYCZ_k` of that year's `RYCZ_STA` record. From 2022
// the register shows the columns in the enterprise's own order (field
// `KOL_STAW` of `PRZEDS`: the column digits in display order; the columns
// listed are the enterprise's active rates).
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/status.h"
#include "xbase/area/work_area.h"
#include "xtarnvik/base_context.h"
#include "xveldra/suite_context.h"

namespace xveldra {

// The order in which `CZYTAJ_RYCZ` fills the values it is given: columns
// 1, 2, 3, 4, 5, 0, 6, 7, 8, 9.
inline constexpr int kCzytajRyczColumns[10] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9};

// Reads every record of an open `RYCZ_STA` into year -> rates (the first
// record of a year wins; records of years outside 1..9999 are skipped).
core::Result<std::map<int, YearRates>> read_rate_table(xbase::WorkArea& rycz_sta);
// The rates of the current record of an open `RYCZ_STA` (columns the table
// lacks read 0).
YearRates rates_of_record(const xbase::WorkArea& rycz_sta);

// Sets up the rates: reads `RYCZ_STA` from the suite's table directory.
core::Status INI_ST_RYCZ(SuiteContext& ctx);

// Makes `year` the rate year that `RY_STAW` reports, without touching the
// context values. False when the rate table has no record of the year
// (the rate year then stays as it was).
bool select_rate_year(SuiteContext& ctx, int year);

// `CZYTAJ_RYCZ`(year, ry_staw1, ry_staw2, ry_staw3, ry_staw4, ry_staw5,
// ry_staw0, ry_staw6, ry_staw7, ry_staw8, ry_staw9): fills the values it
// is given, as many as are passed, with the year's rates of the columns in
// the order kCzytajRyczColumns; a null pointer skips its column. True when
// the year has rates; `RY_STAW` then reports that year. False: nothing is
// filled and the rate year stays as it was.
bool CZYTAJ_RYCZ(SuiteContext& ctx, int year, std::initializer_list<core::Decimal*> values);
// The eleven-argument form on the context's own `ry_staw0` .. `ry_staw9`.
bool CZYTAJ_RYCZ(SuiteContext& ctx, int year);
// CZYTAJ_RYCZ for a routine the user started: a year the rate table does
// not hold is told in a message (false, as CZYTAJ_RYCZ).
bool CZYTAJ_RYCZ(xtarnvik::BaseContext& base, SuiteContext& ctx, int year);

// The rate in percent of column k for the year read last; 0 for a column
// outside 0 to 9 and before any year was read.
core::Decimal RY_STAW(const SuiteContext& ctx, int k);

// Column order. parse_column_order turns `KOL_STAW` text into columns
// (blanks ignored); nullopt when it holds anything but distinct digits.
std::optional<std::vector<int>> parse_column_order(std::string_view text);

// Sets up the enterprise's column order and settlement period: reads the
// `PRZEDS` record of `p_przds` (see settlement.h, load_enterprise).
core::Status INI_RYKOL(SuiteContext& ctx);
// Number of places of the order; 0 when none is defined.
int LEN_KOLEJ(const SuiteContext& ctx);
// The rate column at place i (1 to LEN_KOLEJ); nullopt outside.
std::optional<int> RY_KOLEJ(const SuiteContext& ctx, int place);
// The place of column k, 0 when k is not in the order.
int RY_ASCAN(const SuiteContext& ctx, int column);
// True when the order is defined and usable: at least one place, and every
// column in it has a rate above 0 in the rate year read last.
bool RY_WER_KOL(const SuiteContext& ctx);

}  // namespace xveldra
