/*
 * Builds file names for printouts sent to a file. For example, kind "zazidov", enterprise "FIRMA
 * A", plant "1", year 2024 and period "05" give "zazidov_FIRMA_A_1_2024_05".
 */
#include "xveldra/report_names.h"

#include "core/text.h"
#include "xveldra/settlement.h"

namespace xveldra {

std::string report_file_name(const SuiteContext& ctx, std::string_view kind, int year,
                             std::string_view period) {
  std::string przeds(core::alltrim(ctx.p_przds));
  for (char& c : przeds)
    if (c == ' ') c = '_';
  std::string name(kind);
  if (!przeds.empty()) name += "_" + przeds;
  const std::string zkld(core::alltrim(ctx.p_zkld));
  if (!zkld.empty()) name += "_" + zkld;
  name += "_" + core::strzero(year, 4);
  if (!period.empty()) name += "_" + std::string(period);
  return name;
}

std::string report_period(const SuiteContext& ctx, int month) {
  // (month + 2) / 3 is the quarter: month 5 gives 7 / 3 = 2, so "K2".
  if (CZY_KWARTAL(ctx)) return "K" + std::to_string((month + 2) / 3);
  return core::strzero(month, 2);
}

}  // namespace xveldra
