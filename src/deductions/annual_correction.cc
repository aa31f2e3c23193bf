#include "deductions/annual_correction.h"

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "deductions/correction.h"
#include "deductions/form_common.h"
#include "deductions/spread.h"
#include "register/booking.h"
#include "register/form_fields.h"
#include "register/periods.h"
#include "register/records.h"
#include "screen/keys.h"
#include "xmerlo/get.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/keyboard.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/settlement.h"
#include "xveldra/tables.h"
#include "xveldra/wyb_zakl.h"

namespace deductions {

namespace {

constexpr std::string_view kSet = "RYCZ_STA | ZAZIDOV | RYCZAL_S";

// The date of the correction; false after Esc (and no to going on).
bool ask_date(reg::Session& s, core::Date& data_korekty) {
  auto& ctx = s.base();
  const int previous_set = xtarnvik::K_SET_ZESTAW(ctx, kFormSet);
  xtarnvik::K_NORM(ctx);
  const xtarnvik::WindowHandle window =
      xtarnvik::_ROZWIN(ctx, xtarnvik::kStyleDialog, 9, 15, 12, 65, "Korekta", kFormSet);
  const int year = s.suite.pik_data.year();
  bool dalej = false;
  for (;;) {
    const std::string label = xmerlo::_P(ctx, "Wprowadz` date` wpisu korekty:");
    xtarnvik::SAY(ctx, 11, 19, label);
    xmerlo::GetList fields{xmerlo::make_get(11, 19 + static_cast<int>(label.size()) + 1,
                                            data_korekty, "@D", "data_korekty")};
    fields[0].valid = [year](const xbase::Value& v) { return v.as_date().year() == year; };
    xtarnvik::STATLINE(ctx, reg::kConfirmStatus);
    xmerlo::READMODAL(ctx, fields);
    xtarnvik::STATLINE(ctx, -1);
    if (xtarnvik::LASTKEY(ctx) == screen::key::kEsc) {
      if (reg::continue_after_esc(s)) continue;
      break;
    }
    dalej = true;
    break;
  }
  xtarnvik::ZWIN(ctx, window);
  xtarnvik::K_SET_ZESTAW(ctx, previous_set);
  return dalej;
}

// The year's period records added up; nullopt when the year has none or
// they cannot be read (told).
std::optional<YearTotals> year_of_records(reg::Session& s, xbase::WorkArea& ryczal_s, int year) {
  auto& ctx = s.base();
  // The period key without its month: the year's records of the plant.
  const std::string month_key = reg::period_key(s, year, 1);
  const std::string key = month_key.substr(0, month_key.size() - 2);
  // A table that cannot be read is told as such: the year's records may be
  // there, and a correction from part of them would be wrong.
  const std::optional<bool> found = xtarnvik::seek_or_tell(ctx, ryczal_s, xbase::Value(key));
  if (!found) return std::nullopt;
  if (!*found) {
    xtarnvik::KOM3(ctx, "Brak zapiso`w dla wybranego przeds. i zakl`adu !", 0, 0, 3);
    return std::nullopt;
  }
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "obliczanie danych ...");
  const xbase::Value old_top = xtarnvik::CMXSETSCOPE(ctx, ryczal_s, xtarnvik::kScopeTop, key);
  const xbase::Value old_bottom = xtarnvik::CMXSETSCOPE(ctx, ryczal_s, xtarnvik::kScopeBottom, key);
  const std::optional<uint64_t> counted = xtarnvik::count_or_tell(ctx, ryczal_s);
  xtarnvik::CMXSETSCOPE(ctx, ryczal_s, xtarnvik::kScopeTop, old_top);
  xtarnvik::CMXSETSCOPE(ctx, ryczal_s, xtarnvik::kScopeBottom, old_bottom);
  if (!counted) {
    xtarnvik::ZWIN(ctx, wait);
    return std::nullopt;
  }
  const int64_t total = static_cast<int64_t>(*counted);
  const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
  std::vector<reg::PeriodTotals> records;
  core::Status read;
  const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
  const std::string zaklad = core::padr(s.suite.p_zkld, xveldra::kZakladWidth);
  while (!ryczal_s.eof() && ryczal_s.get_char("PRZEDS") == przeds &&
         ryczal_s.get_char("ZAKLAD") == zaklad &&
         ryczal_s.get_decimal("ROK").to_int64() == year) {
    records.push_back(reg::period_totals(ryczal_s));
    if (read = ryczal_s.skip(1); !read) break;
    xtarnvik::GOPROGRES(ctx, static_cast<int64_t>(records.size()), total);
  }
  xtarnvik::ZWIN(ctx, progress);
  xtarnvik::ZWIN(ctx, wait);
  if (!xtarnvik::told_if_unread(ctx, ryczal_s, read)) return std::nullopt;
  return year_totals(records);
}

// Appends the correction entry and books it, number and totals, into the
// period record of its settlement month (found, or appended as every period
// record is), whatever that period's state.
bool write_correction(reg::Session& s, xbase::WorkArea& zazidov, xbase::WorkArea& ryczal_s,
                      const core::Date& data_korekty, const reg::EntryAmounts& amounts) {
  auto& ctx = s.base();
  const int year = data_korekty.year();
  const bool quarterly = xveldra::CZY_KWARTAL(s.suite);
  const int mc_rozl = correction_settlement_month(data_korekty.month(), quarterly);
  if (!xveldra::find_or_append_period(ryczal_s, s.suite.p_przds, s.suite.p_zkld, year, mc_rozl))
    return false;
  // Written blank and marked deleted first, as the register writes a new
  // entry: no other station's append waits while this one is booked.
  const reg::Appended appended = reg::append_new_entry(s, zazidov);
  // Not written: nothing was appended (told).
  if (appended != reg::Appended::kDone) return false;
  const uint32_t entry = zazidov.recno();
  core::Status st = zazidov.set_char("PRZEDS", s.suite.p_przds);
  if (st) st = zazidov.set_char("ZAKLAD", s.suite.p_zkld);
  if (st) st = zazidov.set_char("NR_DOW_SPR", xmerlo::_P(ctx, "KOREKTA ODLICZEN`"));
  if (st) st = zazidov.set_char("STATUS_POZ", "o");
  if (st) st = zazidov.set_date("DATA_PRZCH", data_korekty);
  if (st) st = zazidov.set_date("DATA_WPISU", data_korekty);
  for (int k = 9; k >= 1 && st; --k) st = zazidov.set_decimal(reg::przych_field(k), amounts[size_t(k)]);
  if (!st) xtarnvik::report_table_error(ctx, "Bl`a`d zapisu korekty odliczen`", st);
  bool saved = false;
  if (st) {
    reg::NewEntry e;
    e.year = year;
    e.first_month = quarterly ? reg::MIES_PK(data_korekty.month()) : data_korekty.month();
    e.last_month = mc_rozl;
    e.rules.closed_refuses = false;
    saved = reg::book_new_entry(s, zazidov, ryczal_s, e) == reg::Booked::kDone;
  }
  if (!saved) {
    // Nothing of it was booked: it stays out of the register, marked deleted
    // (a failure here was told, or the next write tells it).
    if (zazidov.recno() != entry) zazidov.go_to(entry).ignore_error();
    if (!zazidov.eof()) zazidov.delete_record().ignore_error();
  }
  zazidov.unlock(entry).ignore_error();
  return saved;
}

}  // namespace

void ODL_KOR(reg::Session& s) {
  auto& ctx = s.base();
  const std::string selected = xtarnvik::table_session(ctx).selected_alias();
  if (!xveldra::enterprise_chosen(ctx, s.suite)) return;
  core::Date data_korekty = xtarnvik::EOM(s.suite.pik_data);
  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przygotowanie danych ...");
  if (!xtarnvik::_OPEN_SET(ctx, kSet, "SSS")) {
    xtarnvik::select_area(ctx, selected);
    xtarnvik::ZWIN(ctx, wait);
    return;
  }
  if (!xveldra::CZYTAJ_RYCZ(ctx, s.suite, s.suite.pik_data.year())) {
    xtarnvik::_CLOSE_SET(ctx, "RYCZ_STA");
    xtarnvik::select_area(ctx, selected);
    xtarnvik::ZWIN(ctx, wait);
    return;
  }
  xtarnvik::ZWIN(ctx, wait);

  if (ask_date(s, data_korekty)) {
    xbase::WorkArea& zazidov = *xtarnvik::find_area(ctx, "ZAZIDOV");
    xbase::WorkArea& ryczal_s = *xtarnvik::find_area(ctx, "RYCZAL_S");
    xtarnvik::select_area(ctx, "RYCZAL_S");
    if (const std::optional<YearTotals> year = year_of_records(s, ryczal_s, data_korekty.year())) {
      if (const std::optional<reg::EntryAmounts> amounts = annual_correction(*year); !amounts) {
        xtarnvik::KOM3(ctx, std::vector<std::string>(kZeroRevenueLines.begin(), kZeroRevenueLines.end()),
                       0, 0, 3);
      } else {
        xtarnvik::select_area(ctx, "ZAZIDOV");
        const bool saved = write_correction(s, zazidov, ryczal_s, data_korekty, *amounts);
        // A correction that was not saved is always told; a saved one only
        // to those who want to hear of finished work.
        if (!saved || s.suite.p_query > 2)
          xtarnvik::KOM3(ctx, correction_result_message(saved), 0, 0, 3);
      }
    }
  }
  xtarnvik::_CLOSE_SET(ctx, "RYCZ_STA");
  xtarnvik::select_area(ctx, selected);
}

}  // namespace deductions
