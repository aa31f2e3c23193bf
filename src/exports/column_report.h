// The configurable column report of the register: the menu entry
// `G_WYD_EWID` (report type 1 month, 2 year, 3 quarter) and its column
// catalogue `PRZYGOTUJ`, handed to the base library's report generator.
//
// The catalogue has 42 columns: 1 entry date, 2 revenue date, 3 document
// number, 4-13 revenue of the rate columns 5, 4, 3, 2, 1, 6, 7, 8, 9, 0 and
// 14 their total (revenue entries only), 15-25 the same for deductions from
// revenue ("o"), 26-36 for the tax due ("p"), 37 deduction from tax ("z"),
// 38 tax after deductions ("s"), 39 stock-taking ("r"), 40 remarks, 41 the
// entry kind ("f" for revenue), 42 the entry number.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "register/session.h"
#include "xtarnvik/report_generator.h"

namespace exports {

inline constexpr int kCatalogueColumns = 42;

// KOL_GEN: the place 1 to 10 of rate column k within a per-rate group.
int KOL_GEN(int k);

// PRZYGOTUJ: appends the catalogue's columns to the request (values, type
// descriptors, titles with the rates `RY_STAW` of the year read last). The
// widths of columns 3 and 40 come from `zazidov`'s fields.
void PRZYGOTUJ(const reg::Session& s, const xbase::WorkArea& zazidov, xtarnvik::ReportRequest& r);

// The default column choice (three characters per catalogue column) for
// an order of `places` places whose place i shows `column_at`(i) (nullopt:
// not a number). Without an order: the dates, the three group totals, the
// deduction from tax and the tax after deductions.
std::string default_column_choice(int places, const std::function<std::optional<int>(int)>& column_at);

// The menu entry. The data-lock gate is asked at level 1 first; a refusal
// is told with its reason (xtarnvik/gate.h).
void G_WYD_EWID(reg::Session& s, std::optional<int> typ_rap);

// The request that G_WYD_EWID hands to the generator for a report type and
// period (the register open and selected, the year's rates read).
xtarnvik::ReportRequest column_report_request(const reg::Session& s, const xbase::WorkArea& zazidov,
                                              int typ_rap, int year, int month, int first_month,
                                              int last_month);

}  // namespace exports
