/*
 * Builds the monthly summary and shows it. DAJ_UDZIALY lists the month's co-owners with their
 * shares, and summary_lines walks the month's register entries into MonthTotals, has the
 * co-owners' taxes computed and lays out the lines. PODS_EWID drives all of this from the user's
 * choice of period. It opens the table set before summary_lines runs and closes it, restoring the
 * previously selected alias, before anything is written; the lines are then converted to UTF-8
 * into a file inside a RunDirectory and shown in the viewer. A failed read at any step gives no
 * report rather than a partial one.
 */
#include "periods/summary.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "deductions/owners.h"
#include "deductions/owners_rules.h"
#include "periods/summary_layout.h"
#include "register/records.h"
#include "register/regimes.h"
#include "xmerlo/system.h"
#include "xtarnvik/dialogs.h"
#include "xtarnvik/frames.h"
#include "xtarnvik/paths.h"
#include "xtarnvik/periods.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/read_holds.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/viewer.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/tables.h"

namespace periods {

namespace {

namespace fs = std::filesystem;

// A directory of this run's own, removed with what it holds when the
// object goes.
class RunDirectory {
 public:
  RunDirectory() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory; on failure path_
    // stays empty, so ok() is false and the destructor removes nothing.
    std::string pattern = core::with_slash(core::temp_directory()) + "zazidov-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunDirectory() {
    // Removal errors land in ec, so the destructor never throws.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(std::string_view name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

}  // namespace

// The three lists are cleared first and grow in step, one element each per co-owner that
// for_each_owner visits, so index i names the same person in all three. The share columns follow
// the month: month 3 reads licz_3 over mian_3. The result is for_each_owner's own.
bool DAJ_UDZIALY(reg::Session& s, int year, int month, std::vector<std::string>& tab_id,
                 std::vector<std::string>& tab_wlasc, std::vector<Share>& tab_udzialy) {
  xtarnvik::BaseContext& ctx = s.base();
  tab_id.clear();
  tab_wlasc.clear();
  tab_udzialy.clear();
  const std::string licz = "licz_" + std::to_string(month);
  const std::string mian = "mian_" + std::to_string(month);
  return deductions::for_each_owner(s, year, [&](const xbase::WorkArea& wlasnosc,
                                          const xbase::WorkArea& podatnik) {
    tab_id.push_back(podatnik.get_char("PODATNIK"));
    tab_wlasc.push_back(deductions::owner_list_name(xmerlo::_P(
        ctx, deductions::owner_name(podatnik.get_char("NAZWISKO"), podatnik.get_char("IMIE1"),
                                    podatnik.get_char("IMIE2")))));
    const int64_t d = wlasnosc.get_decimal(mian).to_int64();
    // A zero denominator is told to the user and stored as 0/1, so the co-owner keeps a slot
    // (their id still matches entries) with a zero share.
    if (d == 0) {
      xtarnvik::KOM3(ctx, std::vector<std::string>{
                              "Podatnik: " + tab_wlasc.back(),
                              "Niepoprawnie okres`lona wielkos`c` wspo`l`wl`asnos`dci!"});
      tab_udzialy.push_back(Share{0, 1});
    } else {
      tab_udzialy.push_back(Share{wlasnosc.get_decimal(licz).to_int64(), d});
    }
  });
}

// Fills a ReportInput in order: names and rates from the session, the co-owners' shares, the
// month's totals from ZAZIDOV, then the co-owners' taxes; report_lines then turns it into text.
// The column count is 10 when CZY_10_STAWEK holds, else 8 when CZY_8_STAWEK holds, else 7.
std::optional<std::vector<std::string>> summary_lines(reg::Session& s, int month, int year) {
  xtarnvik::BaseContext& ctx = s.base();
  const xtarnvik::Okres period = xtarnvik::Okres::of(month, year);
  ReportInput in;
  in.nazwa_p = s.suite.p_nazwa_p;
  in.nazwa_z = s.suite.p_nazwa_z;
  // month is 1-based: month 1 reads tab_mies[0].
  in.month_name = s.suite.tab_mies[size_t(month - 1)];
  in.year = year;
  in.today = core::Date::today();
  in.graf = s.suite.p_graf;
  in.columns = reg::CZY_10_STAWEK(period) ? 10 : reg::CZY_8_STAWEK(period) ? 8 : 7;
  for (int k = 0; k < 10; ++k) in.rates[size_t(k)] = xveldra::RY_STAW(s.suite, k);

  std::vector<std::string> tab_id;
  std::vector<Share> shares;
  // Owners that could not be read (told): the owners' taxes of part of them
  // would pass for the enterprise's, so nothing is shown.
  if (!DAJ_UDZIALY(s, year, month, tab_id, in.owner_names, shares)) return std::nullopt;
  // Column 7 is read in the seven-column years too (it is never shown).
  in.totals = MonthTotals(tab_id.size(), std::max(in.columns, 8));

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "zbieranie danych...");
  const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
  // With no ZAZIDOV area the month has no entries: the totals stay zero and the report is still
  // built.
  if (xbase::WorkArea* z = reg::zazidov_area(s)) {
    const std::string key = reg::period_key(s, year, month);
    const core::Status ordered = z->set_order(1);
    // Top and bottom scopes both at the period key confine the index walk to that key; the walk
    // still checks each record's revenue date, plant and enterprise.
    xtarnvik::CMXSETSCOPE(ctx, *z, xtarnvik::kScopeTop, xbase::Value(key));
    xtarnvik::CMXSETSCOPE(ctx, *z, xtarnvik::kScopeBottom, xbase::Value(key));
    // A count that cannot be read is the register that cannot be read: told
    // once, below, with the walk's own failures.
    const core::Result<uint64_t> count = z->key_count();
    const int64_t total = count ? static_cast<int64_t>(count.value()) : 0;
    const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
    const std::string zaklad = core::padr(s.suite.p_zkld, xveldra::kZakladWidth);
    int64_t done = 0;
    // read keeps the first failure: a failed set_order, then the count's status, then go_top; the
    // walk runs only when all three succeeded.
    core::Status read = ordered ? count.status() : ordered;
    if (read) read = z->go_top();
    if (read) {
      read = xtarnvik::walk_in_read_holds(*z, [&]() -> core::Result<bool> {
        // A record outside the month, plant or enterprise gives false and is not counted; a
        // matching one is added, skipped past and gives true, and a failed skip is handed back as
        // the walk's status.
        const core::Date d = z->get_date("DATA_PRZCH");
        if (d.is_empty() || d.year() != year || d.month() != month || z->get_char("ZAKLAD") != zaklad ||
            z->get_char("PRZEDS") != przeds)
          return false;
        // Progress counts only matching entries against the key count of the whole scope.
        xtarnvik::GOPROGRES(ctx, ++done, total);
        add_entry(in.totals, reg::current_kind(*z), z->get_logical("ZUS_WLAS"),
                  owner_slot(tab_id, z->get_char("WLASCICIEL")), reg::entry_amounts(*z));
        if (core::Status st = z->skip(1); !st) return st;
        return true;
      });
    }
    // The scopes are cleared on both paths, before any return.
    xtarnvik::CMXCLRSCOPE(ctx, *z, xtarnvik::kScopeTop);
    xtarnvik::CMXCLRSCOPE(ctx, *z, xtarnvik::kScopeBottom);
    if (!read) {
      // Sums of part of the month would pass for the month's: nothing is shown.
      xtarnvik::ZWIN(ctx, progress);
      xtarnvik::ZWIN(ctx, wait);
      xtarnvik::report_table_error(ctx, "Bl`a`d odczytu bazy ZAZIDOV", read);
      return std::nullopt;
    }
  }
  xtarnvik::ZWIN(ctx, progress);
  xtarnvik::ZWIN(ctx, wait);

  // Owner taxes are computed only when there are co-owners; otherwise in.owners stays empty and
  // report_lines prints the enterprise table alone. The bar jumps straight to 1 of 1 because
  // owner_taxes is a single call.
  if (!shares.empty()) {
    const xtarnvik::WindowHandle w = xtarnvik::KOM4(ctx, "obliczanie podatku wspo`lniko`w...");
    const xtarnvik::WindowHandle p = xtarnvik::INITPROGRES(ctx);
    // Only the columns that make the total (sum_columns: 7, 8 or 10) are taxed per owner.
    in.owners = owner_taxes(in.totals, shares, in.rates, column_set(in.columns).sum_columns);
    xtarnvik::GOPROGRES(ctx, 1, 1);
    xtarnvik::ZWIN(ctx, p);
    xtarnvik::ZWIN(ctx, w);
  }
  return report_lines(ctx, in);
}

// Remembers the selected alias so every exit after the set is opened can restore it. Gives false
// with no report when the choice is left, the year's rates or the set cannot be read, CZY_7_STAWEK
// refuses the period, no lines are built, or the file cannot be written.
bool PODS_EWID(reg::Session& s) {
  xtarnvik::BaseContext& ctx = s.base();
  const std::string remembered = xtarnvik::table_session(ctx).selected_alias();
  xtarnvik::Okres period;
  if (!xtarnvik::WYB_OKRESU(ctx, 0, 0, period, true)) return false;
  const int m = xtarnvik::_MIESIAC(ctx, period);
  const int y = xtarnvik::_ROK(ctx, period);
  xveldra::SuiteContext& c = s.suite;
  // Every rate of the year: from 2022 the report takes columns 8 and 9 too.
  if (!xveldra::CZYTAJ_RYCZ(c, y)) return false;
  if (!xtarnvik::_OPEN_SET(ctx, "PODATNIK | ZAKLAD | WLASNOSC | ZAZIDOV | RYCZAL_S", "SSSSS"))
    return false;
  if (!reg::CZY_7_STAWEK(period)) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{"Wydruk mox`liwy tylko za okres, w kto`rym",
                                            "obowia`zuje 7 stawek zazido`vu."},
                   0, 0, 5);
    xtarnvik::_CLOSE_SET(ctx, "PODATNIK");
    xtarnvik::select_area(ctx, remembered);
    return false;
  }
  const std::optional<std::vector<std::string>> lines = summary_lines(s, m, y);
  // The set is closed and the alias restored right after the lines are built, so this happens
  // whether or not a report follows.
  xtarnvik::_CLOSE_SET(ctx, "PODATNIK");
  xtarnvik::select_area(ctx, remembered);
  if (!lines) return false;

  // The frame is drawn with code page 852 box characters, which are letters
  // in some standards: the file and the screen read it as the printouts do.
  const RunDirectory dir;
  // dir lives until PODS_EWID returns, so the file exists while view_lines runs and goes with its
  // directory afterwards; a directory that could not be made is reported like a failed write.
  const std::string file = dir.ok() ? dir.file(kSummaryFile) : std::string();
  if (!dir.ok() || !xtarnvik::ARRAY2FILE(file, summary_file_text(*lines, s.suite.p_pol))) {
    xtarnvik::KOM3(ctx,
                   std::vector<std::string>{"Nie udal`o sie` zapisac` pliku zestawienia " +
                                                std::string(kSummaryFile) + "."},
                   0, 0, 5);
    return false;
  }
  // The viewer gets the lines as built, the UTF-8 file's path and the masks frame_masks derives
  // with the same code page p_pol used for the file.
  xtarnvik::view_lines(ctx, *lines, file, xtarnvik::frame_masks(*lines, s.suite.p_pol));
  return true;
}

std::vector<std::string> summary_file_text(const std::vector<std::string>& lines, core::CodePage cp) {
  // One converter for cp serves every line; the result holds exactly one string per input line, in
  // order.
  xtarnvik::Utf8Converter utf8(cp);
  std::vector<std::string> text;
  text.reserve(lines.size());
  for (const std::string& line : lines) text.push_back(utf8.convert(line));
  return text;
}

}  // namespace periods
