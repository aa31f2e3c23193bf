#include "exports/rows.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "core/text.h"
#include "xbase/area/work_area.h"
#include "xmerlo/paths.h"
#include "xtarnvik/numbers.h"
#include "xtarnvik/progress.h"
#include "xtarnvik/read_holds.h"
#include "xtarnvik/reasons.h"
#include "xtarnvik/table_services.h"
#include "xtarnvik/windows.h"
#include "xveldra/rates.h"
#include "xveldra/tables.h"

namespace exports {

namespace {

using core::Decimal;

constexpr const char* kTable = exchange::kJpkRowsTable;

// Where the amounts of one year go: for each rate column the rate field it
// fills (its place in the layout's rate fields, exchange/jpk_exchange.h),
// kNoField for none.
constexpr int kNoField = -1;
struct Placement {
  bool has_rates = false;
  std::array<Decimal, 10> rates{};
  std::array<int, 10> field;
  Placement() { field.fill(kNoField); }
};

Placement placement_of(const std::optional<xveldra::YearRates>& year_rates, RowsLayout layout) {
  Placement p;
  if (!year_rates) return p;
  p.has_rates = true;
  const std::vector<Decimal>& rates = exchange::jpk_field_rates(layout);
  for (int k = 0; k <= 9; ++k) p.rates[size_t(k)] = (*year_rates)[size_t(k)];
  for (size_t i = 0; i < rates.size(); ++i) {
    // The highest column with the rate fills the field, as the rate
    // lookup finds it.
    for (int k = 9; k >= 0; --k) {
      if (p.rates[size_t(k)] == rates[i]) {
        p.field[size_t(k)] = int(i);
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
    if (tables.find(kTable) != nullptr) tables.tables().close(kTable).ignore_error();
    report_table_error(steps, opening, dir);
    if (erase) {
      xtarnvik::erase_file(dbf);
      xtarnvik::erase_file(cdx);
    }
    tables.select(previous);
    return false;
  };
  // A rows table of an earlier run still open here would keep the file;
  // the file is made anew below, so nothing it failed to write matters.
  if (tables.find(kTable) != nullptr) tables.tables().close(kTable).ignore_error();

  xbase::CreateOptions create;
  create.code_page = s.suite.p_pol;
  if (!xbase::create_table(dbf, exchange::jpk_rows_fields(layout), create)) {
    return fail("Bl`a`d tworzenia bazy ", false);
  }
  xtarnvik::erase_file(cdx);
  xbase::OpenOptions open;
  open.alias = kTable;
  open.exclusive = true;
  open.code_page = s.suite.p_pol;
  open.commits = tables.commits();
  auto area = tables.tables().open(dbf, open);
  if (!area) return fail("Bl`a`d otwarcia bazy ", true);
  xbase::WorkArea& t = **area;
  if (!t.zap() || !t.index_on(exchange::kJpkRowsTag, exchange::kJpkRowsTagKey, exchange::kJpkRowsTagFor) ||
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

// One fill of the rows table from the register's entries of a period. A
// failed check of an entry or a failed write clears `ok_dok`, after which
// nothing more is written; the walk goes on so that every entry's faults
// are told in one run.
class RowsFill {
 public:
  RowsFill(reg::Session& s, xveldra::JpkSteps& steps, RowsLayout layout, const core::Date& first,
           const core::Date& last, bool& ok_dok, xbase::WorkArea& rows, xbase::WorkArea& z,
           xbase::WorkArea& rycz_sta)
      : s_(s),
        steps_(steps),
        layout_(layout),
        first_(first),
        last_(last),
        ok_dok_(ok_dok),
        rows_(rows),
        z_(z),
        rycz_sta_(rycz_sta),
        f_(z),
        names_(exchange::jpk_row_names(layout)),
        from_(period_number(first)),
        to_(period_number(last)),
        przeds_(xveldra::przeds_code(s.suite.p_przds)) {}

  // Walks the register scoped to the period's months and gives its scope
  // and state back; false when the user interrupted.
  bool run(RowsOutcome& done) {
    auto& ctx = s_.base();
    xbase::AreaStateList state;
    xtarnvik::ZAP_OBSZAR(ctx, state, "ZAZIDOV", 1);
    const xbase::Value old_top = xtarnvik::CMXSETSCOPE(
        ctx, z_, xtarnvik::kScopeTop,
        xbase::Value(xveldra::period_key(s_.suite.p_przds, s_.suite.p_zkld, first_.year(),
                                         first_.month())));
    const xbase::Value old_bottom = xtarnvik::CMXSETSCOPE(
        ctx, z_, xtarnvik::kScopeBottom,
        xbase::Value(xveldra::period_key(s_.suite.p_przds, s_.suite.p_zkld, last_.year(),
                                         last_.month())));
    const bool finished = walk(done);
    xtarnvik::CMXSETSCOPE(ctx, z_, xtarnvik::kScopeTop, old_top);
    xtarnvik::CMXSETSCOPE(ctx, z_, xtarnvik::kScopeBottom, old_bottom);
    xtarnvik::ODTW_OBSZAR(ctx, state);
    return finished;
  }

 private:
  // The entries are read in holds of the index (a pause between them lets
  // other stations' commits go on). An entry that cannot be read, or a move
  // that fails, ends the walk: the same entry read again would make its row
  // twice.
  bool walk(RowsOutcome& done) {
    // A count that fails is told here, with the walk's own failures.
    const core::Result<uint64_t> total = z_.key_count();
    core::Status read = total.status();
    if (read) {
      total_ = int64_t(total.value());
      read = z_.go_top();
    }
    if (read) read = xtarnvik::walk_in_read_holds(z_, [&] { return step(done); });
    if (!read) {
      steps_.JPKERRZAP({"Bl`a`d odczytu bazy ZAZIDOV: " + read.to_string()});
      ok_dok_ = false;
    }
    return !interrupted_;
  }

  // The entry the register stands on, then the next; false ends the walk
  // (past the period, or the user stopped it).
  core::Result<bool> step(RowsOutcome& done) {
    auto& ctx = s_.base();
    const core::Date revenue_date = date(z_.get(f_.data_przch));
    if (!in_scope(revenue_date)) return false;
    ++count_;
    xtarnvik::GOPROGRES(ctx, count_, total_);
    if (xtarnvik::PRZERWA_Z_INTERWALEM(ctx, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, 5, count_)) {
      interrupted_ = true;
      return false;
    }
    if (is_revenue_of_the_days(revenue_date)) add_entry(revenue_date, done);
    if (core::Status st = z_.skip(1); !st) return st;
    return true;
  }

  // The register's order ends the walk at the first entry of another
  // month, establishment or enterprise.
  bool in_scope(const core::Date& revenue_date) const {
    const int period = period_number(revenue_date);
    return period >= from_ && period <= to_ && text(z_.get(f_.zaklad)) == s_.suite.p_zkld &&
           text(z_.get(f_.przeds)) == przeds_;
  }

  // The scope holds whole months; a period of days (one day, a range)
  // takes only the entries of its days. Entries of the other kinds carry
  // a status and make no row.
  bool is_revenue_of_the_days(const core::Date& revenue_date) const {
    const std::string status = text(z_.get(f_.status_poz));
    return (status == " " || status.empty()) && !(revenue_date < first_) &&
           !(revenue_date > last_);
  }

  void add_entry(const core::Date& revenue_date, RowsOutcome& done) {
    ++done.revenue_entries;
    if (ok_dok_) {
      must(rows_.append_blank());
      if (ok_dok_) ++done.rows;
    }
    const std::string entry_name = write_identity(revenue_date);
    std::array<Decimal, 10> amounts;
    for (int k = 0; k <= 9; ++k) amounts[size_t(k)] = numeric(z_.get(f_.przych[size_t(k)]));
    const Placement& p =
        placement(layout_ == RowsLayout::k2022 ? first_.year() : revenue_date.year());
    refuse_unplaced(entry_name, amounts, p);
    if (!ok_dok_) return;
    write_amounts(by_field(amounts, p));
    write_remark();
  }

  // The entry's number, entry date, revenue date and document (fields K1
  // to K4), each checked; answers the entry's name for the messages.
  std::string write_identity(const core::Date& revenue_date) {
    const Decimal lp = numeric(z_.get(f_.lp));
    if (lp.sign() > 0) {
      if (ok_dok_) must(rows_.set(names_.number, xbase::Value(lp)));
    } else {
      steps_.JPKERRZAP({"Brak Lp. w jednym z wpiso`w w zadanym okresie!"});
      ok_dok_ = false;
    }
    const core::Date data_wpisu = date(z_.get(f_.data_wpisu));
    if (!data_wpisu.is_empty()) {
      if (ok_dok_) must(rows_.set(names_.entry_date, xbase::Value(data_wpisu)));
    } else {
      steps_.JPKERRZAP({"Niewypel`niona data wpisu w ewidencji w zadanym okresie!"});
      ok_dok_ = false;
    }
    if (ok_dok_) must(rows_.set(names_.revenue_date, xbase::Value(revenue_date)));
    const std::string document = text(z_.get(f_.nr_dow_spr));
    const std::string entry_name = "Data: " + revenue_date.dmy() + ", lp.: " +
                                   std::string(core::alltrim(lp.to_string(0)));
    if (!core::alltrim(document).empty()) {
      if (ok_dok_) must(rows_.set(names_.document, xbase::Value(cut(document, width(names_.document)))));
    } else {
      steps_.JPKERRZAP({entry_name, "Niewypel`niony numer dowodu sprzedax`y!"});
      ok_dok_ = false;
    }
    return entry_name;
  }

  // Rates by year: from 2022 the year of the first day for every entry,
  // before that each entry's own year. A year without rates is told once.
  const Placement& placement(int year) {
    auto it = placements_.find(year);
    if (it == placements_.end()) {
      it = placements_.emplace(year, placement_of(rates_of_year(rycz_sta_, year), layout_)).first;
      if (!it->second.has_rates) {
        steps_.JPKERRZAP({"Nie zdefiniowano stawek zazido`vu na rok: " + core::str(year, 4) + "!"});
      }
    }
    return it->second;
  }

  // Revenue that no field takes (a rate the layout lacks, or a year
  // without rates) would leave the file short of the register's revenue:
  // the entry is refused, in both layouts.
  void refuse_unplaced(const std::string& entry_name, const std::array<Decimal, 10>& amounts,
                       const Placement& p) {
    for (int k = 0; k <= 9; ++k) {
      if (amounts[size_t(k)].is_zero() || p.field[size_t(k)] != kNoField || !p.has_rates) continue;
      steps_.JPKERRZAP({entry_name, "Przycho`d wg stawki " +
                                        std::string(core::alltrim(xtarnvik::E_TRANSFOR(
                                            p.rates[size_t(k)], "999.99"))) +
                                        " % nie ma pola w pliku JPK!"});
      ok_dok_ = false;
    }
    if (!p.has_rates && std::any_of(amounts.begin(), amounts.end(),
                                    [](const Decimal& a) { return !a.is_zero(); })) {
      ok_dok_ = false;
    }
  }

  // The amounts summed into their rate fields, in the order of the
  // layout's rate fields.
  std::vector<Decimal> by_field(const std::array<Decimal, 10>& amounts, const Placement& p) const {
    std::vector<Decimal> fields(names_.rates.size());
    for (int k = 0; k <= 9; ++k) {
      if (p.field[size_t(k)] != kNoField) fields[size_t(p.field[size_t(k)])] += amounts[size_t(k)];
    }
    return fields;
  }

  // Every rate field, and the total of the rate fields it sums.
  void write_amounts(const std::vector<Decimal>& fields) {
    Decimal total;
    for (size_t i = 0; i < names_.summed; ++i) total += fields[i];
    for (size_t i = 0; i < fields.size() && ok_dok_; ++i) {
      must(rows_.set(names_.rates[i], xbase::Value(fields[i])));
    }
    if (ok_dok_) must(rows_.set(names_.total, xbase::Value(total)));
  }

  // Before 2022 the date the remark holds when it is later than 1 July
  // 2016; from 2022 the remark as stored.
  void write_remark() {
    if (!ok_dok_) return;
    const std::string remark = text(z_.get(f_.uwagi));
    if (layout_ == RowsLayout::k2022) {
      must(rows_.set(names_.remark, xbase::Value(cut(remark, width(names_.remark)))));
      return;
    }
    const core::Date remark_date = core::Date::from_dmy(core::alltrim(remark));
    if (!remark_date.is_empty() && remark_date > core::Date::from_ymd(2016, 7, 1)) {
      must(rows_.set(names_.remark, xbase::Value(remark_date)));
    }
  }

  // The width of a text field of the layout.
  size_t width(const char* name) const {
    const xbase::FieldDef* def = exchange::jpk_field(exchange::jpk_rows_fields(layout_), name);
    return def == nullptr ? 0 : size_t(def->length);
  }

  void must(const core::Status& st) {
    if (!st.is_ok()) {
      steps_.JPKERRZAP({"Bl`a`d zapisu bazy " + std::string(kTable) + ": " + xtarnvik::reason(st)});
      ok_dok_ = false;
    }
  }

  reg::Session& s_;
  xveldra::JpkSteps& steps_;
  const RowsLayout layout_;
  const core::Date first_;
  const core::Date last_;
  bool& ok_dok_;
  xbase::WorkArea& rows_;
  xbase::WorkArea& z_;
  xbase::WorkArea& rycz_sta_;
  const EntryFields f_;
  const exchange::JpkRowNames& names_;
  const int from_;
  const int to_;
  const std::string przeds_;
  std::map<int, Placement> placements_;
  int64_t total_ = 0;
  int64_t count_ = 0;
  bool interrupted_ = false;
};

// Closes the rows table, whose last writes reach the file here.
void close_rows_table(xtarnvik::BaseContext& ctx, xveldra::JpkSteps& steps, bool& ok_dok) {
  xtarnvik::select_area(ctx, kTable);
  xtarnvik::TableSession& tables = xtarnvik::table_session(ctx);
  if (auto st = tables.tables().close(kTable); !st.is_ok()) {
    steps.JPKERRZAP({"Bl`a`d zapisu bazy " + std::string(kTable) + ": " + xtarnvik::reason(st)});
    ok_dok = false;
  }
}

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
    run = RowsFill(s, steps, layout, first, last, ok_dok, rows, *zazidov, *rycz_sta).run(done);
  }
  close_rows_table(ctx, steps, ok_dok);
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
