#include "exports/rows.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "core/text.h"
#include "xbase/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/tables.h"

namespace exports {

namespace {

using core::Decimal;

constexpr const char* kTable = xbase::kJpkRowsTable;
// Entries read in one hold of the register's index (a few milliseconds).
constexpr int kEntriesPerHold = 500;

// Where the amounts of one year go: for each rate column the field number
// (5 upward) it fills, 0 for none.
struct Placement {
  bool has_rates = false;
  std::array<Decimal, 10> rates{};
  std::array<int, 10> field{};
};

Placement placement_of(const std::optional<xveldra::YearRates>& year_rates, RowsLayout layout) {
  Placement p;
  if (!year_rates) return p;
  p.has_rates = true;
  const std::vector<Decimal>& rates = xbase::jpk_field_rates(layout);
  for (int k = 0; k <= 9; ++k) p.rates[size_t(k)] = (*year_rates)[size_t(k)];
  for (size_t i = 0; i < rates.size(); ++i) {
    const int field = layout == RowsLayout::k2016 && i == 5 ? 11 : 5 + int(i);
    // The highest column with the rate fills the field, as the rate
    // lookup finds it.
    for (int k = 9; k >= 0; --k) {
      if (p.rates[size_t(k)] == rates[i]) {
        p.field[size_t(k)] = field;
        break;
      }
    }
  }
  return p;
}

std::optional<xveldra::YearRates> rates_of_year(xbase::WorkArea& rycz_sta, int year) {
  auto found = rycz_sta.seek(xbase::Value(core::str(year, 4)));
  if (!found.is_ok() || !found.value()) return std::nullopt;
  return xveldra::rates_of_record(rycz_sta);
}

// The directory text of the messages: trimmed, in the host's form, a long
// one shortened to its last 67 characters after "...".
std::string shown_directory(const std::string& dir) {
  return xmerlo::shown_path(core::alltrim(dir));
}

void report_table_error(xveldra::JpkSteps& steps, const char* opening, const std::string& dir) {
  steps.JPKERRZAP({std::string(opening) + kTable + " w katalogu", shown_directory(dir),
                   "Biex`a`ca operacja nie jest mox`liwa!"});
}

bool create_rows_table(reg::Session& s, xveldra::JpkSteps& steps, RowsLayout layout) {
  auto& ctx = s.base();
  xtarnvik::TableSession& tables = xtarnvik::table_session(ctx);
  const std::string previous = tables.selected_alias();
  const std::string dir = xveldra::JPK_KATALOG(s.suite) + "\\";
  const std::string dbf = xmerlo::host_path(dir + kTable + ".dbf");
  const std::string cdx = xmerlo::host_path(dir + kTable + xtarnvik::GIVE_EXT());
  auto fail = [&](const char* opening, bool erase) {
    if (tables.find(kTable) != nullptr) (void)tables.tables().close(kTable);
    report_table_error(steps, opening, dir);
    if (erase) {
      xtarnvik::erase_file(dbf);
      xtarnvik::erase_file(cdx);
    }
    tables.select(previous);
    return false;
  };
  // A rows table of an earlier run still open here would keep the file.
  if (tables.find(kTable) != nullptr) (void)tables.tables().close(kTable);

  xbase::CreateOptions create;
  create.code_page = s.suite.p_pol;
  if (!xbase::create_table(dbf, xbase::jpk_rows_fields(layout), create)) {
    return fail("Bl`a`d tworzenia bazy ", false);
  }
  xtarnvik::erase_file(cdx);
  xbase::OpenOptions open;
  open.alias = kTable;
  open.exclusive = true;
  open.code_page = s.suite.p_pol;
  auto area = tables.tables().open(dbf, open);
  if (!area) return fail("Bl`a`d otwarcia bazy ", true);
  xbase::WorkArea& t = **area;
  if (!t.zap() || !t.index_on(xbase::kJpkRowsTag, xbase::kJpkRowsTagKey, xbase::kJpkRowsTagFor) ||
      !t.set_order(1)) {
    return fail("Bl`a`d tworzenia indeksu bazy ", true);
  }
  tables.select(kTable);
  return true;
}

// Field numbers of the register read for every entry.
struct EntryFields {
  int lp, data_wpisu, data_przch, nr_dow_spr, status_poz, uwagi, przeds, zaklad;
  std::array<int, 10> przych;

  explicit EntryFields(const xbase::WorkArea& z)
      : lp(z.field_index("LP")),
        data_wpisu(z.field_index("DATA_WPISU")),
        data_przch(z.field_index("DATA_PRZCH")),
        nr_dow_spr(z.field_index("NR_DOW_SPR")),
        status_poz(z.field_index("STATUS_POZ")),
        uwagi(z.field_index("UWAGI")),
        przeds(z.field_index("PRZEDS")),
        zaklad(z.field_index("ZAKLAD")) {
    for (int k = 0; k <= 9; ++k) przych[size_t(k)] = z.field_index("PRZYCH_" + std::to_string(k));
  }
};

Decimal numeric(const xbase::Value& v) { return v.is_nil() ? Decimal() : v.as_numeric(); }
core::Date date(const xbase::Value& v) { return v.is_nil() ? core::Date() : v.as_date(); }
std::string text(const xbase::Value& v) { return v.is_nil() ? std::string() : v.as_char(); }

std::string cut(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

int period_number(const core::Date& d) { return d.year() * 100 + d.month(); }

bool fill_rows(reg::Session& s, xveldra::JpkSteps& steps, RowsLayout layout,
               const core::Date& first, const core::Date& last, bool& ok_dok,
               RowsOutcome* outcome) {
  auto& ctx = s.base();
  if (!create_rows_table(s, steps, layout)) {
    ok_dok = false;
    return false;
  }
  xbase::WorkArea& rows = *xtarnvik::find_area(ctx, kTable);
  xbase::WorkArea* zazidov = xtarnvik::find_area(ctx, "ZAZIDOV");
  xbase::WorkArea* rycz_sta = xtarnvik::find_area(ctx, "RYCZ_STA");
  RowsOutcome done;
  bool run = true;
  if (zazidov == nullptr || rycz_sta == nullptr) {
    steps.JPKERRZAP({"Brak otwartej bazy ZAZIDOV lub RYCZ_STA!"});
    ok_dok = false;
    run = false;
  }

  const xtarnvik::WindowHandle wait = xtarnvik::KOM4(ctx, "przetwarzanie danych...");
  const xtarnvik::WindowHandle progress = xtarnvik::INITPROGRES(ctx);
  if (run) {
    xbase::AreaStateList state;
    xtarnvik::ZAP_OBSZAR(ctx, state, "ZAZIDOV", 1);
    xbase::WorkArea& z = *zazidov;
    const xbase::Value old_top = xtarnvik::CMXSETSCOPE(
        ctx, z, xtarnvik::kScopeTop,
        xbase::Value(xveldra::period_key(s.suite.p_przds, s.suite.p_zkld, first.year(), first.month())));
    const xbase::Value old_bottom = xtarnvik::CMXSETSCOPE(
        ctx, z, xtarnvik::kScopeBottom,
        xbase::Value(xveldra::period_key(s.suite.p_przds, s.suite.p_zkld, last.year(), last.month())));
    const int64_t total = int64_t(xtarnvik::CMXKEYCOUNT(ctx, z));
    const EntryFields f(z);
    const std::vector<xbase::FieldDef>& row_fields = xbase::jpk_rows_fields(layout);
    const int from = period_number(first);
    const int to = period_number(last);
    const std::string przeds = xveldra::przeds_code(s.suite.p_przds);
    // Rates by year: from 2022 the year of the first day for every entry,
    // before that each entry's own year.
    std::map<int, Placement> placements;
    auto placement = [&](int year) -> const Placement& {
      auto it = placements.find(year);
      if (it == placements.end()) {
        it = placements.emplace(year, placement_of(rates_of_year(*rycz_sta, year), layout)).first;
        if (!it->second.has_rates) {
          steps.JPKERRZAP({"Nie zdefiniowano stawek zazido`vu na rok: " + core::str(year, 4) + "!"});
        }
      }
      return it->second;
    };
    auto must = [&](const core::Status& st) {
      if (!st.is_ok()) {
        steps.JPKERRZAP({"Bl`a`d zapisu bazy " + std::string(kTable) + ": " + st.to_string()});
        ok_dok = false;
      }
    };

    int64_t count = 0;
    // One entry; false ends the walk.
    auto entry = [&]() -> bool {
      const core::Date revenue_date = date(z.get(f.data_przch));
      const int period = period_number(revenue_date);
      if (period < from || period > to || text(z.get(f.zaklad)) != s.suite.p_zkld ||
          text(z.get(f.przeds)) != przeds) {
        return false;
      }
      ++count;
      xtarnvik::GOPROGRES(ctx, count, total);
      if (xtarnvik::PRZERWA_Z_INTERWALEM(ctx, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, 5, count)) {
        run = false;
        return false;
      }
      // The scope holds whole months; a period of days (one day, a range)
      // takes only the entries of its days.
      if ((text(z.get(f.status_poz)) != " " && !text(z.get(f.status_poz)).empty()) ||
          revenue_date < first || revenue_date > last) {
        (void)z.skip(1);
        return true;
      }
      ++done.revenue_entries;
      if (ok_dok) {
        must(rows.append_blank());
        if (ok_dok) ++done.rows;
      }
      const Decimal lp = numeric(z.get(f.lp));
      if (lp.sign() > 0) {
        if (ok_dok) must(rows.set(0, xbase::Value(lp)));
      } else {
        steps.JPKERRZAP({"Brak Lp. w jednym z wpiso`w w zadanym okresie!"});
        ok_dok = false;
      }
      const core::Date data_wpisu = date(z.get(f.data_wpisu));
      if (!data_wpisu.is_empty()) {
        if (ok_dok) must(rows.set(1, xbase::Value(data_wpisu)));
      } else {
        steps.JPKERRZAP({"Niewypel`niona data wpisu w ewidencji w zadanym okresie!"});
        ok_dok = false;
      }
      if (ok_dok) must(rows.set(2, xbase::Value(revenue_date)));
      const std::string document = text(z.get(f.nr_dow_spr));
      const std::string entry_name = "Data: " + revenue_date.dmy() + ", lp.: " +
                                     std::string(core::alltrim(lp.to_string(0)));
      if (!core::alltrim(document).empty()) {
        if (ok_dok) must(rows.set(3, xbase::Value(cut(document, 25))));
      } else {
        steps.JPKERRZAP({entry_name, "Niewypel`niony numer dowodu sprzedax`y!"});
        ok_dok = false;
      }

      std::array<Decimal, 10> amounts;
      for (int k = 0; k <= 9; ++k) amounts[size_t(k)] = numeric(z.get(f.przych[size_t(k)]));
      const Placement& p =
          placement(layout == RowsLayout::k2022 ? first.year() : revenue_date.year());
      // Revenue that no field takes (a rate the layout lacks, or a year
      // without rates) would leave the file short of the register's
      // revenue: the entry is refused, in both layouts.
      for (int k = 0; k <= 9; ++k) {
        if (amounts[size_t(k)].is_zero() || p.field[size_t(k)] != 0 || !p.has_rates) continue;
        steps.JPKERRZAP({entry_name, "Przycho`d wg stawki " +
                                         std::string(core::alltrim(xtarnvik::E_TRANSFOR(
                                             p.rates[size_t(k)], "999.99"))) +
                                         " % nie ma pola w pliku JPK!"});
        ok_dok = false;
      }
      if (!p.has_rates && std::any_of(amounts.begin(), amounts.end(),
                                      [](const Decimal& a) { return !a.is_zero(); })) {
        ok_dok = false;
      }
      if (ok_dok) {
        // Field numbers K5.. sit at indexes 4.. of the row.
        std::array<Decimal, 16> fields{};
        for (int k = 0; k <= 9; ++k) {
          if (p.field[size_t(k)] != 0) fields[size_t(p.field[size_t(k)])] += amounts[size_t(k)];
        }
        if (layout == RowsLayout::k2016) {
          fields[10] = fields[5] + fields[6] + fields[7] + fields[8] + fields[9];
          for (int k = 5; k <= 11 && ok_dok; ++k) {
            must(rows.set(k - 1, xbase::Value(fields[size_t(k)])));
          }
          const core::Date remark_date = core::Date::from_dmy(core::alltrim(text(z.get(f.uwagi))));
          if (!remark_date.is_empty() && remark_date > core::Date::from_ymd(2016, 7, 1) && ok_dok) {
            must(rows.set(11, xbase::Value(remark_date)));
          }
        } else {
          // The total is the sum of the rate fields it stands under.
          for (int k = 5; k <= 13; ++k) fields[14] += fields[size_t(k)];
          for (int k = 5; k <= 14 && ok_dok; ++k) {
            must(rows.set(k - 1, xbase::Value(fields[size_t(k)])));
          }
          if (ok_dok) {
            must(rows.set(14, xbase::Value(cut(text(z.get(f.uwagi)),
                                                size_t(row_fields[14].length)))));
          }
        }
      }
      (void)z.skip(1);
      return true;
    };
    // The entries are read in holds of the index, each of a few hundred
    // entries: inside one the moves do not read the index's header again
    // and nearby entries are read together, and between them other
    // stations' commits go on.
    (void)z.go_top();
    for (bool more = true; more && !z.eof();) {
      const core::Status held = z.with_index_read_lock([&] {
        for (int n = 0; more && n < kEntriesPerHold && !z.eof(); ++n) more = entry();
        return core::Status::ok();
      });
      if (!held.is_ok()) {
        steps.JPKERRZAP({"Bl`a`d odczytu bazy ZAZIDOV: " + held.to_string()});
        ok_dok = false;
        break;
      }
    }
    xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeTop, old_top);
    xtarnvik::CMXSETSCOPE(ctx, z, xtarnvik::kScopeBottom, old_bottom);
    xtarnvik::ODTW_OBSZAR(ctx, state);
  }
  xtarnvik::select_area(ctx, kTable);
  xtarnvik::TableSession& tables = xtarnvik::table_session(ctx);
  if (auto st = tables.tables().close(kTable); !st.is_ok()) {
    steps.JPKERRZAP({"Bl`a`d zapisu bazy " + std::string(kTable) + ": " + st.to_string()});
    ok_dok = false;
  }
  xtarnvik::ZWIN(ctx, progress);
  xtarnvik::ZWIN(ctx, wait);
  if (outcome != nullptr) *outcome = done;
  return run;
}

}  // namespace

RowsLayout layout_of(const core::Date& first_day) {
  return first_day.year() < 2022 ? RowsLayout::k2016 : RowsLayout::k2022;
}

Decimal DAJ_PRZYCH(xbase::WorkArea& rycz_sta, const xbase::WorkArea& entry, const Decimal& rate,
                   std::optional<int> year, int pik_year) {
  const auto rates = rates_of_year(rycz_sta, year.value_or(pik_year));
  if (!rates) return Decimal();
  for (int k = 9; k >= 0; --k) {
    if ((*rates)[size_t(k)] == rate) return entry.get_decimal("PRZYCH_" + std::to_string(k));
  }
  return Decimal();
}

bool B_EPWIERSZ(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, bool& ok_dok, RowsOutcome* outcome) {
  return fill_rows(s, steps, RowsLayout::k2016, first, last, ok_dok, outcome);
}

bool B_EPWIER22(reg::Session& s, xveldra::JpkSteps& steps, const core::Date& first,
                const core::Date& last, bool& ok_dok, RowsOutcome* outcome) {
  return fill_rows(s, steps, RowsLayout::k2022, first, last, ok_dok, outcome);
}

}  // namespace exports
