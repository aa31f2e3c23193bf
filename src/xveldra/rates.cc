/*
 * Keeps the lump-sum rates of `RYCZ_STA` in the suite context. load_rates reads the whole table
 * into a year-to-rates map, and find_year looks a year up in it, reading the table once more on a
 * miss. select_rate_year copies the year's rates into `current_rates` and `rates_year`, which
 * RY_STAW and RY_WER_KOL read. CZYTAJ_RYCZ also hands those rates out to the caller's values. The
 * column-order functions only read `column_order`, which load_enterprise fills through INI_RYKOL;
 * places count from 1, and 0 or nullopt mean "not there".
 */
#include "xveldra/rates.h"

#include <memory>
#include <string>
#include <vector>

#include "xtarnvik/dialogs.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"

namespace xveldra {

namespace {

// Index k is rate column k, so the field of column 3 is `RYCZ_3`.
const char* const kRateFields[10] = {"RYCZ_0", "RYCZ_1", "RYCZ_2", "RYCZ_3", "RYCZ_4",
                                     "RYCZ_5", "RYCZ_6", "RYCZ_7", "RYCZ_8", "RYCZ_9"};

core::Status load_rates(SuiteContext& ctx) {
  auto area = open_suite_table_to_read(ctx, "RYCZ_STA");
  if (!area) return area.status();
  auto rates = read_rate_table(**area);
  if (!rates) return rates.status();
  // The map is replaced only after a full read succeeds; on any failure the old map and
  // `rates_loaded` stay as they were.
  ctx.lib.rates = std::move(rates.value());
  ctx.lib.rates_loaded = true;
  return core::Status::ok();
}

// The rates of a year: from what set-up read, else the table read again
// (the supervisor program may have added the year since).
const YearRates* find_year(SuiteContext& ctx, int year) {
  auto it = ctx.lib.rates.find(year);
  if (it != ctx.lib.rates.end()) return &it->second;
  // A year that is still absent after the reload gives nullptr. Each call for a missing year reads
  // the table again.
  if (!load_rates(ctx)) return nullptr;
  it = ctx.lib.rates.find(year);
  return it == ctx.lib.rates.end() ? nullptr : &it->second;
}

}  // namespace

YearRates rates_of_record(const xbase::WorkArea& rycz_sta) {
  YearRates r{};
  for (int k = 0; k <= 9; ++k) {
    // A field the table lacks leaves that column at the value from `YearRates r{}`.
    if (rycz_sta.field_index(kRateFields[k]) >= 0) r[k] = rycz_sta.get_decimal(kRateFields[k]);
  }
  return r;
}

core::Result<std::map<int, YearRates>> read_rate_table(xbase::WorkArea& rycz_sta) {
  std::map<int, YearRates> out;
  if (rycz_sta.field_index("ROK") < 0) return core::Status::corruption("RYCZ_STA has no ROK");
  if (auto st = rycz_sta.go_top(); !st) return st;
  while (!rycz_sta.eof()) {
    const int64_t year = rycz_sta.get_decimal("ROK").to_int64();
    // emplace never overwrites, so the first record of a year wins. A ROK outside 1..9999, such as
    // 0 from a blank field, is skipped.
    if (year >= 1 && year <= 9999) out.emplace(int(year), rates_of_record(rycz_sta));
    if (auto st = rycz_sta.skip(1); !st) return st;
  }
  return out;
}

core::Status INI_ST_RYCZ(SuiteContext& ctx) {
  ctx.lib.rates.clear();
  ctx.lib.rates_loaded = false;
  return load_rates(ctx);
}

bool select_rate_year(SuiteContext& ctx, int year) {
  const YearRates* rates = find_year(ctx, year);
  if (rates == nullptr) return false;
  ctx.lib.rates_year = year;
  // Copied, so a later reload of the map does not change the rates RY_STAW reports.
  ctx.lib.current_rates = *rates;
  return true;
}

bool CZYTAJ_RYCZ(SuiteContext& ctx, int year, std::initializer_list<core::Decimal*> values) {
  if (!select_rate_year(ctx, year)) return false;
  int i = 0;
  for (core::Decimal* v : values) {
    // More than ten values are ignored. With fewer, only the leading columns are filled; three
    // pointers fill columns 1, 2 and 3.
    if (i >= 10) break;
    // The i-th value gets column kCzytajRyczColumns[i]: the sixth value (i = 5) gets column 0, and
    // the seventh gets column 6.
    if (v != nullptr) *v = ctx.lib.current_rates[kCzytajRyczColumns[i]];
    ++i;
  }
  return true;
}

bool CZYTAJ_RYCZ(SuiteContext& ctx, int year) {
  return CZYTAJ_RYCZ(ctx, year,
                     {&ctx.ry_staw1, &ctx.ry_staw2, &ctx.ry_staw3, &ctx.ry_staw4, &ctx.ry_staw5,
                      &ctx.ry_staw0, &ctx.ry_staw6, &ctx.ry_staw7, &ctx.ry_staw8, &ctx.ry_staw9});
}

bool CZYTAJ_RYCZ(xtarnvik::BaseContext& base, SuiteContext& ctx, int year) {
  if (CZYTAJ_RYCZ(ctx, year)) return true;
  xtarnvik::KOM3(base,
                 std::vector<std::string>{"Brak stawek ryczal`tu na rok " + std::to_string(year) + " !",
                                          "Stawki roku nalex`y wpisac` do tabeli stawek biura."},
                 0, 0, 7);
  return false;
}

core::Decimal RY_STAW(const SuiteContext& ctx, int k) {
  // rates_year 0 means no year has been selected yet.
  if (k < 0 || k > 9 || ctx.lib.rates_year == 0) return core::Decimal();
  return ctx.lib.current_rates[k];
}

std::optional<std::vector<int>> parse_column_order(std::string_view text) {
  std::vector<int> order;
  bool seen[10] = {};
  for (char ch : text) {
    if (ch == ' ') continue;
    // Any other character, a comma included, rejects the whole text. Blank or empty text gives an
    // empty order, not nullopt. "1 0 3" gives {1, 0, 3}; "112" gives nullopt.
    if (ch < '0' || ch > '9') return std::nullopt;
    const int k = ch - '0';
    if (seen[k]) return std::nullopt;
    seen[k] = true;
    order.push_back(k);
  }
  return order;
}

core::Status INI_RYKOL(SuiteContext& ctx) { return load_enterprise(ctx); }

int LEN_KOLEJ(const SuiteContext& ctx) { return int(ctx.lib.column_order.size()); }

std::optional<int> RY_KOLEJ(const SuiteContext& ctx, int place) {
  // With order {1, 0, 3}, RY_KOLEJ(2) is 0 and RY_ASCAN(3) is 3.
  if (place < 1 || place > LEN_KOLEJ(ctx)) return std::nullopt;
  return ctx.lib.column_order[size_t(place - 1)];
}

int RY_ASCAN(const SuiteContext& ctx, int column) {
  for (size_t i = 0; i < ctx.lib.column_order.size(); ++i) {
    if (ctx.lib.column_order[i] == column) return int(i) + 1;
  }
  return 0;
}

bool RY_WER_KOL(const SuiteContext& ctx) {
  if (!ctx.lib.column_order_valid || ctx.lib.column_order.empty()) return false;
  if (ctx.lib.rates_year == 0) return false;
  for (int k : ctx.lib.column_order) {
    // A zero or negative rate makes the order unusable: order {1, 3} with RYCZ_3 at 0 gives false.
    // The columns are single digits, as parse_column_order accepts only those.
    if (ctx.lib.current_rates[k].sign() <= 0) return false;
  }
  return true;
}

}  // namespace xveldra
